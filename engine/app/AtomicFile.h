#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace engine {

// Replacing a file so that a reader sees the old file or the new one, never a torn one:
// write a temporary file in the target's folder, flush it, rename it over the target, then
// flush the folder so the new name survives a power loss. The target's folder must exist.
// Errors come back as text in `error` (may be null); nothing is logged here.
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
    static bool Move(const std::string& source, const std::string& target,
                     std::string* error = nullptr);
};

}  // namespace engine
