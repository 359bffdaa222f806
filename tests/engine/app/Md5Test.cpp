/*
 * Compares digests of whole strings, streamed bytes and files with known values, then checks how
 * two hex digests are compared.
 */
#include "engine/app/Md5.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/TempDir.h"

namespace engine {
namespace {

TEST(Md5Test, KnownDigestsWholeAndStreamed) {
    struct Case {
        std::string text;
        const char* digest;
    };
    // The last text has an explicit length of 3, because a plain literal would end at its zero
    // byte and hash only "a".
    for (const Case& c : {
             Case{"", "d41d8cd98f00b204e9800998ecf8427e"},
             Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
             Case{"message digest", "f96f29e1242dd8c5deea1f2da236645d"},
             Case{std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
         }) {
        SCOPED_TRACE(c.digest);
        EXPECT_EQ(Md5::Hex(c.text), c.digest);
        Md5 streamed;
        // Feeding single bytes makes the hasher carry its partial block from one call to the next.
        for (char ch : c.text) {
            streamed.Update(std::string_view(&ch, 1));
        }
        EXPECT_EQ(streamed.FinishHex(), c.digest);
        EXPECT_EQ(streamed.FinishHex(), Md5::Hex("")) << "starts over after a digest";
    }
}

TEST(Md5Test, FilesAndComparison) {
    qov::test::TempDir dir;
    const std::string path = dir.Write("f.bin", "message digest");
    EXPECT_EQ(Md5::FileHex(path), "f96f29e1242dd8c5deea1f2da236645d");
    // A missing file gives an empty string, not the digest of empty text.
    EXPECT_EQ(Md5::FileHex(dir.At("missing")), "");

    // Letter case is ignored, but a digest one digit short does not match.
    EXPECT_TRUE(
        Md5::SameHex("F96B697D7CB7938D525A2F31AAF161D0", "f96f29e1242dd8c5deea1f2da236645d"));
    EXPECT_FALSE(
        Md5::SameHex("f96b697d7cb7938d525a2f31aaf161d", "f96f29e1242dd8c5deea1f2da236645d"));
    EXPECT_FALSE(Md5::SameHex("", "f96f29e1242dd8c5deea1f2da236645d"));
    EXPECT_TRUE(Md5::SameHex("", ""));
}

}  // namespace
}  // namespace engine
