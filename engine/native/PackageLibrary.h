#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Stand-in for the packaged-file library: the application package is one folder that holds
// the assets by their path inside the package ("Bundles/<Platform>/...") and, at the same
// root, the script lookup ("src/main.lua", "version.json"). Names that would leave the
// package folder (absolute, with a ".." component or a NUL byte) read as missing.
class PackageLibrary {
public:
    static void SetPackageFolder(std::string path);
    static std::string GetPackageFolder();

    // Absolute-free, ".."-free and NUL-free relative name; both separators count.
    static bool IsContainedName(std::string_view name);
    // The file a name stands for, or nullopt when the name is refused or no folder is set.
    static std::optional<std::string> Resolve(std::string_view name, bool isLua);

    static bool IsFileExist(std::string_view name, bool isLua);
    // 0 when missing or larger than 4 GiB.
    static uint32_t GetFileSize(std::string_view name, bool isLua);
    // Copies at most `capacity` bytes; returns how many, 0 when missing.
    static size_t ReadInto(std::string_view name, bool isLua, uint8_t* buffer, size_t capacity);
    static std::optional<std::vector<uint8_t>> ReadFile(std::string_view name, bool isLua);
    static std::string StatusText();
};

}  // namespace engine

extern "C" {
int32_t DllAUIsFileExist(const char* name, int32_t isLua);
uint32_t DllAUGetFileSize(const char* name, int32_t isLua);
// Fills `buffer` with the whole file; the caller sized it with DllAUGetFileSize. Returns the
// number of bytes written.
uint32_t DllAUGetFileContent(const char* name, uint8_t* buffer, int32_t isLua);
// malloc'd; the caller frees it.
char* DllAUGetLuaStatus();
void* DllAUCreateInstance();
void DllAUDestroyInstance();
}
