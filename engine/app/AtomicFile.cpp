/*
 * Write and Copy each supply a function that fills a file descriptor, and Replace does the rest
 * around it: temporary file, sync, rename and cleanup. Move tries a plain rename and falls back to
 * the copy path across file systems. TemporaryPathFor builds the names that ParseTemporaryName
 * reads back, so the two must change together, or the sweep would miss leftovers.
 */
#include "engine/app/AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <unordered_set>

namespace engine {

namespace {

namespace fs = std::filesystem;

// Uses the category's message because strerror may return a buffer shared between threads.
std::string ErrnoText(int err) {
    return std::generic_category().message(err);
}

// Where a failure goes: its text and, for the callers that act on the cause, its errno.
struct Failure {
    std::string* text = nullptr;
    int* number = nullptr;

    void Set(const std::string& message, int err = 0) const {
        if (text) {
            *text = message;
        }
        if (number) {
            *number = err;
        }
    }
    void Errno(int err) const { Set(ErrnoText(err), err); }
};

// A bare "save.dat" has no parent and gives ".", since an empty path cannot be opened or listed;
// "/a/b" gives "/a".
std::string FolderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// Tells this process's temporary files from those of an earlier process that had the same
// id (ids repeat across restarts, in containers especially).
const std::string& ProcessToken() {
    // Drawn once and fixed for the life of the process. The %08x pads to the eight digits the
    // parser demands, so 0x2f becomes "0000002f"; the ninth byte holds the terminator.
    static const std::string token = [] {
        std::random_device device;
        char text[9];
        std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(device()));
        return std::string(text);
    }();
    return token;
}

struct TemporaryWriter {
    pid_t pid = 0;
    std::string_view token;  // empty in names written before the token existed
};

// Empty text is refused, so a name without pid or counter digits does not parse.
bool AllOf(std::string_view s, bool (*accept)(char)) {
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        if (!accept(c)) {
            return false;
        }
    }
    return true;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLowerHex(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f');
}

// ".<name>.tmp<pid>_<token>_<n>", or the older ".<name>.tmp<pid>_<n>".
std::optional<TemporaryWriter> ParseTemporaryName(std::string_view name) {
    constexpr std::string_view kMark = ".tmp";
    // Searches from the end because the target's own name may contain ".tmp": in ".a.tmp.tmp812_3"
    // the last mark is the one added here.
    const size_t mark = name.rfind(kMark);
    if (name.empty() || name[0] != '.' || mark == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = name.substr(mark + kMark.size());
    const size_t firstSep = rest.find('_');
    if (firstSep == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view pidText = rest.substr(0, firstSep);
    rest.remove_prefix(firstSep + 1);
    TemporaryWriter writer;
    // In "812_0000002f_3" the pid is already cut off; a second separator in the remainder ends the
    // token and leaves "3" as the counter. "812_3" has no second one, so the token stays empty.
    if (const size_t secondSep = rest.find('_'); secondSep != std::string_view::npos) {
        writer.token = rest.substr(0, secondSep);
        rest.remove_prefix(secondSep + 1);
        if (writer.token.size() != 8 || !AllOf(writer.token, IsLowerHex)) {
            return std::nullopt;
        }
    }
    // Nine digits fit a pid_t; pid 0 and below would address process groups in kill().
    if (pidText.size() > 9 || !AllOf(pidText, IsDigit) || !AllOf(rest, IsDigit)) {
        return std::nullopt;
    }
    for (char c : pidText) {
        writer.pid = writer.pid * 10 + (c - '0');
    }
    if (writer.pid <= 0) {
        return std::nullopt;
    }
    return writer;
}

bool WriterGone(const TemporaryWriter& writer) {
    // Signalling our own pid would always succeed, so the token decides. A name without a token
    // differs from ours and counts as left over.
    if (writer.pid == ::getpid()) {
        return writer.token != ProcessToken();
    }
    // EPERM: a live process of another user.
    return ::kill(writer.pid, 0) != 0 && errno == ESRCH;
}

// Once per folder and process, before the first temporary file goes into it. Files of live
// writers stay, this process's own included, so other threads need not wait for the sweep.
void RemoveLeftoversOnce(const std::string& folder) {
    static std::mutex mutex;
    static std::unordered_set<std::string> swept;
    std::error_code ec;
    // Made absolute and normalized so that "b" and "a/../b" share one entry and are swept once.
    std::string key = fs::absolute(folder, ec).lexically_normal().string();
    if (ec) {
        key = folder;
    }
    {
        // The folder is marked before the scan and the lock covers only the set, so a second
        // thread goes on to its own write while the first still sweeps.
        std::lock_guard<std::mutex> lock(mutex);
        if (!swept.insert(std::move(key)).second) {
            return;
        }
    }
    // The error_code forms end the loop quietly on an unreadable folder; a failed sweep does not
    // stop the write that caused it.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto writer = ParseTemporaryName(name);
        if (writer && WriterGone(*writer)) {
            ::unlink(it->path().c_str());
        }
    }
}

bool WriteFully(int fd, const uint8_t* data, size_t size, const Failure& error) {
    // A write may take only part of the data: if 60 of 100 bytes go out, the next pass starts at
    // byte 60 with 40 left. An interrupted call is repeated, and size 0 succeeds at once.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error.Errno(errno);
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Best effort: by now the rename has happened, so a failure here is not reported.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Fills a new temporary file through `fill`, syncs it and renames it over `target`.
template <typename Fill>
bool Replace(const std::string& target, const Failure& error, Fill fill) {
    if (target.empty()) {
        error.Set("empty path", EINVAL);
        return false;
    }
    RemoveLeftoversOnce(FolderOf(target));
    const std::string temp = AtomicFile::TemporaryPathFor(target);
    // O_EXCL makes an existing file of that name an error instead of overwriting it. The result
    // gets mode 0644 less the umask, whatever the old target had.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error.Errno(errno);
        return false;
    }
    bool ok = fill(fd);
    // Must come before the rename; otherwise a power loss could leave the target's name on content
    // that never reached the disk.
    if (ok && ::fsync(fd) != 0) {
        error.Errno(errno);
        ok = false;
    }
    // The descriptor is closed on failure too, but its error counts only if nothing failed
    // earlier, so the first cause is the one reported.
    if (::close(fd) != 0 && ok) {
        error.Errno(errno);
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        error.Errno(errno);
        ok = false;
    }
    // Every failure up to and including the rename ends here with the old target untouched.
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
    const Failure failure{error};
    return Replace(path, failure,
                   [&](int fd) { return WriteFully(fd, bytes.data(), bytes.size(), failure); });
}

bool AtomicFile::Write(const std::string& path, const std::string& text, std::string* error) {
    return Write(
        path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
        error);
}

namespace {

// The source is opened first, so a missing one fails before any temporary file exists.
bool CopyWith(const std::string& source, const std::string& target, const Failure& error) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error.Errno(errno);
        return false;
    }
    const bool ok = Replace(target, error, [&](int out) {
        // A fixed 64 KiB buffer keeps memory use independent of the file's size.
        uint8_t chunk[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(in, chunk, sizeof(chunk));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                error.Errno(errno);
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

}  // namespace

bool AtomicFile::Copy(const std::string& source, const std::string& target, std::string* error) {
    return CopyWith(source, target, Failure{error});
}

bool AtomicFile::Move(const std::string& source, const std::string& target, std::string* error,
                      int* errorNumber) {
    const Failure failure{error, errorNumber};
    if (::rename(source.c_str(), target.c_str()) == 0) {
        // Target folder first, so the new name is flushed before the old name's removal.
        SyncFolder(FolderOf(target));
        SyncFolder(FolderOf(source));
        return true;
    }
    if (errno != EXDEV) {
        failure.Errno(errno);
        return false;
    }
    // If the copy fails, the source has not been touched.
    if (!CopyWith(source, target, failure)) {
        return false;
    }
    // The new content is in place; a source that cannot be removed is still a failed move.
    if (::unlink(source.c_str()) != 0) {
        failure.Errno(errno);
        return false;
    }
    SyncFolder(FolderOf(source));
    return true;
}

bool AtomicFile::IsTemporaryName(std::string_view fileName) {
    return ParseTemporaryName(fileName).has_value();
}

// Unique within the process (counter) and across processes (pid and token), hidden beside
// the target.
std::string AtomicFile::TemporaryPathFor(const std::string& target) {
    static std::atomic<uint64_t> counter{0};
    const fs::path p(target);
    // For "save/data.json" with pid 812 and token 0000002f, the first call gives
    // "save/.data.json.tmp812_0000002f_0" and the next ends in "_1".
    const std::string name = "." + p.filename().string() + ".tmp" + std::to_string(::getpid()) +
                             "_" + ProcessToken() + "_" + std::to_string(counter.fetch_add(1));
    return (p.parent_path() / name).string();
}

}  // namespace engine
