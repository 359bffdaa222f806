#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace engine {

// Replacing a file so that a reader sees the old file or the new one, never a torn one:
// write a temporary file in the target's folder, flush it, rename it over the target, then
// flush the folder so the new name survives a power loss. The target's folder must exist.
// Errors come back as text in `error` (may be null); nothing is logged here.
//
// Temporary files are named ".<target name>.tmp<pid>_<process token>_<n>". A process killed
// while writing leaves one behind; the first write into a folder in each process removes
// those whose writer is gone (no such process, or an earlier process with the same id).
class AtomicFile {
public:
    static bool Write(const std::string& path, std::span<const uint8_t> bytes,
                      std::string* error = nullptr);
    static bool Write(const std::string& path, const std::string& text,
                      std::string* error = nullptr);
    // Streams `source` into a temporary file beside `target`, then replaces `target`.
    static bool Copy(const std::string& source, const std::string& target,
                     std::string* error = nullptr);
    // Renames `source` over `target`; across file systems copies with Copy, then removes
    // `source`. The target is never deleted before the new content is in place.
    // `errorNumber` (may be null) gets the errno of a failure, for callers that act on the
    // cause (a full disk).
    static bool Move(const std::string& source, const std::string& target,
                     std::string* error = nullptr, int* errorNumber = nullptr);

    // Whether a file name (no folder part) is a temporary file of a writer here, of this
    // process or another, running or gone. Listings leave these out.
    static bool IsTemporaryName(std::string_view fileName);
    // The temporary file a replace of `target` writes next, in the target's folder.
    static std::string TemporaryPathFor(const std::string& target);
};

}  // namespace engine
