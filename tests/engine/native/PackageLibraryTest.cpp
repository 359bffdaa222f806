/*
 * Exercises lookups in a package folder, through the DllAU calls and through
 * engine::PackageLibrary, against a temporary folder that SetUp fills and registers as the root.
 * The isLua flag picks one of two namespaces, and both resolve names from that same root. A name
 * that is missing, leaves the folder or holds a NUL byte has to read as absent. Content takes two
 * calls, size and then content, where the first answer limits what the second may write. The
 * registered folder is static state that outlives a test, so TearDown clears it.
 */
#include "engine/native/PackageLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/core/base/TempDir.h"

namespace {

class PackageLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        pkg.Put("Bundles/Android/config.json", "{\"test\":true}");
        pkg.Put("src/main.lua", "print('hi')");
        pkg.Put("version.json", "{}");
        pkg.Put("empty.txt", "");
        engine::PackageLibrary::SetPackageFolder(pkg.path());
    }
    void TearDown() override { engine::PackageLibrary::SetPackageFolder(""); }

    // Follows the order the content call needs: ask for the size, allocate that much, then read
    // with the same name and flag. The string is cut to the count returned, not to the size asked
    // for.
    std::string Content(const char* name, int32_t isLua) {
        const uint32_t size = DllAUGetFileSize(name, isLua);
        std::vector<uint8_t> buffer(size);
        const uint32_t got = DllAUGetFileContent(name, buffer.data(), isLua);
        return std::string(buffer.begin(), buffer.begin() + got);
    }

    qov::test::TempDir pkg;
};

TEST_F(PackageLibraryTest, BothNamespacesReadFromThePackageRoot) {
    EXPECT_EQ(DllAUIsFileExist("Bundles/Android/config.json", 0), 1);
    // The file holds {"test":true}, which is 13 bytes with no terminator counted.
    EXPECT_EQ(DllAUGetFileSize("Bundles/Android/config.json", 0), 13u);
    EXPECT_EQ(Content("Bundles/Android/config.json", 0), "{\"test\":true}");

    EXPECT_EQ(DllAUIsFileExist("src/main.lua", 1), 1);
    EXPECT_EQ(Content("src/main.lua", 1), "print('hi')");
    EXPECT_EQ(DllAUIsFileExist("version.json", 1), 1);
}

TEST_F(PackageLibraryTest, MissingNamesReadAsSizeZero) {
    struct Case {
        const char* name;
        int32_t isLua;
    };
    for (const Case& c : {Case{"nope.lua", 1}, Case{"Bundles/Android/x.bytes", 0},
                          Case{"src", 1} /* a folder, not a file */, Case{"", 0}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DllAUIsFileExist(c.name, c.isLua), 0);
        EXPECT_EQ(DllAUGetFileSize(c.name, c.isLua), 0u);
    }
    EXPECT_EQ(DllAUIsFileExist(nullptr, 0), 0);
    EXPECT_EQ(DllAUGetFileSize(nullptr, 1), 0u);
    EXPECT_EQ(DllAUGetFileContent(nullptr, nullptr, 1), 0u);
}

TEST_F(PackageLibraryTest, EmptyFileExistsWithSizeZero) {
    EXPECT_EQ(DllAUIsFileExist("empty.txt", 0), 1);
    EXPECT_EQ(DllAUGetFileSize("empty.txt", 0), 0u);
    // An empty file gives no value here, just as a missing one does, so only the existence call
    // tells the two apart.
    EXPECT_FALSE(engine::PackageLibrary::ReadFile("empty.txt", false).has_value());
}

TEST_F(PackageLibraryTest, NamesThatLeaveThePackageReadAsMissing) {
    // A file beside the package folder that an escaping name would reach.
    qov::test::TempDir outside;
    outside.Put("secret.txt", "secret");
    const std::string absolute = outside / "secret.txt";
    // Steps up out of the package folder and down into the second temporary folder, so the name
    // has a real file to reach if the check fails.
    const std::string relativeEscape =
        "../" + std::filesystem::path(outside.path()).filename().string() + "/secret.txt";

    for (const std::string& name : {absolute, relativeEscape, std::string("src/../../x"),
                                    std::string("src\\..\\..\\x"), std::string("..")}) {
        SCOPED_TRACE(name);
        for (int32_t isLua : {0, 1}) {
            EXPECT_EQ(DllAUIsFileExist(name.c_str(), isLua), 0);
            EXPECT_EQ(DllAUGetFileSize(name.c_str(), isLua), 0u);
            // The marker shows that a refused read leaves the caller's buffer untouched, besides
            // returning zero.
            uint8_t byte = 0xAA;
            EXPECT_EQ(DllAUGetFileContent(name.c_str(), &byte, isLua), 0u);
            EXPECT_EQ(byte, 0xAA);
        }
    }
    // Dots inside a name are not a parent step.
    pkg.Put("src/a..b.lua", "x");
    EXPECT_EQ(DllAUIsFileExist("src/a..b.lua", 1), 1);
    // A NUL byte would make the system open the name's first part ("src/a").
    pkg.Put("src/a", "x");
    // The explicit length of 7 keeps the NUL and the b after it; built from the bare literal, the
    // view would end at src/a and name a real file.
    const std::string_view cut("src/a\0b", 7);
    EXPECT_FALSE(engine::PackageLibrary::IsFileExist(cut, false));
    EXPECT_FALSE(engine::PackageLibrary::ReadFile(cut, true).has_value());
}

TEST_F(PackageLibraryTest, BoundedReadNeverWritesPastCapacity) {
    uint8_t buffer[8] = {0};
    buffer[4] = 0x55;
    // The script has 11 bytes and the capacity is 4, so the read stops after "prin" and the marker
    // at index 4 survives.
    EXPECT_EQ(engine::PackageLibrary::ReadInto("src/main.lua", true, buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, buffer + 4), "prin");
    EXPECT_EQ(buffer[4], 0x55);
}

TEST_F(PackageLibraryTest, StatusTextNamesFolderAndCountsAndIsFreeable) {
    char* status = DllAUGetLuaStatus();
    ASSERT_NE(status, nullptr);
    const std::string text(status);
    std::free(status);
    EXPECT_NE(text.find(pkg.path()), std::string::npos);
    // Four files come from SetUp, the empty one included, and only src/main.lua counts as a
    // script.
    EXPECT_NE(text.find("files: 4"), std::string::npos);
    EXPECT_NE(text.find("scripts: 1"), std::string::npos);
}

// The content call has no capacity argument: the size call before it is the capacity.
TEST_F(PackageLibraryTest, ContentNeverWritesPastTheSizeAnsweredBefore) {
    // The answer is 11 bytes; the script then grows on disk, and the content call must still stop
    // at 11. The 8 spare bytes give an overrun somewhere to show.
    const uint32_t size = DllAUGetFileSize("src/main.lua", 1);
    pkg.Put("src/main.lua", "print('a much longer script than before')");
    std::vector<uint8_t> buffer(size + 8, 0xAA);
    EXPECT_EQ(DllAUGetFileContent("src/main.lua", buffer.data(), 1), size);
    EXPECT_EQ(buffer[size], 0xAA);

    uint8_t untouched = 0xAA;
    // This answer is for version.json with isLua 1. The next two calls differ from it, the first
    // in name and the second in flag, so neither has a capacity to write into.
    DllAUGetFileSize("version.json", 1);
    EXPECT_EQ(DllAUGetFileContent("src/main.lua", &untouched, 1), 0u);
    EXPECT_EQ(DllAUGetFileContent("version.json", &untouched, 0), 0u);
    EXPECT_EQ(untouched, 0xAA);
}

TEST(PackageLibraryNoFolderTest, EverythingIsMissingWithoutAFolder) {
    engine::PackageLibrary::SetPackageFolder("");
    EXPECT_EQ(DllAUIsFileExist("src/main.lua", 1), 0);
    char* status = DllAUGetLuaStatus();
    ASSERT_NE(status, nullptr);
    EXPECT_NE(std::string(status).find("(none)"), std::string::npos);
    std::free(status);
    EXPECT_NE(DllAUCreateInstance(), nullptr);
    DllAUDestroyInstance();
}

}  // namespace
