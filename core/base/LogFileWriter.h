#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace qov {

// The log file: one per opening, in the log folder, named "game_<stamp>.log" by the day it
// was opened (a day change does not open another). Opening sweeps the folder of files two
// days old or more, files with foreign names and files past the size limit. A file that
// passes the limit is deleted, and the next entry opens the day's name anew. One lock guards
// opening, writing and closing; every entry reaches the file at once.
class LogFileWriter {
public:
    static constexpr int64_t kMaxFileLength = 31457280;  // 30 MiB
    // Files whose name stamp is older than this (seconds) are swept.
    static constexpr int64_t kMaxAgeSeconds = 172799;

    using Folder = std::function<std::string()>;  // ends in '/' or gets one
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    LogFileWriter(Folder folder, Clock clock);
    ~LogFileWriter();
    LogFileWriter(const LogFileWriter&) = delete;
    LogFileWriter& operator=(const LogFileWriter&) = delete;

    // Writes `entry` as given, opening the file first when none is open (appending to it,
    // or starting it empty when `append` is false). False, with the reason in `error` when
    // given, when the file cannot be opened or written; a call made from inside another on
    // the same thread (the folder lookup logged) fails at once without a reason.
    bool Write(std::string_view entry, bool append = true, std::string* error = nullptr);
    // The next entry opens the file again.
    void Close();
    // Path of the open file ("" when none).
    std::string Path() const;

    // The name stamp of a moment: seconds from the epoch's local time to that day's local
    // midnight.
    static int64_t FileStamp(std::chrono::system_clock::time_point now);
    // The stamp a file name carries: the middle of exactly three parts split at "." and "_"
    // when it is a 32-bit number; 0 for any other name.
    static int64_t StampOfName(const std::string& name);

private:
    bool OpenLocked(bool append, std::string& error);
    void CloseLocked(bool remove);

    Folder folder_;
    Clock clock_;
    mutable std::mutex mutex_;
    int fd_ = -1;
    int64_t bytes_ = 0;
    std::string path_;
};

}  // namespace qov
