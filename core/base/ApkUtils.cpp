/*
 * Passes string views on to the packaged-file library's C entry points, copying each name into a
 * std::string because the library needs a terminated pointer. Size and content are separate calls,
 * so both content readers ask for the size before they hand over a buffer. A size of 0 ends the
 * read there, whether the file is missing or empty.
 */
#include "core/base/ApkUtils.h"

#include <cstdlib>

#include "engine/native/PackageLibrary.h"

namespace qov {

bool ApkUtils::IsFileExist(std::string_view fn, bool isLua) {
    const std::string name(fn);
    return DllAUIsFileExist(name.c_str(), isLua ? 1 : 0) != 0;
}

uint32_t ApkUtils::GetFileSize(std::string_view fn, bool isLua) {
    const std::string name(fn);
    return DllAUGetFileSize(name.c_str(), isLua ? 1 : 0);
}

std::string ApkUtils::GetLuaStatus() {
    char* status = DllAUGetLuaStatus();
    if (!status) {
        return {};
    }
    // The text is copied before the library's buffer is freed; the buffer belongs to this method.
    std::string text(status);
    std::free(status);
    return text;
}

void* ApkUtils::CreateInstance() {
    return DllAUCreateInstance();
}

void ApkUtils::DestroyInstance() {
    DllAUDestroyInstance();
}

std::optional<std::vector<uint8_t>> ApkUtils::GetFileContent(std::string_view fn, bool isLua) {
    const std::string name(fn);
    const uint32_t size = DllAUGetFileSize(name.c_str(), isLua ? 1 : 0);
    if (size == 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(size);
    const uint32_t got = DllAUGetFileContent(name.c_str(), bytes.data(), isLua ? 1 : 0);
    if (got == 0) {
        return std::nullopt;
    }
    // The library may write fewer bytes than it announced; the vector shrinks to those.
    bytes.resize(got);
    return bytes;
}

uint32_t ApkUtils::GetFileContent(std::string_view fn, std::span<uint8_t> buffer, bool isLua) {
    const std::string name(fn);
    const uint32_t size = DllAUGetFileSize(name.c_str(), isLua ? 1 : 0);
    if (size == 0 || buffer.size() < size) {
        return 0;
    }
    return DllAUGetFileContent(name.c_str(), buffer.data(), isLua ? 1 : 0);
}

}  // namespace qov
