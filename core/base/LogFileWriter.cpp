/*
 * Appends log entries to a file that is opened lazily by the first Write and named after the local
 * day. Opening asks the folder callback for the directory, computes the day's stamp, sweeps stale
 * files and only then opens the file. Write keeps a running byte count and drops the file once the
 * count passes the limit. The descriptor, count and path change together under mutex_, and the
 * methods ending in Locked expect the caller to hold it. The folder callback runs with that lock
 * held, so it must not call Close or Path.
 */
#include "core/base/LogFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>
#include <vector>

namespace qov {

namespace {

namespace fs = std::filesystem;

// Set while this thread is inside Write. Being per thread, it stops re-entry only; other threads
// wait on the mutex as usual.
thread_local bool t_inWrite = false;

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so that a leap day falls at its end. For 1970-01-01 this
    // gives y 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void SweepOldFiles(const std::string& dir, int64_t today) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        return;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            return;
        }
        std::error_code fec;
        // Real files only: links and folders in the log folder are not ours to delete.
        if (!fs::is_regular_file(it->symlink_status(fec))) {
            continue;
        }
        // A foreign name has stamp 0, which makes it look as old as the epoch, so the age test
        // below removes it.
        const int64_t stamp = LogFileWriter::StampOfName(it->path().filename().string());
        const auto size = fs::file_size(it->path(), fec);
        const bool tooBig = !fec && size > static_cast<uintmax_t>(LogFileWriter::kMaxFileLength);
        // Yesterday's file is 86400 seconds old and stays; one from two days ago is 172800, just
        // over the limit, and goes. Today's own file is removed here too when it is too big.
        if (today - stamp > LogFileWriter::kMaxAgeSeconds || tooBig) {
            fs::remove(it->path(), fec);
        }
    }
}

// write may take only part of the data: if 60 of 100 bytes go out, the loop continues with the
// remaining 40. A call interrupted by a signal is repeated.
bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

LogFileWriter::LogFileWriter(Folder folder, Clock clock)
    : folder_(std::move(folder)), clock_(std::move(clock)) {}

LogFileWriter::~LogFileWriter() {
    std::lock_guard lock(mutex_);
    CloseLocked(false);
}

bool LogFileWriter::Write(std::string_view entry, bool append, std::string* error) {
    // Something inside the lock (the folder lookup) logged: fail instead of deadlocking.
    if (t_inWrite) {
        return false;
    }
    t_inWrite = true;
    struct Reset {
        ~Reset() { t_inWrite = false; }
    } reset;

    std::lock_guard lock(mutex_);
    std::string err;
    // The append flag matters only when this call opens the file; with a file already open it has
    // no effect.
    if (fd_ < 0 && !OpenLocked(append, err)) {
        if (error) {
            *error = err;
        }
        return false;
    }
    if (!WriteAll(fd_, entry)) {
        if (error) {
            *error = std::strerror(errno);
        }
        // The reason was copied from errno above, before fstat can overwrite it. The failed write
        // may have stored part of the entry, so the size is asked from the file rather than taken
        // from bytes_.
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && st.st_size > kMaxFileLength) {
            CloseLocked(true);
        }
        return false;
    }
    bytes_ += static_cast<int64_t>(entry.size());
    if (bytes_ > kMaxFileLength) {
        // Past the limit: start the day's file over with the next entry.
        CloseLocked(true);
    }
    return true;
}

void LogFileWriter::Close() {
    std::lock_guard lock(mutex_);
    CloseLocked(false);
}

std::string LogFileWriter::Path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

bool LogFileWriter::OpenLocked(bool append, std::string& error) {
    std::string dir = folder_ ? folder_() : std::string();
    if (dir.empty()) {
        error = "no log folder";
        return false;
    }
    if (dir.back() != '/') {
        dir.push_back('/');
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    const int64_t today = FileStamp(clock_ ? clock_() : std::chrono::system_clock::now());
    std::string path = dir + "game_" + std::to_string(today) + ".log";
    // Sweeping before the open means an oversized file of today is gone by then, and the open
    // creates a fresh one.
    SweepOldFiles(dir, today);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    // When appending, the bytes from earlier runs count towards the limit too.
    bytes_ = (::fstat(fd, &st) == 0) ? static_cast<int64_t>(st.st_size) : 0;
    // The members are set only after a successful open, so after a failure fd_ stays negative and
    // the next Write tries again.
    fd_ = fd;
    path_ = std::move(path);
    return true;
}

// Does nothing harmful when no file is open. The path is cleared last because the removal needs
// it.
void LogFileWriter::CloseLocked(bool remove) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    bytes_ = 0;
    if (remove && !path_.empty()) {
        ::unlink(path_.c_str());
    }
    path_.clear();
}

int64_t LogFileWriter::FileStamp(std::chrono::system_clock::time_point now) {
    std::tm local{};
    std::tm epoch{};
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const std::time_t zero = 0;
    if (!localtime_r(&t, &local) || !localtime_r(&zero, &epoch)) {
        return 0;
    }
    const int64_t days =
        DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday));
    // The offset is the one in force at the epoch, not today's, so stamps of different days differ
    // by whole multiples of 86400 even across a daylight saving change. With an epoch offset of
    // 28800, 1970-01-02 gives 57600.
    return days * 86400 - epoch.tm_gmtoff;
}

int64_t LogFileWriter::StampOfName(const std::string& name) {
    std::vector<std::string_view> parts;
    const std::string_view s(name);
    size_t start = 0;
    // Runs one step past the end so that the last part is stored as well. "game_57600.log" splits
    // into "game", "57600" and "log"; the outer two parts are not checked.
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '.' || s[i] == '_') {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() != 3) {
        return 0;
    }
    std::string_view mid = parts[1];
    while (!mid.empty() && mid.front() == ' ') {
        mid.remove_prefix(1);
    }
    while (!mid.empty() && mid.back() == ' ') {
        mid.remove_suffix(1);
    }
    if (!mid.empty() && mid.front() == '+') {
        mid.remove_prefix(1);
    }
    int32_t v = 0;
    const auto r = std::from_chars(mid.data(), mid.data() + mid.size(), v);
    if (mid.empty() || r.ec != std::errc() || r.ptr != mid.data() + mid.size()) {
        return 0;
    }
    return v;
}

}  // namespace qov
