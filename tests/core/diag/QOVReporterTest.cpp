#include <string>
#include <vector>

#include <lua.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/base/QOVLog.h"
#include "core/diag/QOVReporter.h"
#include "engine/assets/BundleErrors.h"
#include "engine/lua/LuaState.h"
#include "script/LuaManager.h"
#include "tests/support/LuaHostFixture.h"

namespace qov::test {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

constexpr const char* kRecordingHandler =
    "reports = {}\n"
    "function __G__TRACKBACK_ERROR__(prefix, message, stack)\n"
    "  reports[#reports + 1] = prefix .. '|' .. message .. '|' .. stack\n"
    "end\n"
    "function report(i) return reports[i] or '<none>' end";

class QOVReporterTest : public LuaHostFixture {
protected:
    std::vector<std::string> Fallbacks() const { return LogsStartingWith("[QOVReporter] "); }
    int ReportCount() {
        engine::LuaValueResult<int> r =
            state()->Call<int>(state()->GetFunction("reportCount", false));
        return r.value;
    }
    std::string Report(int i) {
        return state()->Call<std::string>(state()->GetFunction("report"), i).value;
    }
    void UseRecordingHandler() {
        ASSERT_TRUE(Run(kRecordingHandler));
        ASSERT_TRUE(Run("function reportCount() return #reports end"));
    }
};

TEST_F(QOVReporterTest, FrameworkErrorWithoutAStateFallsBackToOneWarning) {
    // No host start yet, then no host at all.
    QOVReporter::ERROR("boom", "stack traceback:\nat x");
    engine::Object::DestroyImmediate(host_);
    host_ = nullptr;
    QOVReporter::ERROR("again", "");
    EXPECT_THAT(Fallbacks(),
                ElementsAre("[QOVReporter] QOV ERROR: boom\nstack traceback:\nat x\n"
                            "Lua state is unavailable.",
                            "[QOVReporter] QOV ERROR: again\n\nLua state is unavailable."));
    EXPECT_EQ(QOVLog::PendingErrorCount(), 0u);
}

TEST_F(QOVReporterTest, MissingHandlerFallsBack) {
    StartLua();
    ASSERT_TRUE(Run("__G__TRACKBACK_ERROR__ = nil"));
    QOVReporter::ERROR("boom", "st");
    EXPECT_THAT(
        Fallbacks(),
        ElementsAre("[QOVReporter] QOV ERROR: boom\nst\nLua error handler is unavailable."));
}

TEST_F(QOVReporterTest, HandlerGetsPrefixMessageAndStackForBothKinds) {
    StartLua();
    UseRecordingHandler();
    QOVReporter::ERROR("framework broke", "stack traceback:\nhere");
    engine::LuaResult r = Run("error('script broke')");
    EXPECT_EQ(r.status, engine::LuaStatus::Failed);
    ASSERT_EQ(ReportCount(), 2);
    EXPECT_EQ(Report(1), "QOV ERROR: |framework broke|stack traceback:\nhere");
    EXPECT_THAT(Report(2), StartsWith("LUA ERROR: |"));
    EXPECT_THAT(Report(2), HasSubstr("script broke"));
    EXPECT_THAT(Report(2), HasSubstr("stack traceback"));
    EXPECT_TRUE(host_->luaCallHasError);
    EXPECT_TRUE(host_->luaCallTranslateHasError);
    EXPECT_THAT(Fallbacks(), IsEmpty());
    EXPECT_STRNE(QOVReporter::kFrameworkErrorPrefix, QOVReporter::kLuaErrorPrefix);
}

TEST_F(QOVReporterTest, FilteredFrameworkErrorsAreDropped) {
    StartLua();
    UseRecordingHandler();
    const std::vector<std::string> dropped = {
        "eglCreateWindowSurface failed: EGL_BAD_NATIVE_WINDOW",
        std::string(engine::kBundleAlreadyLoadedError),
        "open ui/main.bytes: " + std::string(engine::kBundleAlreadyLoadedFragment) + " (ui)",
    };
    for (const std::string& msg : dropped) {
        QOVReporter::ERROR(msg, "st");
    }
    EXPECT_EQ(ReportCount(), 0);
    QOVReporter::ERROR("", "");  // an empty message passes both filters
    QOVReporter::ERROR("EGL_BAD_DISPLAY", "");
    EXPECT_EQ(ReportCount(), 2);
    EXPECT_THAT(Fallbacks(), IsEmpty());
}

TEST_F(QOVReporterTest, FailingHandlerWarnsTwiceAndNothingIsQueued) {
    StartLua();
    ASSERT_TRUE(Run("function __G__TRACKBACK_ERROR__() error('handler broke') end"));
    QOVReporter::ERROR("boom", "st");
    std::vector<std::string> warnings = Fallbacks();
    ASSERT_THAT(warnings, SizeIs(2));
    // The handler's own error meets the guard first...
    EXPECT_THAT(warnings[0], StartsWith("[QOVReporter] LUA ERROR: "));
    EXPECT_THAT(warnings[0], HasSubstr("handler broke"));
    EXPECT_THAT(warnings[0], EndsWith("Nested Lua error while reporting."));
    // ...then the report that failed says why.
    EXPECT_THAT(warnings[1], StartsWith("[QOVReporter] QOV ERROR: boom\nst\n"
                                        "Lua error handler failed:\n"));
    EXPECT_THAT(warnings[1], HasSubstr("handler broke"));
    EXPECT_EQ(QOVLog::PendingErrorCount(), 0u);
    EXPECT_FALSE(QOVReporter::IsReportingError());
}

// Bound functions the test handler calls while a report is running.
bool g_nestedRaised = false;
int ReportScriptErrorInside(lua_State*) {
    g_nestedRaised = QOVReporter::ERROR(engine::LuaError{"inner script error", "tb"});
    return 0;
}
int ReportFrameworkErrorInside(lua_State*) {
    QOVReporter::ERROR("inner framework error", "st2");
    return 0;
}

TEST_F(QOVReporterTest, ReportingFromInsideAReportIsGuarded) {
    StartLua();
    lua_register(L(), "reportScriptError", &ReportScriptErrorInside);
    lua_register(L(), "reportFrameworkError", &ReportFrameworkErrorInside);
    ASSERT_TRUE(
        Run("handled = 0\n"
            "function __G__TRACKBACK_ERROR__()\n"
            "  handled = handled + 1\n"
            "  reportScriptError()\n"
            "  reportFrameworkError()\n"
            "end"));
    g_nestedRaised = false;
    QOVReporter::ERROR("outer", "st");
    EXPECT_EQ(Number("handled"), 1);
    EXPECT_TRUE(g_nestedRaised);
    EXPECT_THAT(Fallbacks(), ElementsAre("[QOVReporter] LUA ERROR: inner script error\ntb\n"
                                         "Nested Lua error while reporting.",
                                         "[QOVReporter] QOV ERROR: inner framework error\nst2\n"
                                         "Error reporting re-entered."));
    EXPECT_FALSE(QOVReporter::IsReportingError());
}

TEST_F(QOVReporterTest, ThrowErrorOnceRaisesOneReportedError) {
    StartLua();
    UseRecordingHandler();
    QOVReporter::ThrowErrorOnce = true;
    engine::LuaResult first = Run("error('first')");
    EXPECT_EQ(first.status, engine::LuaStatus::Raised);
    EXPECT_THAT(first.error.message, HasSubstr("first"));
    EXPECT_FALSE(QOVReporter::ThrowErrorOnce);
    engine::LuaResult second = Run("error('second')");
    EXPECT_EQ(second.status, engine::LuaStatus::Failed);
    ASSERT_EQ(ReportCount(), 2);
    EXPECT_THAT(Report(1), HasSubstr("first"));
    EXPECT_THAT(Report(2), HasSubstr("second"));
}

TEST_F(QOVReporterTest, PendingErrorFlushReachesTheHandler) {
    StartLua();
    UseRecordingHandler();
    engine::Logger::LogError("engine failure", "Engine.Thing");
    QOVLog::FlushPendingErrors();
    ASSERT_EQ(ReportCount(), 1);
    EXPECT_THAT(Report(1), StartsWith("QOV ERROR: |"));
    EXPECT_THAT(Report(1), HasSubstr("engine failure"));
    EXPECT_THAT(Report(1), HasSubstr("stack traceback:\nEngine.Thing"));
}

// A framework error line reaches the scripts naming its file from the repository root and
// the method by its short name.
TEST_F(QOVReporterTest, FrameworkErrorsNameTheirPlaceShortly) {
    StartLua();
    UseRecordingHandler();
    const int line = __LINE__ + 1;
    QOVLog::Error("Tag", "framework failure");
    QOVLog::FlushPendingErrors();
    ASSERT_EQ(ReportCount(), 1);
    EXPECT_THAT(Report(1), HasSubstr("[ERROR]framework failure\n\ntests/core/diag/"
                                     "QOVReporterTest.cpp:" +
                                     std::to_string(line) + "\tTestBody|"));
    EXPECT_THAT(Report(1), Not(HasSubstr(QOV_SOURCE_DIR)));
}

}  // namespace
}  // namespace qov::test
