// What scripts can do to the data folder through the file layer, run in the real host: bad
// names, and a process killed while it writes.
#include <poll.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/app/AtomicFile.h"
#include "tests/support/PackageBuilder.h"
#include "tests/support/QovProcess.h"
#include "tests/support/TempDir.h"

namespace qov::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// A name with a NUL byte once reached the system as the name before it: "..\0" deleted the
// data folder's parent with everything beside it.
TEST(FileSafetyTest, ScriptCannotDeleteBesideTheDataFolder) {
    TempDir package{"qov-package"};
    TempDir outer{"qov-outer"};
    outer.Write("canary.txt", "still here");
    outer.Write("data/keep.txt", "kept");
    PackageBuilder(package).Minimal().MainLua(R"(
        function main()
            print("delete parent: " .. tostring(FileUtils.DeleteFileDirectory("..\0")))
            print("delete root: " .. tostring(FileUtils.DeleteFileDirectory("")))
            print("list parent: " .. FileUtils.ListFiles("..\0"))
            print("write cut: " .. tostring(FileUtils.WriteFile("keep.txt\0.x", "gone")))
        end)");
    ProcessResult r =
        RunQov({"run", "--package", package.path(), "--data", outer.At("data"), "--frames", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("delete parent: false"));
    EXPECT_THAT(r.out, HasSubstr("delete root: false"));
    EXPECT_THAT(r.out, HasSubstr("list parent: []"));
    EXPECT_THAT(r.out, HasSubstr("write cut: false"));
    EXPECT_THAT(r.out, HasSubstr("the name holds a NUL byte"));
    EXPECT_EQ(outer.Read("canary.txt"), "still here");
    EXPECT_EQ(outer.Read("data/keep.txt"), "kept");
}

// Each frame rewrites three targets (a data subfolder, the data folder, the resource
// folder) with content that names its frame, so a torn file shows.
constexpr int kContentSize = 200000;
constexpr const char* kWriter = R"(
    local size = 200000
    local function content(n)
        return "frame " .. n .. "\n" .. string.rep(string.char(65 + n % 26), size)
    end
    local function names(list)
        if not list then return "none" end
        local out = {}
        for i = 0, list.Length - 1 do out[#out + 1] = list[i] end
        return table.concat(out, ",")
    end
    function main()
        -- Before this run writes anything: leftovers of killed runs are still on disk.
        print("listed data: " .. FileUtils.ListFiles(""))
        print("listed sub: " .. FileUtils.ListFiles("kill"))
        print("listed res: " .. names(FileUtils.GetResTopFilePaths("")))
        print("listed all: " .. names(FileUtils.GetResFullFilePaths("")))
        local frame = 0
        FrameBeat:Add(function()
            frame = frame + 1
            FileUtils.WriteFile("kill/target.bin", content(frame))
            FileUtils.WriteFile("target.bin", content(frame))
            FileUtils.WriteRes("target.bytes", content(frame))
        end)
    end)";

// Whole content of some frame: its header, then exactly its letter, kContentSize times.
bool IsWholeContent(const std::string& text) {
    const size_t newline = text.find('\n');
    if (text.rfind("frame ", 0) != 0 || newline == std::string::npos) {
        return false;
    }
    int frame = 0;
    const std::string header = text.substr(6, newline - 6);
    const auto [end, ec] = std::from_chars(header.data(), header.data() + header.size(), frame);
    if (ec != std::errc() || end != header.data() + header.size()) {
        return false;
    }
    const std::string body = text.substr(newline + 1);
    return body == std::string(kContentSize, static_cast<char>('A' + frame % 26));
}

std::vector<std::string> TemporaryFilesIn(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        if (engine::AtomicFile::IsTemporaryName(e.path().filename().string())) {
            found.push_back(e.path().string());
        }
    }
    return found;
}

// The first line of a file, "" when it is missing.
std::string Header(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line);
    return line;
}

// Until the file's header differs from `before`: the writer has finished a write of its own.
bool WaitForNewContent(const std::string& path, const std::string& before) {
    for (int i = 0; i < 20000; ++i) {
        const std::string now = Header(path);
        if (!now.empty() && now != before) {
            return true;
        }
        poll(nullptr, 0, 1);
    }
    return false;
}

TEST(FileSafetyTest, KilledWritersLeaveOldOrNewContentAndNoListedTemporaryFiles) {
    TempDir package{"qov-package"};
    TempDir data{"qov-data"};
    PackageBuilder(package).Minimal().MainLua(kWriter);
    const std::string res = data.At("Bundles/Android");
    const std::vector<std::string> targets = {data.At("kill/target.bin"), data.At("target.bin"),
                                              res + "/target.bytes"};
    const std::vector<std::string> folders = {data.At("kill"), data.path(), res};
    const std::vector<std::string> args = {"run",       "--package", package.path(), "--data",
                                           data.path(), "--frames",  "1000000"};

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delayMs(0, 40);
    int roundsWithLeftovers = 0;
    // Twenty rounds, more (to a bound) until some kill has landed inside a write.
    const int kRounds = 20;
    const int kMaxRounds = 60;
    for (int round = 0; round < kMaxRounds && (round < kRounds || roundsWithLeftovers == 0);
         ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string before = Header(targets.back());
        QovChild child(args);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(WaitForNewContent(targets.back(), before)) << "the writer never wrote";
        poll(nullptr, 0, delayMs(random));
        child.Kill();
        for (const std::string& target : targets) {
            if (fs::exists(target)) {
                EXPECT_TRUE(IsWholeContent(data.Read(fs::relative(target, data.path())))) << target;
            }
        }
        size_t leftovers = 0;
        for (const std::string& folder : folders) {
            leftovers += TemporaryFilesIn(folder).size();
        }
        roundsWithLeftovers += leftovers > 0;
    }
    // About a third of the kills land inside a write (three flushed writes a frame); without
    // leftovers the clean-up below would show nothing.
    EXPECT_GT(roundsWithLeftovers, 0);
    RecordProperty("rounds_with_leftovers", roundsWithLeftovers);

    ProcessResult r =
        RunQov({"run", "--package", package.path(), "--data", data.path(), "--frames", "3"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const char* listing :
         {"listed data: [", "listed sub: [", "listed res: ", "listed all: "}) {
        const size_t at = r.out.find(listing);
        ASSERT_NE(at, std::string::npos) << listing << "\n" << r.out;
        EXPECT_THAT(r.out.substr(at, r.out.find('\n', at) - at), Not(HasSubstr(".tmp")));
    }
    for (const std::string& target : targets) {
        EXPECT_TRUE(IsWholeContent(data.Read(fs::relative(target, data.path())))) << target;
    }
    for (const std::string& folder : folders) {
        EXPECT_THAT(TemporaryFilesIn(folder), ::testing::IsEmpty()) << folder;
    }
}

}  // namespace
}  // namespace qov::test
