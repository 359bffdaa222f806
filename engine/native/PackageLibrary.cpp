#include "engine/native/PackageLibrary.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include "engine/runtime/ResetRegistry.h"

namespace engine {

namespace {
// A new runtime starts from the defaults.
[[maybe_unused]] const bool kResetRegistered =
    ResetRegistry::Add([] { PackageLibrary::SetPackageFolder(""); });

std::mutex g_mutex;
std::string g_folder;

std::string Folder() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_folder;
}

// Regular files only: a folder of the same name is not a packaged file.
std::optional<uint64_t> RegularFileSize(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        return std::nullopt;
    }
    return size;
}

}  // namespace

void PackageLibrary::SetPackageFolder(std::string path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_folder = std::move(path);
}

std::string PackageLibrary::GetPackageFolder() {
    return Folder();
}

bool PackageLibrary::IsContainedName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') {
        return false;
    }
    // The system call would stop at a NUL byte and open a shorter name than the one checked.
    if (name.find('\0') != std::string_view::npos) {
        return false;
    }
    // A drive letter ("C:...") is absolute on the desktop builds.
    if (name.size() >= 2 && name[1] == ':') {
        return false;
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        if (name.substr(start, end - start) == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

std::optional<std::string> PackageLibrary::Resolve(std::string_view name, bool isLua) {
    // Both namespaces live at the package root; the flag stays in the interface because the
    // real library keeps scripts in a store of their own.
    (void)isLua;
    if (!IsContainedName(name)) {
        return std::nullopt;
    }
    std::string folder = Folder();
    if (folder.empty()) {
        return std::nullopt;
    }
    if (folder.back() != '/') {
        folder.push_back('/');
    }
    folder.append(name);
    return folder;
}

bool PackageLibrary::IsFileExist(std::string_view name, bool isLua) {
    const auto path = Resolve(name, isLua);
    return path && RegularFileSize(*path).has_value();
}

uint32_t PackageLibrary::GetFileSize(std::string_view name, bool isLua) {
    const auto path = Resolve(name, isLua);
    if (!path) {
        return 0;
    }
    const auto size = RegularFileSize(*path);
    if (!size || *size > UINT32_MAX) {
        return 0;
    }
    return static_cast<uint32_t>(*size);
}

size_t PackageLibrary::ReadInto(std::string_view name, bool isLua, uint8_t* buffer,
                                size_t capacity) {
    const auto path = Resolve(name, isLua);
    if (!path || buffer == nullptr || capacity == 0 || !RegularFileSize(*path)) {
        return 0;
    }
    std::ifstream in(*path, std::ios::binary);
    if (!in) {
        return 0;
    }
    in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(capacity));
    return static_cast<size_t>(in.gcount());
}

std::optional<std::vector<uint8_t>> PackageLibrary::ReadFile(std::string_view name, bool isLua) {
    const uint32_t size = GetFileSize(name, isLua);
    if (size == 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(size);
    bytes.resize(ReadInto(name, isLua, bytes.data(), bytes.size()));
    if (bytes.empty()) {
        return std::nullopt;
    }
    return bytes;
}

std::string PackageLibrary::StatusText() {
    const std::string folder = Folder();
    if (folder.empty()) {
        return "package folder: (none)";
    }
    size_t files = 0;
    size_t scripts = 0;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_regular_file(ec)) {
            ++files;
            if (it->path().extension() == ".lua") {
                ++scripts;
            }
        }
    }
    if (ec && files == 0) {
        return "package folder: " + folder + " (unreadable)";
    }
    return "package folder: " + folder + ", files: " + std::to_string(files) +
           ", scripts: " + std::to_string(scripts);
}

}  // namespace engine

namespace {
// The handle only has to be a stable non-null pointer.
int g_instanceToken = 0;
}  // namespace

namespace {

// The last size answered on this thread: the capacity of the buffer the content call fills.
struct SizedFile {
    std::string name;
    bool isLua = false;
    uint32_t size = 0;
};
thread_local SizedFile g_lastSized;

}  // namespace

extern "C" {

int32_t DllAUIsFileExist(const char* name, int32_t isLua) {
    return name && engine::PackageLibrary::IsFileExist(name, isLua != 0) ? 1 : 0;
}

uint32_t DllAUGetFileSize(const char* name, int32_t isLua) {
    if (!name) {
        return 0;
    }
    const uint32_t size = engine::PackageLibrary::GetFileSize(name, isLua != 0);
    g_lastSized = {name, isLua != 0, size};
    return size;
}

uint32_t DllAUGetFileContent(const char* name, uint8_t* buffer, int32_t isLua) {
    if (!name || !buffer) {
        return 0;
    }
    // The caller sized its buffer with the size call just before; a file that grew since
    // must not write past it, and a buffer never sized is not written at all.
    if (g_lastSized.name != name || g_lastSized.isLua != (isLua != 0)) {
        return 0;
    }
    return static_cast<uint32_t>(
        engine::PackageLibrary::ReadInto(name, isLua != 0, buffer, g_lastSized.size));
}

char* DllAUGetLuaStatus() {
    const std::string text = engine::PackageLibrary::StatusText();
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out) {
        std::memcpy(out, text.c_str(), text.size() + 1);
    }
    return out;
}

void* DllAUCreateInstance() {
    return &g_instanceToken;
}

void DllAUDestroyInstance() {}

}  // extern "C"
