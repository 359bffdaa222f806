#include "engine/app/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace engine {

namespace {

namespace fs = std::filesystem;

std::string ErrnoText(int err) {
    return std::generic_category().message(err);
}

void SetError(std::string* error, const std::string& text) {
    if (error) {
        *error = text;
    }
}

std::string FolderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// Unique within the process and across processes (pid), hidden beside the target.
std::string TempPathFor(const std::string& target) {
    static std::atomic<uint64_t> counter{0};
    const fs::path p(target);
    std::string name = "." + p.filename().string() + ".tmp" + std::to_string(::getpid()) + "_" +
                       std::to_string(counter.fetch_add(1));
    return (p.parent_path() / name).string();
}

bool WriteFully(int fd, const uint8_t* data, size_t size, std::string* error) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            SetError(error, ErrnoText(errno));
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Fills a new temporary file through `fill`, syncs it and renames it over `target`.
template <typename Fill>
bool Replace(const std::string& target, std::string* error, Fill fill) {
    if (target.empty()) {
        SetError(error, "empty path");
        return false;
    }
    const std::string temp = TempPathFor(target);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetError(error, ErrnoText(errno));
        return false;
    }
    bool ok = fill(fd);
    if (ok && ::fsync(fd) != 0) {
        SetError(error, ErrnoText(errno));
        ok = false;
    }
    if (::close(fd) != 0 && ok) {
        SetError(error, ErrnoText(errno));
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        SetError(error, ErrnoText(errno));
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolder(FolderOf(target));
    return true;
}

}  // namespace

bool AtomicFile::Write(const std::string& path, std::span<const uint8_t> bytes,
                       std::string* error) {
    return Replace(path, error,
                   [&](int fd) { return WriteFully(fd, bytes.data(), bytes.size(), error); });
}

bool AtomicFile::Write(const std::string& path, const std::string& text, std::string* error) {
    return Write(
        path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
        error);
}

bool AtomicFile::Copy(const std::string& source, const std::string& target, std::string* error) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        SetError(error, ErrnoText(errno));
        return false;
    }
    const bool ok = Replace(target, error, [&](int out) {
        uint8_t chunk[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(in, chunk, sizeof(chunk));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                SetError(error, ErrnoText(errno));
                return false;
            }
            if (n == 0) {
                return true;
            }
            if (!WriteFully(out, chunk, static_cast<size_t>(n), error)) {
                return false;
            }
        }
    });
    ::close(in);
    return ok;
}

bool AtomicFile::Move(const std::string& source, const std::string& target, std::string* error) {
    if (::rename(source.c_str(), target.c_str()) == 0) {
        SyncFolder(FolderOf(target));
        SyncFolder(FolderOf(source));
        return true;
    }
    if (errno != EXDEV) {
        SetError(error, ErrnoText(errno));
        return false;
    }
    if (!Copy(source, target, error)) {
        return false;
    }
    // The new content is in place; a source that cannot be removed is still a failed move.
    if (::unlink(source.c_str()) != 0) {
        SetError(error, ErrnoText(errno));
        return false;
    }
    SyncFolder(FolderOf(source));
    return true;
}

}  // namespace engine
