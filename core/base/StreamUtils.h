#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qov {

using SharedBytes = std::shared_ptr<std::vector<uint8_t>>;

// Whole-file reads into one shared, reused buffer for the script loader. Main thread only.
// The bytes a read hands out stay valid until the next read (later reads overwrite the
// kept array); shared ownership keeps them from dangling.
class StreamUtils {
public:
    // The one shared handle every read returns.
    class CacheBuffer {
    public:
        static constexpr int InitLength = 61440;
        static constexpr int MaxCacheLength = 262144;

        SharedBytes buffer;
        int length = 0;

        // Hands over buffer and length when both are set (else null and 0); `reset` clears
        // the handle afterwards.
        bool Get(SharedBytes& bytes, int& outLength, bool reset);
        // `length` is clamped to the buffer's size.
        void Set(SharedBytes bytes, int length);

        // Larger than MaxCacheLength: an array of its own, not kept. No kept array yet: one
        // of max(InitLength, n) that is kept. The kept one when big enough; else one of
        // exactly n that becomes the kept one.
        static SharedBytes GetCache(int n);
        // Size of the kept array, 0 when none.
        static size_t CacheSize();
        // Drops the kept array (tests).
        static void ClearCache();
    };

    static CacheBuffer& Shared();

    // Each returns the shared handle, or null for none.
    static CacheBuffer* GetFileContentInApk(std::string_view fn, bool isLua);
    static CacheBuffer* ReadFileWithBuffer(const std::string& path);
    static CacheBuffer* GetCacheBufferOut(int length, SharedBytes& buffer);
    static CacheBuffer* GetCacheBuffer(std::vector<uint8_t> bytes);
};

}  // namespace qov
