#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qov {

// Files inside the application package, through the packaged-file library's entry points.
class ApkUtils {
public:
    static bool IsFileExist(std::string_view fn, bool isLua);
    static uint32_t GetFileSize(std::string_view fn, bool isLua);
    static std::string GetLuaStatus();
    static void* CreateInstance();
    static void DestroyInstance();

    // nullopt when missing or empty.
    static std::optional<std::vector<uint8_t>> GetFileContent(std::string_view fn, bool isLua);
    // Fills the front of `buffer` with the whole file and answers the bytes written: 0 when
    // missing or when `buffer` is smaller than the file (the library would write past it).
    static uint32_t GetFileContent(std::string_view fn, std::span<uint8_t> buffer, bool isLua);
};

}  // namespace qov
