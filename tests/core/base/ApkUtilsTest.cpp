/*
 * Checks that packaged files are read whole, as returned bytes or into a caller's buffer, from a
 * temporary package folder that each test fills and the teardown unsets.
 */
#include "core/base/ApkUtils.h"

#include <gtest/gtest.h>

#include <array>

#include "engine/native/PackageLibrary.h"
#include "tests/core/base/TempDir.h"

namespace qov {
namespace {

class ApkUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        pkg.Put("src/main.lua", "12345");
        pkg.Put("Bundles/Android/e.bytes", "");
        engine::PackageLibrary::SetPackageFolder(pkg.path());
    }
    void TearDown() override { engine::PackageLibrary::SetPackageFolder(""); }
    test::TempDir pkg;
};

TEST_F(ApkUtilsTest, ContentIsNoneWhenMissingOrEmpty) {
    EXPECT_FALSE(ApkUtils::GetFileContent("src/none.lua", true));
    // An empty file that exists gives the same no-content answer as a missing one, so a caller
    // cannot tell the two apart.
    EXPECT_FALSE(ApkUtils::GetFileContent("Bundles/Android/e.bytes", false));
    auto bytes = ApkUtils::GetFileContent("src/main.lua", true);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "12345");
}

TEST_F(ApkUtilsTest, GivenBufferMustHoldTheWholeFile) {
    std::array<uint8_t, 8> buffer{};
    buffer.fill(0xEE);
    // The file has 5 bytes: a span of 4 gives 0 and keeps the 0xEE filler, while 8 gives 5 and
    // leaves buffer[5] alone.
    EXPECT_EQ(ApkUtils::GetFileContent("src/main.lua", std::span<uint8_t>(buffer.data(), 4), true),
              0u);
    EXPECT_EQ(buffer[0], 0xEE) << "a short buffer is not written";
    EXPECT_EQ(ApkUtils::GetFileContent("src/main.lua", std::span<uint8_t>(buffer), true), 5u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 5), "12345");
    EXPECT_EQ(buffer[5], 0xEE);
}

TEST_F(ApkUtilsTest, StatusIsCopiedText) {
    EXPECT_NE(ApkUtils::GetLuaStatus().find(pkg.path()), std::string::npos);
}

}  // namespace
}  // namespace qov
