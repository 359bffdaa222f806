/*
 * Follows log lines from the QOVLog facade or engine::Logger to the console, the listeners, the
 * log file and the queue of pending errors, which FlushPendingErrors hands to QOVReporter. A
 * Recorder collects what listeners receive, captured stdout shows the console side, and TodayText
 * gives the content of the current file. Engine messages reach QOVLog only while a listener is
 * registered or file logging is on, so a test sets up one of these before it logs. Much of the
 * state is static, so the order of setup and restoring matters.
 */
#include "core/base/QOVLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/core/base/LogFixture.h"

namespace qov::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A file of `size` bytes without writing them.
void MakeSparseFile(const std::string& path, int64_t size) {
    fs::create_directories(fs::path(path).parent_path());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed ASSERT returns from this helper alone, which is why the helper must return void.
    // The calling test carries on with the failure recorded.
    ASSERT_GE(fd, 0) << path;
    // Growing a file this way leaves a hole that reads as zeros, so the files of many megabytes
    // below cost hardly any time or disk space.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

class QOVLogTest : public LogFixture {};

TEST_F(QOVLogTest, InfoNeverProducesOutput) {
    // Echo is on, so silence on stdout as well as at the listener shows that Info drops its line,
    // with or without arguments.
    engine::Logger::SetConsoleEcho(true);
    Recorder rec;
    ::testing::internal::CaptureStdout();
    QOVLog::Info("Tag", "info {0}", 1);
    QOVLog::Info("Tag", "plain info");
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "");
    EXPECT_TRUE(rec.lines().empty());

    engine::Logger::SetConsoleEcho(false);
    // D3 pads an integer to three digits, so 7 becomes 007. The warning reaches the listener but
    // does not enter the error queue.
    QOVLog::Warning("Tag", "hp {0:D3} {1}", 7, 0.5f);
    auto lines = rec.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].condition, std::string(kLinePrefix) + "[Tag]: hp 007 0.5");
    EXPECT_EQ(lines[0].level, QOVLogLevel::Warning);
    EXPECT_FALSE(QOVLog::HasPendingErrors());
}

TEST_F(QOVLogTest, ErrorLinesNameTheCaller) {
    Recorder rec;
    ::testing::internal::CaptureStdout();
    // The added 1 points at the Error call, so these two lines must stay next to each other.
    // Anything put between them makes the expected line number wrong.
    const int line = __LINE__ + 1;
    QOVLog::Error("Net", "lost {0} packets", 3);
    std::string out = ::testing::internal::GetCapturedStdout();

    // The file from the repository root and the method's short name, not the machine's
    // path and the C++ signature; the record ends with its line break.
    EXPECT_EQ(out, "[ERROR]lost 3 packets\n\ntests/core/base/QOVLogTest.cpp:" +
                       std::to_string(line) + "\tTestBody\n");
    auto lines = rec.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The listener gets the same text as the console, with the prefix and tag in front and without
    // the final line break. That break is added to the left side to make the two comparable.
    EXPECT_EQ(lines[0].condition + "\n", std::string(kLinePrefix) + "[Net]: " + out);
    EXPECT_EQ(lines[0].level, QOVLogLevel::Error);
    EXPECT_EQ(QOVLog::PendingErrorCount(), 1u);
}

TEST(QOVLogNameTest, ShortFunctionNameIsTheMethodAlone) {
    // The template rows are the hard ones: the parentheses in "[with T = void (*)(int)]" must not
    // be taken for the parameter list, and "Make<T>" has to lose its arguments. The call operator
    // keeps its own parentheses, and text without a parameter list comes back whole.
    const std::pair<const char*, const char*> cases[] = {
        {"engine::LuaChunk qov::LuaFileLoader::Load(const std::string&, engine::LuaChunkUse)",
         "Load"},
        {"void qov::A::Run() const", "Run"},
        {"static int qov::B<T>::Get(T) [with T = void (*)(int)]", "Get"},
        {"T qov::Make<T>(int) [with T = int]", "Make"},
        {"int main()", "main"},
        {"void qov::C::operator()(int)", "operator()"},
        {"no parameters", "no parameters"},
    };
    for (const auto& [signature, name] : cases) {
        EXPECT_EQ(QOVLog::ShortFunctionName(signature), name) << signature;
    }
}

TEST_F(QOVLogTest, TextThatDoesNotFitItsFormatIsLoggedAsWritten) {
    Recorder rec;
    ::testing::internal::CaptureStdout();
    // A format that cannot be applied must not cost the line. A lone brace, index 1 with a single
    // argument, an unclosed brace and a placeholder without arguments all come out as written.
    // Errors still get their [ERROR] mark in front, while a warning is just prefix, tag and text.
    QOVLog::Error("T", "brace { here");
    QOVLog::Error("T", "{1} only", 3);
    QOVLog::Warning("T", "open {0", 1);
    QOVLog::Warning("T", "no args {0}");
    // With no arguments the text is still a format: escapes apply.
    QOVLog::Error("T", "set {{a}}");
    QOVLog::Warning("T", "{{x}}");
    ::testing::internal::GetCapturedStdout();
    auto lines = rec.lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_THAT(lines[0].condition, HasSubstr("[T]: [ERROR]brace { here\n\n"));
    EXPECT_THAT(lines[1].condition, HasSubstr("[T]: [ERROR]{1} only\n\n"));
    EXPECT_EQ(lines[2].condition, std::string(kLinePrefix) + "[T]: open {0");
    EXPECT_EQ(lines[3].condition, std::string(kLinePrefix) + "[T]: no args {0}");
    EXPECT_THAT(lines[4].condition, HasSubstr("[T]: [ERROR]set {a}\n\n"));
    EXPECT_EQ(lines[5].condition, std::string(kLinePrefix) + "[T]: {x}");
}

TEST_F(QOVLogTest, LogExceptionNamesInnerException) {
    Recorder rec;
    ::testing::internal::CaptureStdout();
    try {
        try {
            throw std::runtime_error("inner cause");
        } catch (...) {
            // Called inside the catch block, this attaches the exception being handled to the new
            // one. LogException can then find the inner cause even though it receives only a
            // std::exception reference.
            std::throw_with_nested(std::runtime_error("outer"));
        }
    } catch (const std::exception& e) {
        QOVLog::LogException("Res", e);
    }
    QOVLog::LogException("Res", std::logic_error("plain"));
    std::string out = ::testing::internal::GetCapturedStdout();
    // The " , " before the line breaks is part of the layout even when there is no inner
    // exception, as the "plain" line shows.
    EXPECT_THAT(out, StartsWith("[ERROR]Exception: outer InnerException: inner cause , \n\n"));
    EXPECT_THAT(out, HasSubstr("[ERROR]Exception: plain , \n\n"));
    EXPECT_THAT(out, HasSubstr("QOVLogTest.cpp:"));
    EXPECT_EQ(rec.lines().size(), 2u);
}

TEST_F(QOVLogTest, ConsoleLineBypassesTheEngineLog) {
    Recorder rec;
    ::testing::internal::CaptureStdout();
    // This call writes the tag and text straight to stdout, without the prefix and the ": " that
    // other lines carry. A broken format is printed as written here too.
    QOVLog::LogConsole_MultiThread("Socket", "sent {0} bytes", 12);
    QOVLog::LogConsole_MultiThread("Socket", "{bad");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[Socket]sent 12 bytes\n[Socket]{bad\n");
    EXPECT_TRUE(rec.lines().empty());
}

TEST_F(QOVLogTest, EngineMessagesMapToLevelsQueuesAndFileLayout) {
    QOVLog::IsLogFile(true);
    Recorder rec;
    struct Case {
        // Lambdas that capture nothing convert to this plain function pointer, so each row can
        // carry its own engine call.
        void (*log)(std::string_view, std::string_view);
        const char* condition;
        QOVLogLevel level;
        bool queued;
        const char* fileEntry;
    } cases[] = {
        {[](std::string_view m, std::string_view s) { engine::Logger::Log(m, s); }, "plain",
         QOVLogLevel::Info, false, "plain\n\n"},
        {[](std::string_view m, std::string_view s) { engine::Logger::LogAssert(m, s); },
         "assertion", QOVLogLevel::Info, false, "assertion\n\n"},
        {[](std::string_view m, std::string_view s) { engine::Logger::LogWarning(m, s); }, "warn",
         QOVLogLevel::Warning, false, "warn\nat stack\n\n"},
        {[](std::string_view m, std::string_view s) { engine::Logger::LogError(m, s); }, "err",
         QOVLogLevel::Error, true, "err\nat stack\n\n"},
        {[](std::string_view m, std::string_view s) { engine::Logger::LogException(m, s); }, "exc",
         QOVLogLevel::Error, true, "exc\nat stack\n\n"},
    };
    for (const Case& c : cases) {
        // The rows share one queue, one Recorder and one file, so each row is judged by what it
        // adds to the state taken here. An assertion counts as Info: the listener still receives
        // its stack, but the file entry leaves it out. Errors and exceptions are the rows that
        // grow the queue.
        size_t before = QOVLog::PendingErrorCount();
        size_t linesBefore = rec.lines().size();
        std::string textBefore = TodayText();
        c.log(c.condition, "at stack");

        auto lines = rec.lines();
        ASSERT_EQ(lines.size(), linesBefore + 1) << c.condition;
        EXPECT_EQ(lines.back().condition, c.condition);
        EXPECT_EQ(lines.back().stackTrace, "at stack");
        EXPECT_EQ(lines.back().level, c.level) << c.condition;
        EXPECT_EQ(QOVLog::PendingErrorCount(), before + (c.queued ? 1 : 0)) << c.condition;
        // Comparing the whole text also catches an earlier entry that was changed or lost.
        EXPECT_EQ(TodayText(), textBefore + kEntryPrefix + c.fileEntry) << c.condition;
    }
}

TEST_F(QOVLogTest, HookFollowsTheFirstAndLastListener) {
    // With no listener and no file logging, the engine's error passes QOVLog by, so nothing is
    // queued.
    engine::Logger::LogError("nobody listens");
    EXPECT_EQ(QOVLog::PendingErrorCount(), 0u);
    {
        // Two listeners cover both ends of the hook's life, and they also show that an error heard
        // by both is queued once. Leaving the scope unregisters them.
        Recorder a;
        Recorder b;
        engine::Logger::LogError("heard");
        EXPECT_EQ(QOVLog::PendingErrorCount(), 1u);
    }
    EXPECT_EQ(QOVLog::LogCallbackCount(), 0u);
    engine::Logger::LogError("nobody again");
    // The count stays at 1: the error after the last listener left is not added, and the one
    // queued earlier is not thrown away.
    EXPECT_EQ(QOVLog::PendingErrorCount(), 1u);

    // A null callback is refused with -1, and passing that id to RemoveLogCallback changes
    // nothing.
    EXPECT_EQ(QOVLog::AddLogCallback(nullptr), -1);
    QOVLog::RemoveLogCallback(-1);
    EXPECT_EQ(QOVLog::LogCallbackCount(), 0u);
}

TEST_F(QOVLogTest, ThrowingListenerDoesNotStopTheOthers) {
    // It is registered ahead of the Recorder, so a delivery loop that let the exception out could
    // stop before the Recorder got its line.
    int id = QOVLog::AddLogCallback([](const std::string&, const std::string&, QOVLogLevel) {
        throw std::runtime_error("listener failed");
    });
    Recorder rec;
    engine::Logger::LogWarning("still delivered");
    QOVLog::RemoveLogCallback(id);
    ASSERT_EQ(rec.lines().size(), 1u);
    EXPECT_EQ(rec.lines()[0].condition, "still delivered");
}

TEST_F(QOVLogTest, LoggingFromAListenerNeitherDeadlocksNorRecursesForever) {
    QOVLog::IsLogFile(true);
    int calls = 0;
    // The outer line makes calls 1, and the warning logged from there comes back in and makes it
    // 2. The warning logged by that second call reaches no listener, which ends the chain.
    // LogToFile is called here as well, so a lock it needs that was held across the callbacks
    // would hang the test.
    int id = QOVLog::AddLogCallback([&calls](const std::string&, const std::string&, QOVLogLevel) {
        ++calls;
        QOVLog::Warning("Inner", "from listener {0}", calls);
        QOVLog::LogToFile("direct entry\n\n");
    });
    engine::Logger::LogWarning("outer", "stk");
    QOVLog::RemoveLogCallback(id);

    EXPECT_EQ(calls, 2);  // the outer line and the one it logged; deeper ones stop
    std::string text = TodayText();
    EXPECT_THAT(text, HasSubstr("-- outer\nstk\n\n"));
    EXPECT_THAT(text, HasSubstr("[Inner]: from listener 1\n"));
    EXPECT_THAT(text, HasSubstr("-- direct entry\n\n"));
}

// Logs through the facade while the file lock is held (the folder is asked for under it).
std::string LoggingLogPath() {
    QOVLog::Error("Path", "asked for the folder");
    return LogDirForTests();
}

TEST_F(QOVLogTest, LoggingWhileTheFileLockIsHeldDoesNotDeadlock) {
    // The provider runs while the file is being opened, so its Error comes back into the log on
    // the thread that already holds the file lock. Waiting for that lock would never end. Whether
    // the nested error also gets into the file is left open, as just the first line is checked.
    QOVLog::SetLogPathProvider(&LoggingLogPath);
    QOVLog::IsLogFile(true);
    ::testing::internal::CaptureStdout();
    engine::Logger::LogWarning("first line");
    ::testing::internal::GetCapturedStdout();
    // The provider is shared by the whole process, so the normal one is put back before anything
    // else asks for the path.
    QOVLog::SetLogPathProvider(&TestLogPath);
    EXPECT_THAT(TodayText(), HasSubstr("-- first line\n"));
}

TEST(QOVLogStampTest, StampIsLocalMidnightCountedFromTheEpochsLocalTime) {
    // POSIX writes these offsets with the sign reversed: "UTC-3" is three hours ahead of UTC.
    // 1710109815 is 22:30:15 UTC and so 01:30:15 on the next day there. Its stamp is 1710104400,
    // which is 21:00 UTC and midnight in that zone.
    struct Case {
        const char* tz;
        int64_t unixSeconds;
        int64_t stamp;
    } cases[] = {
        {"UTC", 1710109815, 1710028800},    // 2024-03-10
        {"UTC-3", 1710109815, 1710104400},  // local 2024-03-11 01:30
        {"UTC+5", 1710109815, 1710046800},  // local 2024-03-10 17:30
        {"UTC-3", 1710104399, 1710018000},  // one second before local midnight
        {"UTC-3", 1710104400, 1710104400},  // local midnight itself
    };
    for (const Case& c : cases) {
        setenv("TZ", c.tz, 1);
        // Changing the variable is not enough for each conversion function; tzset makes the C
        // library read it again, so no row runs in the zone of the row before.
        tzset();
        auto t = std::chrono::system_clock::time_point(std::chrono::seconds(c.unixSeconds));
        EXPECT_EQ(QOVLog::FileStamp(t), c.stamp) << c.tz << " " << c.unixSeconds;
    }
    setenv("TZ", "UTC-3", 1);
    tzset();
    auto t = std::chrono::system_clock::time_point(std::chrono::seconds(1710109815)) +
             std::chrono::microseconds(987654);
    // Four decimals are kept and the rest is cut off: 987654 microseconds give .9876, where
    // rounding would give .9877.
    EXPECT_EQ(QOVLog::LocalTimeText(t), "01:30:15.9876");
    // The zone applies to the whole process, so it is removed again to keep it from later tests.
    unsetenv("TZ");
    tzset();
}

TEST_F(QOVLogTest, OpeningTheFileSweepsOldForeignAndOversizedFiles) {
    const std::string logs = dir_->At("Logs") + "/";
    auto named = [](int64_t stamp) { return "game_" + std::to_string(stamp) + ".log"; };
    // A name is split at underscores and dots. Three parts with a number in the middle give the
    // file's day, and other names count as day 0 and therefore as old. The age limit itself is
    // already too old: 172800 seconds goes, 172799 stays. 99999999999 does not fit in 32 bits, so
    // it is no number here.
    struct Case {
        std::string name;
        int64_t size;
        bool kept;
    } cases[] = {
        {named(kTodayStamp - 3 * 86400), 100, false},                 // three days old
        {named(kTodayStamp - 172800), 100, false},                    // two days exactly
        {named(kTodayStamp - 172799), 100, true},                     // just under two days
        {named(kTodayStamp - 86400), 1 << 20, true},                  // yesterday, 1 MiB
        {named(kTodayStamp - 86400) + ".bak", 10, false},             // four parts: stamp 0
        {"notes.txt", 10, false},                                     // foreign name
        {"game_x.log", 10, false},                                    // middle part no number
        {"game_99999999999.log", 10, false},                          // no 32-bit number
        {"other_" + std::to_string(kTodayStamp) + ".txt", 10, true},  // any three parts
        {named(kTodayStamp - 86400 + 1), QOVLog::MAX_FILE_LENGTH + 1, false},  // too big
    };
    // The oversized row uses yesterday's stamp plus one second, so its name does not clash with
    // the 1 MiB file that has to survive.
    for (const Case& c : cases) {
        MakeSparseFile(logs + c.name, c.size);
    }
    // Today's file is not exempt from the size limit. At the end it holds just the new entry, so
    // the 40 MiB were dropped.
    MakeSparseFile(logs + named(kTodayStamp), 40ll << 20);  // today's, 40 MiB
    // This name also splits into three parts without a number in the middle, so as a file it would
    // be swept. Directories must be left alone.
    fs::create_directories(logs + "sub.folder_1");

    QOVLog::IsLogFile(true);
    engine::Logger::Log("opens the file");

    for (const Case& c : cases) {
        EXPECT_EQ(fs::exists(logs + c.name), c.kept) << c.name;
    }
    EXPECT_TRUE(fs::is_directory(logs + "sub.folder_1"));
    EXPECT_EQ(QOVLog::LogFullPath(), logs + named(kTodayStamp));
    EXPECT_EQ(TodayText(), std::string(kEntryPrefix) + "opens the file\n\n");
}

TEST_F(QOVLogTest, FileIsStartedAnewOnceItPassesTheSizeLimit) {
    const std::string path = dir_->At(TodayFile());
    const std::string entry = std::string(kEntryPrefix) + "line\n\n";
    // Just under the limit, so the sweep keeps it and appending continues it.
    MakeSparseFile(path, QOVLog::MAX_FILE_LENGTH - static_cast<int64_t>(entry.size()));

    // The file was sized so that this entry lands exactly on MAX_FILE_LENGTH, which is still
    // allowed. The next entry passes the limit: the call returns true, yet the file is deleted
    // together with that entry and the path is cleared. The third call opens a new file that holds
    // its own entry alone.
    EXPECT_TRUE(QOVLog::LogToFile("line\n\n"));
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(path)), QOVLog::MAX_FILE_LENGTH);
    EXPECT_TRUE(QOVLog::LogToFile("line\n\n"));
    EXPECT_FALSE(fs::exists(path)) << "passing the limit deletes the file";
    EXPECT_EQ(QOVLog::LogFullPath(), "");
    EXPECT_TRUE(QOVLog::LogToFile("line\n\n"));
    EXPECT_EQ(TodayText(), entry);
}

TEST_F(QOVLogTest, AppendFalseStartsANewFile) {
    dir_->Write(TodayFile(), "old content\n");
    EXPECT_TRUE(QOVLog::LogToFile("fresh\n\n", false));
    EXPECT_EQ(TodayText(), std::string(kEntryPrefix) + "fresh\n\n");
    // Closing forces the next call to open the file again, which shows that the default mode
    // continues the file and does not cut it.
    QOVLog::CloseLogFile();
    EXPECT_TRUE(QOVLog::LogToFile("more\n\n"));
    EXPECT_EQ(TodayText(), std::string(kEntryPrefix) + "fresh\n\n" + kEntryPrefix + "more\n\n");
}

TEST_F(QOVLogTest, UnwritableFolderFailsWithoutThrowing) {
    // A plain file in the folder's place makes opening fail for every user, whereas permission
    // bits would not stop root.
    dir_->Write("Logs", "a file where the folder should be");
    EXPECT_FALSE(QOVLog::LogToFile("lost\n\n"));
    QOVLog::IsLogFile(true);
    engine::Logger::LogWarning("also lost");  // the failure line fails too, quietly
    EXPECT_EQ(QOVLog::LogFullPath(), "");
}

TEST_F(QOVLogTest, FlushReportsSixteenPerCallOldestFirst) {
    std::vector<std::pair<std::string, std::string>> reported;
    QOVReporter::OnFrameworkError = [&](const std::string& m, const std::string& s) {
        reported.emplace_back(m, s);
    };
    // Errors are queued directly here, so no listener is needed. Twenty of them take two flushes,
    // 16 and then 4, and a third flush finds nothing to report. Each stack is handed over with
    // "stack traceback:" on a line in front of it.
    for (int i = 0; i < 20; ++i) {
        QOVLog::EnqueuePendingError("e" + std::to_string(i), "st" + std::to_string(i));
    }
    QOVLog::FlushPendingErrors();
    ASSERT_EQ(reported.size(), 16u);
    EXPECT_EQ(reported[0], std::make_pair(std::string("e0"), std::string("stack traceback:\nst0")));
    EXPECT_EQ(reported[15].first, "e15");
    EXPECT_TRUE(QOVLog::HasPendingErrors());
    QOVLog::FlushPendingErrors();
    ASSERT_EQ(reported.size(), 20u);
    EXPECT_EQ(reported[19].first, "e19");
    EXPECT_FALSE(QOVLog::HasPendingErrors());
    QOVLog::FlushPendingErrors();
    EXPECT_EQ(reported.size(), 20u);
}

TEST_F(QOVLogTest, ErrorsRaisedWhileReportingAreNotQueued) {
    QOVLog::IsLogFile(true);
    Recorder rec;
    int reports = 0;
    // The handler logs an error while the flush is still running. If that error were queued, every
    // report would add another and the queue could never drain. It still goes to the listener and
    // the file.
    QOVReporter::OnFrameworkError = [&](const std::string&, const std::string&) {
        ++reports;
        ::testing::internal::CaptureStdout();
        QOVLog::Error("Lua", "handler failed");
        ::testing::internal::GetCapturedStdout();
    };
    QOVLog::EnqueuePendingError("script error", "trace");
    QOVLog::FlushPendingErrors();
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(QOVLog::HasPendingErrors());
    ASSERT_EQ(rec.lines().size(), 1u);
    EXPECT_THAT(TodayText(), HasSubstr("[Lua]: [ERROR]handler failed"));
}

TEST_F(QOVLogTest, FailingReportStopsTheFlushWithAWarning) {
    Recorder rec;
    int reports = 0;
    QOVReporter::OnFrameworkError = [&](const std::string&, const std::string&) {
        ++reports;
        throw std::runtime_error("handler broke");
    };
    for (int i = 0; i < 3; ++i) {
        QOVLog::EnqueuePendingError("e", "s");
    }
    QOVLog::FlushPendingErrors();
    EXPECT_EQ(reports, 1);
    // Of three errors, the first made the handler throw, which ended the flush. It had already
    // been taken off the queue and is not tried again, so two wait for the next flush.
    EXPECT_EQ(QOVLog::PendingErrorCount(), 2u);
    auto lines = rec.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The failure is logged as a warning and not as an error, so it does not refill the queue that
    // was being emptied.
    EXPECT_EQ(lines[0].condition, "[QOVLog] FlushPendingErrors failed: handler broke");
    EXPECT_EQ(lines[0].level, QOVLogLevel::Warning);
}

}  // namespace
}  // namespace qov::test
