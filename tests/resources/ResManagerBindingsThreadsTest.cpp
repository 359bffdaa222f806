/*
 * Runs Lua snippets against the ResManager and ResCache bindings and checks what a script gets
 * back. A snippet stores return values and callback arguments in globals, which are then compared
 * as text, while errors are looked for in the log.
 */
#include <gtest/gtest.h>

#include <string>

#include "resources/ResModule.h"
#include "tests/resources/DownloaderFixture.h"

namespace qov {
namespace {

class ResManagerBindingsThreadsTest : public test::DownloaderFixture {};

// Status 2 is a failed download. The values are checked without running a frame, so both callbacks
// must have been called inside the request: one has no address, the other a target that climbs out
// of its folder.
TEST_F(ResManagerBindingsThreadsTest, ScriptsCheckPresenceAndHearFailedDownloads) {
    ASSERT_TRUE(Run(R"(
        emptyLocal = ResManager.IsLocalAsset("")
        indexLocal = ResManager.IsLocalAsset(99)
        ResManager.DownloadString("", function(s, t) status = s; text = t end, nil, "", 0)
        ResManager.DownloadFile("http://127.0.0.1:1/x", "", "", "../up.txt",
                                function(s) fileStatus = s end, nil, "", 0)
    )"));
    EXPECT_TRUE(GlobalIs("emptyLocal", "false"));
    EXPECT_TRUE(GlobalIs("indexLocal", "false"));
    EXPECT_TRUE(GlobalIs("status", "2"));
    EXPECT_TRUE(GlobalIs("text", ""));
    EXPECT_TRUE(GlobalIs("fileStatus", "2"));
}

// Two paths with one type must reach the script as a Lua error that carries the text of the C++
// exception. The log is cleared before the matching lists are tried, or the first error would be
// found again.
TEST_F(ResManagerBindingsThreadsTest, UnequalReleaseListsAreAScriptError) {
    Run(R"(
        ResCache.ReleaseAssets({"UI/a.png", "UI/b.png"}, {"Engine.Texture2D"})
    )");
    const std::vector<std::string> errors = LogsStartingWith("LUA ERROR: ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("C++ exception in 'ResCache.ReleaseAssets': ReleaseAssets: 1 types "
                             "for 2 paths"),
              std::string::npos);
    ClearLogs();
    ASSERT_TRUE(Run(R"(ResCache.ReleaseAssets({"UI/a.png"}, {"Engine.Texture2D"}); fine = true)"));
    EXPECT_TRUE(GlobalIs("fine", "true"));
    EXPECT_TRUE(LogsContaining("LUA ERROR").empty());
}

TEST_F(ResManagerBindingsThreadsTest, ScriptCallbacksHearNoticesAndGroups) {
    ASSERT_TRUE(Run(R"(
        notices = 0
        ResManager.SetLowMemoryCallback(function() notices = notices + 1 end)
        ResCache.DownloadABs("g", {}, function(s) groupStatus = s end,
                             function(p, d) progress = p; got = d end, 0)
        ok, worker, port = pcall(ResCache.GetThreadPoolMinNum)
        refused = ResCache.SetThreadPoolMinNum(0, 0)
    )"));
    // The group "g" has nothing to fetch, so its progress callback gets 0 and 0 within the call,
    // while its final status follows after two more frames.
    module_->OnLowMemory();
    EXPECT_TRUE(GlobalIs("notices", "1"));
    EXPECT_TRUE(GlobalIs("progress", "0"));
    EXPECT_TRUE(GlobalIs("got", "0"));
    Step(2);
    EXPECT_TRUE(GlobalIs("groupStatus", "1"));
    EXPECT_TRUE(GlobalIs("ok", "true"));
    EXPECT_NE(Global("worker"), "<nil>");
    EXPECT_TRUE(GlobalIs("refused", "false"));
    // The soft reset forgets the callback of the state it is about to dispose.
    ResModule::Reset();
    module_->OnLowMemory();
    EXPECT_TRUE(GlobalIs("notices", "1"));
    // The flag is static and would carry over into later tests.
    AbstractLoader::IsLowMemory = false;
}

}  // namespace
}  // namespace qov
