/*
 * Drives LogFileWriter with an injected folder lookup and clock, then reads the files it leaves in
 * temporary folders. A writer opens its file on the first write, names it after that day's
 * midnight, and keeps it until closed. The tests cover that cycle, the failure answers, a write
 * re-entered from the folder lookup, and the parsing of stamps out of file names.
 */
#include "core/base/LogFileWriter.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TempDir.h"

namespace qov::test {
namespace {

using Clock = std::chrono::system_clock;

// A writer over its own folder and clock; the zone is fixed to UTC so stamps are days.
class LogFileWriterTest : public ::testing::Test {
protected:
    // Changing TZ is not enough by itself; tzset makes the C library read it again before local
    // times are computed.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
    // One hour past midnight, so the time differs from the midnight stamp in the name: Day(19000)
    // is 1641603600, while Name(19000) gives game_1641600000.log.
    static Clock::time_point Day(int64_t days) {
        return Clock::time_point(std::chrono::seconds(days * 86400 + 3600));
    }
    static std::string Name(int64_t days) {
        return "game_" + std::to_string(days * 86400) + ".log";
    }

    TempDir dir{"qov-logwriter"};
};

// The first clock captures now by reference, so assigning to it moves that writer to the next day.
// The second folder ends in a slash, and its path must come out the same as without one.
TEST_F(LogFileWriterTest, WritersKeepTheirOwnDailyFileAndReopenItAfterClose) {
    TempDir other{"qov-logwriter"};
    Clock::time_point now = Day(19000);
    LogFileWriter a([&] { return dir.path(); }, [&] { return now; });
    LogFileWriter b([&] { return other.path() + "/"; }, [] { return Day(19001); });
    // No file is open before the first write, so the path is empty; closing brings it back to that
    // state.
    EXPECT_EQ(a.Path(), "");
    ASSERT_TRUE(a.Write("one\n"));
    ASSERT_TRUE(b.Write("elsewhere\n"));
    EXPECT_EQ(a.Path(), dir.At(Name(19000)));
    EXPECT_EQ(b.Path(), other.At(Name(19001)));
    // A day change keeps the open file; a reopening takes the day's name.
    now = Day(19001);
    ASSERT_TRUE(a.Write("two\n"));
    EXPECT_EQ(dir.Read(Name(19000)), "one\ntwo\n");
    a.Close();
    EXPECT_EQ(a.Path(), "");
    ASSERT_TRUE(a.Write("three\n"));
    EXPECT_EQ(dir.Read(Name(19001)), "three\n");
    // Yesterday's file is kept by the sweep (under two days old).
    EXPECT_TRUE(dir.Exists(Name(19000)));
    EXPECT_EQ(other.Read(Name(19001)), "elsewhere\n");
}

// The false argument starts the file empty; appending would leave the old line in front of the new
// one.
TEST_F(LogFileWriterTest, StartingEmptyReplacesTheDaysFile) {
    dir.Write(Name(19000), "old\n");
    LogFileWriter w([&] { return dir.path(); }, [] { return Day(19000); });
    ASSERT_TRUE(w.Write("new\n", false));
    EXPECT_EQ(dir.Read(Name(19000)), "new\n");
}

TEST_F(LogFileWriterTest, FailuresAnswerFalseWithTheReason) {
    std::string error;
    LogFileWriter none([] { return std::string(); }, [] { return Day(1); });
    EXPECT_FALSE(none.Write("lost\n", true, &error));
    EXPECT_EQ(error, "no log folder");

    // A plain file in the folder's place makes the open fail. The reason comes from further down,
    // so the test asks just that there is one.
    dir.Write("Logs", "a file where the folder should be");
    LogFileWriter blocked([&] { return dir.At("Logs"); }, [] { return Day(1); });
    error.clear();
    EXPECT_FALSE(blocked.Write("lost\n", true, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(blocked.Path(), "");
}

// The folder lookup may log, which writes again on the same thread while the lock is held.
TEST_F(LogFileWriterTest, AWriteFromInsideAWriteFailsAtOnceInsteadOfDeadlocking) {
    LogFileWriter* self = nullptr;
    // Starts as true so that the later check for false proves the inner write ran and was refused.
    // The pointer is set after construction, so the lookup must not run before the first write.
    bool nested = true;
    std::string nestedError = "untouched";
    LogFileWriter w(
        [&] {
            nested = self->Write("nested\n", true, &nestedError);
            return dir.path();
        },
        [] { return Day(19000); });
    self = &w;
    ASSERT_TRUE(w.Write("outer\n"));
    EXPECT_FALSE(nested);
    // A re-entered write returns before it touches the caller's error text, unlike the other
    // failures.
    EXPECT_EQ(nestedError, "untouched");
    EXPECT_EQ(dir.Read(Name(19000)), "outer\n");
}

// Names split at both underscores and dots, and 0 means no usable stamp. "game_1.log.bak" has four
// parts, and 99999999999 is refused because it exceeds the accepted integer range.
TEST(LogFileWriterNameTest, StampOfNameTakesTheMiddleOfExactlyThreeParts) {
    struct Case {
        const char* name;
        int64_t stamp;
    } cases[] = {
        {"game_1710104400.log", 1710104400},
        {"a.17.b", 17},
        {"x_+5.y", 5},
        {"game_ 42 .log", 42},
        {"game_x.log", 0},
        {"notes.txt", 0},
        {"game_1.log.bak", 0},
        {"game_99999999999.log", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LogFileWriter::StampOfName(c.name), c.stamp) << c.name;
    }
}

}  // namespace
}  // namespace qov::test
