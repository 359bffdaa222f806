#pragma once

#include <cstdint>
#include <string>

namespace qov {

// The desktop's picture copier: a chosen picture into the picture folder, a stored picture
// out to the shared pictures folder. Each answers through the bridge's BeCallFunc 2 frames
// later (a second request within those frames replaces the first answer).
class UploadImage {
public:
    static constexpr const char* kUploadWait = "UploadImage";
    static constexpr const char* kDownloadWait = "DownloadImage";

    // Copies the picture to "upload_<seconds>.png" in the picture folder ("_<n>" added when
    // that name is taken) and announces opCode 100002 with its size and new path. False, one
    // line and no answer when it cannot be read, copied or decoded.
    static bool Upload(const std::string& path);
    // Copies `path` (inside the data folder) to the shared pictures folder as `name` + ".png"
    // and answers opCode 103 with status 1, or status 0 (and one line) when the names are
    // refused or a file step fails.
    static bool Download(const std::string& path, const std::string& name);

    // Whole seconds since 1970-01-01 UTC; tests fix it.
    static inline int64_t (*UnixSeconds)() = nullptr;
};

}  // namespace qov
