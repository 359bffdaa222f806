/*
 * Exercises the bundle container from both ends: bundles made by BundleWriter are read back, cut
 * short or altered, while Crafted writes index bytes by hand so that a false size, offset or
 * parent arrives with correct checksums. Bundle::LoadFromMemory checks the header and index;
 * payload checksums and decompression come later, in LoadAsset. ExpectRefused covers the first
 * stage, and the payload tests expect the open to succeed and the load to return null. Logs
 * accumulate in the fixture, so they are cleared before a step whose lines are counted.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/assets/Bundle.h"
#include "engine/assets/BundleFormat.h"
#include "engine/assets/TextAsset.h"
#include "tests/support/RuntimeFixture.h"
#include "tools/bundler/BundleWriter.h"

namespace qov::test {
namespace {

using engine::Bundle;
using engine::TextAsset;
namespace bf = engine::bundle_format;
using Bytes = std::vector<uint8_t>;

// Builds an uncompressed entry for the writer. An asset can be loaded by its short name or by the
// lower-case full name, and the round-trip test uses one of each.
bundler::WriterEntry Text(const std::string& name, const std::string& content) {
    bundler::WriterEntry e;
    e.path = "Text/" + name + ".txt";
    e.name = name;
    e.fullName = "text/" + name + ".txt";
    e.type = TextAsset::StaticType().fullName();
    e.raw.assign(content.begin(), content.end());
    return e;
}

// Lays out a header for hand-made index bytes, with correct checksums, so that the index's
// own checks are what is tested.
struct Crafted {
    Bytes index;
    void U8(uint8_t v) { index.push_back(v); }
    // Low byte first, as are the wider integers built on this.
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            U8(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    void U64(uint64_t v) {
        U32(static_cast<uint32_t>(v));
        U32(static_cast<uint32_t>(v >> 32));
    }
    // A two-byte length and then the characters, without a terminator. A string over 65535 bytes
    // would get a wrapped length.
    void Str(const std::string& s) {
        U16(static_cast<uint16_t>(s.size()));
        index.insert(index.end(), s.begin(), s.end());
    }
    // One text entry; offsets relative to the end of the index unless `absolute`.
    void Entry(int32_t parent, uint64_t offset, uint64_t stored, uint64_t raw, uint8_t comp,
               uint32_t crc, const std::string& name = "a") {
        // Path, name and full name share one string here; the type name follows. The reader takes
        // fields by position, so this order must match the format.
        Str(name);
        Str(name);
        Str(name);
        Str(TextAsset::StaticType().fullName());
        U32(static_cast<uint32_t>(parent));
        // Written unchanged: the value is a position from the start of the file, so callers must
        // know the index size before they can point at the payload.
        U64(offset);
        U64(stored);
        U64(raw);
        U8(comp);
        U32(crc);
    }
    // Puts the header, index and payload together. Both checksums and the total size are computed
    // from the actual bytes, so a refusal comes from the index content or the version passed in.
    Bytes File(const Bytes& payload, uint32_t version = bf::kVersion) const {
        Bytes out;
        auto put32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) {
                out.push_back(static_cast<uint8_t>(v >> (8 * i)));
            }
        };
        const uint64_t size = bf::kHeaderSize + index.size() + payload.size();
        for (char c : bf::kMagic) {
            out.push_back(static_cast<uint8_t>(c));
        }
        put32(version);
        put32(static_cast<uint32_t>(index.size()));
        put32(bf::Crc32(index.data(), index.size()));
        put32(static_cast<uint32_t>(size));
        put32(static_cast<uint32_t>(size >> 32));
        put32(0);
        // Must be the last header field, as it covers all the header bytes before it. The argument
        // is evaluated before put32 appends, so the checksum does not include itself.
        put32(bf::Crc32(out.data(), out.size()));
        out.insert(out.end(), index.begin(), index.end());
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }
};

class BundleFormatTest : public RuntimeFixture {
protected:
    // Opens, expecting a refusal with exactly one log line containing `why`.
    void ExpectRefused(const Bytes& bytes, const std::string& why, const std::string& label) {
        // Drops earlier lines so that the count below belongs to this open alone.
        ClearLogs();
        Bundle* b = Bundle::LoadFromMemory(bytes);
        EXPECT_EQ(b, nullptr) << label;
        if (b) {
            b->Unload(true);
        }
        const auto logs = Logs();
        // Guards logs[0] below. A failed ASSERT leaves only this helper, so a caller's loop goes
        // on to its next case.
        ASSERT_EQ(logs.size(), 1u) << label;
        // An empty `why` is found in every string, so callers that pass "" check just that there
        // was one line.
        EXPECT_NE(logs[0].find(why), std::string::npos) << label << ": " << logs[0];
    }
};

TEST_F(BundleFormatTest, WrittenBundlesReadBackCompressedOrNot) {
    const std::string big(5000, 'x');
    for (bool compress : {false, true}) {
        const Bytes file = bundler::BundleWriter::Write(
            "t.bytes", {"dep/a.bytes"}, {Text("short", "hi"), Text("big", big)}, compress);
        Bundle* b = Bundle::LoadFromMemory(file);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->bundleName(), "t.bytes");
        EXPECT_EQ(b->dependencies(), (std::vector<std::string>{"dep/a.bytes"}));
        EXPECT_EQ(b->LoadAsset<TextAsset>("short")->text(), "hi");
        EXPECT_EQ(b->LoadAsset<TextAsset>("text/big.txt")->text(), big);
        EXPECT_TRUE(b->Contains("big"));
        b->Unload(true);
        if (compress) {
            EXPECT_LT(file.size(), big.size()) << "the repetitive payload is stored compressed";
        }
    }
}

TEST_F(BundleFormatTest, EveryTruncationAndEveryAlteredIndexByteIsRefusedWithOneLine) {
    const Bytes file = bundler::BundleWriter::Write(
        "t.bytes", {"d.bytes"}, {Text("a", "alpha"), Text("b", std::string(300, 'b'))}, true);
    // Cuts within the payload are refused on opening too, although payload checksums are not
    // checked then, because the header records the total file size.
    for (size_t n = 0; n < file.size(); ++n) {
        ExpectRefused(Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(n)), "",
                      "cut at " + std::to_string(n));
    }
    Bytes longer = file;
    longer.push_back(0);
    ExpectRefused(longer, "truncated or extended", "one byte more");

    // The header and the index are checked when opening.
    const size_t indexEnd = bf::kHeaderSize + (file[8] | (file[9] << 8));
    for (size_t i = 0; i < indexEnd; ++i) {
        Bytes altered = file;
        // Flipping one bit always changes the byte, and a CRC-32 detects any single-bit change.
        altered[i] ^= 0x40;
        ExpectRefused(altered, "", "byte " + std::to_string(i) + " altered");
    }
}

TEST_F(BundleFormatTest, AnAlteredPayloadFailsItsLoadWithOneLine) {
    const Bytes file = bundler::BundleWriter::Write(
        "t.bytes", {}, {Text("a", "alpha"), Text("b", std::string(300, 'b'))}, true);
    Bytes altered = file;
    // Entry b is written last, so its stored bytes end the file. The header and index stay intact
    // and the bundle still opens.
    altered[altered.size() - 3] ^= 1;  // inside the last payload
    Bundle* b = Bundle::LoadFromMemory(altered);
    ASSERT_NE(b, nullptr);
    ClearLogs();
    EXPECT_EQ(b->LoadAsset<TextAsset>("b"), nullptr);
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_NE(Logs()[0].find("fails its checksum"), std::string::npos) << Logs()[0];
    EXPECT_EQ(b->LoadAsset<TextAsset>("a")->text(), "alpha") << "the other payload is fine";
    b->Unload(true);
}

TEST_F(BundleFormatTest, IndexesThatLieAboutSizesAreRefusedBeforeAnyAllocation) {
    const std::string payload = "hello";
    const Bytes bytes(payload.begin(), payload.end());
    // The payload checksum is correct, which leaves the false field as the reason for refusal.
    const uint32_t crc = bf::Crc32(bytes.data(), bytes.size());
    struct Case {
        std::string label;
        std::function<void(Crafted&, uint64_t payloadAt)> index;
        std::string why;
    };
    // Index byte counts: name 4, deps 4, count 4, one entry 4*(2+1)+4*2... computed by layout.
    const std::vector<Case> cases = {
        {"entry count beyond the bytes",
         [](Crafted& c, uint64_t) {
             c.Str("x");
             c.U32(0);
             c.U32(0x7FFFFFFF);
         },
         "entry count"},
        {"dependency count beyond the bytes",
         [](Crafted& c, uint64_t) {
             c.Str("x");
             c.U32(0xFFFFFFFF);
         },
         "dependency count"},
        {"payload inside the index",
         [&](Crafted& c, uint64_t) {
             c.Str("x");
             c.U32(0);
             c.U32(1);
             // Offset 0 points into the header, before the place where payloads may start.
             c.Entry(-1, 0, 5, 5, 0, crc);
         },
         "lies outside the file"},
        {"payload past the end",
         [&](Crafted& c, uint64_t at) {
             c.Str("x");
             c.U32(0);
             c.U32(1);
             // Claims 6 bytes where 5 remain, so the range ends one past the file.
             c.Entry(-1, at, 6, 6, 0, crc);
         },
         "lies outside the file"},
        {"offset near the top of the range",
         [&](Crafted& c, uint64_t) {
             c.Str("x");
             c.U32(0);
             c.U32(1);
             // The offset is 2^64 - 3, and adding 5 wraps round to 2. A check written as offset +
             // stored <= size would accept it, so the bounds must be tested without that sum
             // overflowing.
             c.Entry(-1, ~uint64_t{0} - 2, 5, 5, 0, crc);
         },
         "lies outside the file"},
        {"raw size beyond what LZ4 can expand to",
         [&](Crafted& c, uint64_t at) {
             c.Str("x");
             c.U32(0);
             c.U32(1);
             // LZ4 yields at most about 255 bytes per stored byte, so 5 bytes give 1275 at best,
             // and 1340 is claimed.
             c.Entry(-1, at, 5, uint64_t{5} * 255 + 65, 1, crc);
         },
         "impossible sizes"},
        {"huge raw size",
         [&](Crafted& c, uint64_t at) {
             c.Str("x");
             c.U32(0);
             c.U32(1);
             c.Entry(-1, at, 5, uint64_t{1} << 40, 1, crc);
         },
         "impossible sizes"},
        {"uncompressed with another raw size",
         [&](Crafted& c, uint64_t at) {
             c.Str("x");
             c.U32(0);
             c.U32(1);
             // Without compression the stored and raw sizes must be equal; 5 and 6 are not.
             c.Entry(-1, at, 5, 6, 0, crc);
         },
         "impossible sizes"},
        {"unknown compression",
         [&](Crafted& c, uint64_t at) {
             c.Str("x");
             c.U32(0);
             c.U32(1);
             c.Entry(-1, at, 5, 5, 7, crc);
         },
         "unknown compression"},
        {"parent out of range",
         [&](Crafted& c, uint64_t at) {
             c.Str("x");
             c.U32(0);
             c.U32(1);
             // With one entry the only index is 0, and -1 means no parent.
             c.Entry(3, at, 5, 5, 0, crc);
         },
         "bad parent"},
        {"own parent",
         [&](Crafted& c, uint64_t at) {
             c.Str("x");
             c.U32(0);
             c.U32(1);
             c.Entry(0, at, 5, 5, 0, crc);
         },
         "bad parent"},
        {"parents in a cycle",
         [&](Crafted& c, uint64_t at) {
             c.Str("x");
             c.U32(0);
             c.U32(2);
             // Both parents are in range and neither entry names itself, so the simpler parent
             // checks pass. The rule that a parent may not have a parent of its own catches the
             // cycle without walking it.
             c.Entry(1, at, 5, 5, 0, crc, "a");
             c.Entry(0, at, 5, 5, 0, crc, "b");
         },
         "itself a sub-asset"},
        {"string past the end", [](Crafted& c, uint64_t) { c.U16(500); }, "no bundle name"},
        {"entry cut off",
         [&](Crafted& c, uint64_t) {
             c.Str("x");
             c.U32(0);
             c.U32(1);
             c.U16(60);  // a path longer than the bytes left
             // The smallest possible entry is 41 bytes: four empty strings at 2 each, then 4 + 24
             // + 1 + 4. These 52 bytes are therefore enough for a count of one, and the failure
             // comes from reading the 60-byte path.
             for (int i = 0; i < 50; ++i) {
                 c.U8(0);
             }
         },
         "entry 0 is cut off"},
    };
    for (const Case& c : cases) {
        // The payload offset depends on the index size: lay it out twice.
        Crafted probe;
        c.index(probe, 0);
        Crafted real;
        // Offsets always take eight bytes, so both passes give an index of the same length and the
        // position measured on the probe is exact here.
        c.index(real, bf::kHeaderSize + probe.index.size());
        ExpectRefused(real.File(bytes), c.why, c.label);
    }
    Crafted v2;
    v2.Str("x");
    v2.U32(0);
    v2.U32(0);
    // An empty but well-formed index with valid checksums, so the version is the only thing to
    // refuse.
    ExpectRefused(v2.File({}, 2), "version 2 is not supported", "version");
    // Four bytes are also too short for a header, yet the message must name the magic.
    ExpectRefused(Bytes{'n', 'o', 'p', 'e'}, "not a bundle file", "magic");
}

TEST_F(BundleFormatTest, ACompressedPayloadThatDoesNotInflateToItsSizeFailsItsLoad) {
    // Raw bytes stored as "compressed" with a claimed raw size LZ4 cannot reach.
    const Bytes junk = {0xF0, 1, 2, 3, 4, 5, 6, 7};
    Crafted probe;
    probe.Str("x");
    probe.U32(0);
    probe.U32(1);
    probe.Entry(-1, 0, junk.size(), 100, 1, bf::Crc32(junk.data(), junk.size()));
    Crafted real;
    real.Str("x");
    real.U32(0);
    real.U32(1);
    // Claiming 100 raw bytes from 8 stored ones is within LZ4's reach, and the checksum matches
    // the stored bytes. The entry therefore passes the checks on opening, and the load fails at
    // decompression itself.
    real.Entry(-1, bf::kHeaderSize + probe.index.size(), junk.size(), 100, 1,
               bf::Crc32(junk.data(), junk.size()));
    Bundle* b = Bundle::LoadFromMemory(real.File(junk));
    ASSERT_NE(b, nullptr);
    ClearLogs();
    EXPECT_EQ(b->LoadAsset<TextAsset>("a"), nullptr);
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_NE(Logs()[0].find("does not decompress"), std::string::npos) << Logs()[0];
    b->Unload(true);
}

}  // namespace
}  // namespace qov::test
