#include "core/base/StreamUtils.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>

#include "core/base/ApkUtils.h"
#include "core/base/QOVLog.h"
#include "engine/runtime/ResetRegistry.h"

namespace qov {

namespace {
// A new runtime starts from the defaults.
[[maybe_unused]] const bool kResetRegistered =
    engine::ResetRegistry::Add(&StreamUtils::CacheBuffer::ClearCache);

SharedBytes g_cache;
}  // namespace

bool StreamUtils::CacheBuffer::Get(SharedBytes& bytes, int& outLength, bool reset) {
    if (!buffer || length <= 0) {
        bytes.reset();
        outLength = 0;
        return false;
    }
    bytes = buffer;
    outLength = length;
    if (reset) {
        buffer.reset();
        length = 0;
    }
    return true;
}

void StreamUtils::CacheBuffer::Set(SharedBytes bytes, int len) {
    const size_t cap = bytes ? bytes->size() : 0;
    length = std::clamp(len, 0, static_cast<int>(std::min<size_t>(cap, INT_MAX)));
    buffer = std::move(bytes);
}

SharedBytes StreamUtils::CacheBuffer::GetCache(int n) {
    const size_t need = static_cast<size_t>(std::max(n, 0));
    if (n > MaxCacheLength) {
        return std::make_shared<std::vector<uint8_t>>(need);
    }
    if (!g_cache) {
        g_cache =
            std::make_shared<std::vector<uint8_t>>(std::max(static_cast<size_t>(InitLength), need));
        return g_cache;
    }
    if (g_cache->size() >= need) {
        return g_cache;
    }
    g_cache = std::make_shared<std::vector<uint8_t>>(need);
    return g_cache;
}

size_t StreamUtils::CacheBuffer::CacheSize() {
    return g_cache ? g_cache->size() : 0;
}

void StreamUtils::CacheBuffer::ClearCache() {
    g_cache.reset();
}

StreamUtils::CacheBuffer& StreamUtils::Shared() {
    static CacheBuffer shared;
    return shared;
}

StreamUtils::CacheBuffer* StreamUtils::GetFileContentInApk(std::string_view fn, bool isLua) {
    if (!isLua) {
        auto bytes = ApkUtils::GetFileContent(fn, false);
        if (!bytes) {
            return nullptr;
        }
        const int len = static_cast<int>(std::min<size_t>(bytes->size(), INT_MAX));
        Shared().Set(std::make_shared<std::vector<uint8_t>>(std::move(*bytes)), len);
        return &Shared();
    }
    const uint32_t size = ApkUtils::GetFileSize(fn, true);
    if (size == 0 || size > static_cast<uint32_t>(INT_MAX)) {
        return nullptr;
    }
    SharedBytes buffer = CacheBuffer::GetCache(static_cast<int>(size));
    // A file that shrank since the size call fills less: only what was read is valid.
    const uint32_t got = ApkUtils::GetFileContent(fn, std::span<uint8_t>(*buffer), true);
    if (got == 0) {
        return nullptr;
    }
    Shared().Set(std::move(buffer), static_cast<int>(std::min(got, size)));
    return &Shared();
}

StreamUtils::CacheBuffer* StreamUtils::ReadFileWithBuffer(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        QOVLog::Error("StreamUtils", "path:{0}\n{1}", path.c_str(), "the path holds a NUL byte");
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        QOVLog::Error("StreamUtils", "path:{0}\n{1}", path, "cannot open the file");
        return nullptr;
    }
    const std::streamoff end = in.tellg();
    if (end <= 0) {
        return nullptr;
    }
    if (end > INT_MAX) {
        QOVLog::Error("StreamUtils", "path:{0}\n{1}", path, "file too large");
        return nullptr;
    }
    in.seekg(0);
    const int size = static_cast<int>(end);
    SharedBytes buffer = CacheBuffer::GetCache(size);
    in.read(reinterpret_cast<char*>(buffer->data()), size);
    const int got = static_cast<int>(in.gcount());
    if (got <= 0) {
        QOVLog::Error("StreamUtils", "path:{0}\n{1}", path, "read failed");
        return nullptr;
    }
    Shared().Set(std::move(buffer), got);
    return &Shared();
}

StreamUtils::CacheBuffer* StreamUtils::GetCacheBufferOut(int length, SharedBytes& buffer) {
    if (length <= 0) {
        return nullptr;
    }
    buffer = CacheBuffer::GetCache(length);
    Shared().Set(buffer, length);
    return &Shared();
}

StreamUtils::CacheBuffer* StreamUtils::GetCacheBuffer(std::vector<uint8_t> bytes) {
    if (bytes.empty()) {
        return nullptr;
    }
    const int len = static_cast<int>(std::min<size_t>(bytes.size(), INT_MAX));
    Shared().Set(std::make_shared<std::vector<uint8_t>>(std::move(bytes)), len);
    return &Shared();
}

}  // namespace qov
