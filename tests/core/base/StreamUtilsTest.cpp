/*
 * Checks how file bytes are read into a kept array and handed out through one shared handle. A
 * read from the package or from disk fills the handle and returns it, or returns null; Get then
 * gives the bytes with their length and can clear the handle. Script reads reuse the kept array,
 * so bytes obtained earlier change with the next such read.
 */
#include "core/base/StreamUtils.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/native/PackageLibrary.h"
#include "tests/core/base/TempDir.h"

namespace qov {
namespace {

using Buffer = StreamUtils::CacheBuffer;

class StreamUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The kept array and the shared handle are static. An array grown by one test would
        // otherwise change the sizes the next one expects.
        Buffer::ClearCache();
        StreamUtils::Shared().Set(nullptr, 0);
        engine::PackageLibrary::SetPackageFolder(pkg.path());
    }
    void TearDown() override {
        engine::PackageLibrary::SetPackageFolder("");
        Buffer::ClearCache();
    }

    static std::string Take(StreamUtils::CacheBuffer* handle) {
        SharedBytes bytes;
        int length = 0;
        if (!handle || !handle->Get(bytes, length, true)) {
            return "<none>";
        }
        return std::string(bytes->begin(), bytes->begin() + length);
    }

    test::TempDir pkg;
    test::TempDir data;
};

TEST_F(StreamUtilsTest, GetCacheKeepRules) {
    // Small requests are raised to the initial size, so 1000 gives 61440.
    SharedBytes first = Buffer::GetCache(1000);
    EXPECT_EQ(first->size(), 61440u);
    EXPECT_EQ(Buffer::CacheSize(), 61440u);
    EXPECT_EQ(Buffer::GetCache(61440), first) << "a fitting request reuses the kept array";

    SharedBytes grown = Buffer::GetCache(100000);
    EXPECT_NE(grown, first);
    EXPECT_EQ(grown->size(), 100000u) << "grown to exactly the request";
    EXPECT_EQ(Buffer::CacheSize(), 100000u);

    SharedBytes large = Buffer::GetCache(300000);
    EXPECT_EQ(large->size(), 300000u);
    EXPECT_EQ(Buffer::CacheSize(), 100000u) << "reads above the limit are not kept";
    // The 300000-byte array went to its caller alone, so the kept array is still the one of 100000
    // bytes.
    EXPECT_EQ(Buffer::GetCache(5000), grown);

    SharedBytes atLimit = Buffer::GetCache(Buffer::MaxCacheLength);
    EXPECT_EQ(Buffer::CacheSize(), static_cast<size_t>(Buffer::MaxCacheLength));
    EXPECT_EQ(Buffer::GetCache(Buffer::MaxCacheLength), atLimit);
}

TEST_F(StreamUtilsTest, GetCacheOfANegativeSizeGivesTheInitialArray) {
    // A negative number turned straight into an unsigned size would be huge, so it has to be
    // handled like a small request.
    EXPECT_EQ(Buffer::GetCache(-5)->size(), 61440u);
}

TEST_F(StreamUtilsTest, SecondScriptReadOverwritesTheSharedArray) {
    pkg.Put("src/a.lua", "AAAA");
    pkg.Put("src/b.lua", "BB");
    StreamUtils::CacheBuffer* handle = StreamUtils::GetFileContentInApk("src/a.lua", true);
    ASSERT_NE(handle, nullptr);
    SharedBytes firstBytes;
    int firstLength = 0;
    ASSERT_TRUE(handle->Get(firstBytes, firstLength, true));
    EXPECT_EQ(firstLength, 4);

    ASSERT_NE(StreamUtils::GetFileContentInApk("src/b.lua", true), nullptr);
    // The second read wrote two bytes over the start of AAAA. Holding the shared pointer keeps the
    // memory alive but not its content, so a caller that needs the bytes longer must copy them.
    EXPECT_EQ(std::string(firstBytes->begin(), firstBytes->begin() + 4), "BBAA")
        << "the first read's bytes are valid only until the next read";
    EXPECT_EQ(Take(&StreamUtils::Shared()), "BB");
}

TEST_F(StreamUtilsTest, PackagedReads) {
    pkg.Put("Bundles/Android/x.txt", "asset");
    pkg.Put("src/empty.lua", "");
    // A missing file, an empty file and a path that climbs out of the package all give null, so a
    // caller cannot tell them apart.
    EXPECT_EQ(StreamUtils::GetFileContentInApk("src/missing.lua", true), nullptr);
    EXPECT_EQ(StreamUtils::GetFileContentInApk("src/empty.lua", true), nullptr);
    EXPECT_EQ(StreamUtils::GetFileContentInApk("../etc/passwd", true), nullptr);

    StreamUtils::CacheBuffer* handle =
        StreamUtils::GetFileContentInApk("Bundles/Android/x.txt", false);
    ASSERT_NE(handle, nullptr);
    // Zero also shows that the three failed script reads above left no array behind.
    EXPECT_EQ(Buffer::CacheSize(), 0u) << "non-script reads get an array of their own";
    EXPECT_EQ(Take(handle), "asset");
}

TEST_F(StreamUtilsTest, ReadFileWithBuffer) {
    data.Put("Lua/a.lua", "return 1");
    data.Put("Lua/empty.lua", "");
    EXPECT_EQ(Take(StreamUtils::ReadFileWithBuffer(data / "Lua/a.lua")), "return 1");
    // The file has 8 bytes, yet the kept array starts at its full initial size.
    EXPECT_EQ(Buffer::CacheSize(), 61440u);
    EXPECT_EQ(StreamUtils::ReadFileWithBuffer(data / "Lua/empty.lua"), nullptr);
    EXPECT_EQ(StreamUtils::ReadFileWithBuffer(data / "Lua/missing.lua"), nullptr);
}

TEST_F(StreamUtilsTest, HandleGetSetAndTheNoneCases) {
    Buffer& shared = StreamUtils::Shared();
    SharedBytes bytes;
    // Starting at 7 makes the later check for 0 mean something: a failed Get still overwrites the
    // length.
    int length = 7;
    EXPECT_FALSE(shared.Get(bytes, length, false));
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 0);

    shared.Set(std::make_shared<std::vector<uint8_t>>(3, 1), 10);
    EXPECT_EQ(shared.length, 3) << "a length past the buffer is clamped";
    // Passing false leaves the handle filled, so the next Get succeeds as well. That one passes
    // true and empties it.
    EXPECT_TRUE(shared.Get(bytes, length, false));
    EXPECT_TRUE(shared.Get(bytes, length, true));
    EXPECT_FALSE(shared.Get(bytes, length, false)) << "reset clears the handle";

    SharedBytes out;
    EXPECT_EQ(StreamUtils::GetCacheBufferOut(0, out), nullptr);
    EXPECT_EQ(StreamUtils::GetCacheBufferOut(-1, out), nullptr);
    EXPECT_EQ(StreamUtils::GetCacheBuffer({}), nullptr);
    ASSERT_NE(StreamUtils::GetCacheBufferOut(10, out), nullptr);
    EXPECT_EQ(out->size(), 61440u);
    // The array offers 61440 bytes, but the handle records just the 10 that were asked for.
    EXPECT_EQ(shared.length, 10);
    EXPECT_EQ(Take(StreamUtils::GetCacheBuffer({'h', 'i'})), "hi");
}

}  // namespace
}  // namespace qov
