/*
 * Runs the notification API from Lua scripts and checks which typed calls arrive at a recording
 * plugin. The fixture adds a QOVNotification component, starts Lua, collects script errors in a
 * Lua table and turns recording on; a test then runs a script or calls the component and compares
 * the formatted record. The ids to cancel live in one preference string, joined with bars, which
 * cleaning, resuming and resetting read and empty.
 */
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/app/Prefs.h"
#include "engine/native/NotificationPlugin.h"
#include "engine/object/SceneObject.h"
#include "platform/LocalNotification.h"
#include "platform/QOVNotification.h"
#include "tests/support/LuaHostFixture.h"

namespace qov::test {
namespace {

using ::testing::ElementsAre;

class NotificationFixture : public LuaHostFixture {
protected:
    // The component is in place before Lua starts, so scripts can reach it as
    // QOVNotification.Instance. Recording comes last, so calls made during startup are not part of
    // what a test compares.
    void SetUp() override {
        LuaHostFixture::SetUp();
        notification_ = engine::SceneObject::Create("QOVSDK")->AddComponent<QOVNotification>();
        StartLua();
        // An operation that fails reports to __G__TRACKBACK_ERROR__ while Run still returns true,
        // so the messages are stored for later checks. Mode is global because the case scripts
        // name it directly.
        ASSERT_TRUE(Run(R"(
            errors = {}
            function __G__TRACKBACK_ERROR__(prefix, message) errors[#errors + 1] = message end
            Mode = LocalNotification.NotificationExecuteMode
        )"));
        plugin().SetRecording(true);
    }

    static engine::NativeBridge& plugin() { return engine::NotificationPlugin::Default(); }
    // The text keeps the argument types: 60000L is a 64-bit value, 7 a 32-bit one. Reading does
    // not clear the record, so a later call in the same test returns the earlier entries again,
    // followed by the new ones.
    static std::vector<std::string> Calls() {
        std::vector<std::string> out;
        for (const auto& c : plugin().RecordedCalls()) {
            out.push_back(engine::NativeBridge::FormatTypedCall(c.method, c.args));
        }
        return out;
    }

    QOVNotification* notification_ = nullptr;
};

struct PluginCase {
    // Becomes the end of the test's name, so it must be unique in the list and made of letters,
    // digits and underscores.
    const char* name;
    const char* lua;
    const char* call;
};

// GoogleTest finds this overload by argument-dependent lookup; without it a failed case would be
// printed as the raw bytes of the struct.
void PrintTo(const PluginCase& c, std::ostream* os) {
    *os << c.name;
}

class LocalNotificationCallTest : public NotificationFixture,
                                  public ::testing::WithParamInterface<PluginCase> {};

TEST_P(LocalNotificationCallTest, ReachesThePluginWithTypedArguments) {
    ASSERT_TRUE(Run(GetParam().lua));
    EXPECT_THAT(Calls(), ElementsAre(GetParam().call));
    EXPECT_TRUE(Run("assert(#errors == 0, errors[1])"));
}

// Delays go out in milliseconds, so 60 becomes 60000L. A colour is packed as red, green, blue
// without alpha: (1, 0.5, 0) gives 255, 128, 0, which is 0xFF8000 or 16744448, and the number
// 0xFF8000FF gives the same. 2^62 times 1000 does not fit in 64 bits and stops at the largest
// value. A NaN component counts as 0, which leaves 0x00FFFF or 65535. 0.003 * 255 is 0.765 and
// rounds to 1, so (2, -1, 0.003) becomes 0xFF0001.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalNotificationCallTest,
    ::testing::Values(
        PluginCase{"FloatColour",
                   "LocalNotification.SendNotification(7, 60, 't', 'm', 's', Color.New(1, 0.5, 0, "
                   "1), '{}', 'fp', 'snd', true, false, true, 'big', "
                   "Mode.ExactAndAllowWhileIdle)",
                   R"(SetNotification(7, 60000L, "t", "m", "m", "s", 1, 0, 1, "big", )"
                   R"("ic_stat_name", 16744448, 2, "{}", "fp", "snd"))"},
        PluginCase{"ByteColour",
                   "LocalNotification.SendNotification(7, 60, 't', 'm', 's', 0xFF8000FF, '{}', "
                   "'fp', 'snd', false, true, false, 'big', Mode.Inexact)",
                   R"(SetNotification(7, 60000L, "t", "m", "m", "s", 0, 1, 0, "big", )"
                   R"("ic_stat_name", 16744448, 0, "{}", "fp", "snd"))"},
        PluginCase{"ShortFormIsLoudAndExact",
                   "LocalNotification.SendNotification(7, 60, 't', 'm', 's', Color.New(0, 0, 1, "
                   "1), '{}', 'fp', 'snd', 'big')",
                   R"(SetNotification(7, 60000L, "t", "m", "m", "s", 1, 1, 1, "big", )"
                   R"("ic_stat_name", 255, 1, "{}", "fp", "snd"))"},
        PluginCase{"Repeating",
                   "LocalNotification.SendRepeatingNotification(7, 60, 3600, 't', 'm', 's', "
                   "Color.New(0, 1, 0, 1), '{}', 'fp', 'snd', true, true, false, 'big')",
                   R"(SetRepeatingNotification(7, 60000L, "t", "m", "m", "s", 3600000L, 1, 1, 0, )"
                   R"("big", "ic_stat_name", 65280, "{}", "fp", "snd"))"},
        PluginCase{"RepeatingShortForm",
                   "LocalNotification.SendRepeatingNotification(7, 60, 3600, 't', 'm', 's', "
                   "0x000001FF, '{}', 'fp', 'snd', 'big')",
                   R"(SetRepeatingNotification(7, 60000L, "t", "m", "m", "s", 3600000L, 1, 1, 1, )"
                   R"("big", "ic_stat_name", 1, "{}", "fp", "snd"))"},
        PluginCase{"CancelAll", "LocalNotification.CancelAllNotifications()", "CancelAll()"},
        PluginCase{"DelaySaturates",
                   "LocalNotification.SendRepeatingNotification(1, 2^62, -2^62, 't', 'm', 's', 0, "
                   "'', '', '', 'b')",
                   R"(SetRepeatingNotification(1, 9223372036854775807L, "t", "m", "m", "s", )"
                   R"(-9223372036854775808L, 1, 1, 1, "b", "ic_stat_name", 0, "", "", ""))"},
        PluginCase{"NaNComponentCountsZero",
                   "LocalNotification.SendNotification(1, 0, 't', 'm', 's', Color.New(0/0, 1, 1, "
                   "1), '', '', '', 'b')",
                   R"(SetNotification(1, 0L, "t", "m", "m", "s", 1, 1, 1, "b", "ic_stat_name", )"
                   R"(65535, 1, "", "", ""))"},
        PluginCase{"ComponentsClampAndRoundToNearest",
                   "LocalNotification.SendNotification(1, 0, 't', 'm', 's', Color.New(2, -1, "
                   "0.003, 1), '', '', '', 'b')",
                   R"(SetNotification(1, 0L, "t", "m", "m", "s", 1, 1, 1, "b", "ic_stat_name", )"
                   R"(16711681, 1, "", "", ""))"}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls the conversions directly, so no Lua host is needed. 0.5 scales to 127.5, halfway between
// 127 and 128, and goes to the even 128.
TEST(LocalNotificationColourTest, HalfwayRoundsToEven) {
    EXPECT_EQ(
        LocalNotification::PluginColor(LocalNotification::ToColor32({1.0f, 0.5f, 0.0f, 1.0f})),
        16744448);
    LocalNotification::Color32 c = LocalNotification::ToColor32({0.5f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(c.r, 128);  // 127.5
    EXPECT_EQ(LocalNotification::Millis(-3), -3000);
}

TEST_F(NotificationFixture, AFailingPluginCallIsAScriptError) {
    plugin().SetFailure("SetNotification", "ClassNotFound");
    ClearLogs();
    ASSERT_TRUE(
        Run("LocalNotification.SendNotification(1, 0, 't', 'm', 's', 0, '', '', '', 'b'); "
            "after = true"));
    // The error does not unwind the chunk, so the statement after the failed call still runs.
    EXPECT_TRUE(Bool("after"));
    EXPECT_TRUE(
        Run("assert(#errors == 1 and errors[1]:find('SetNotification failed: "
            "ClassNotFound', 1, true), errors[1])"));
    EXPECT_EQ(LogsContaining("plugin call SetNotification failed").size(), 1u);
}

TEST_F(NotificationFixture, CleaningCancelsTheIdsThatAreIntegersAfterEmptyingTheList) {
    std::vector<std::string> listAtCancel;
    // The handler runs inside the cancel call and notes what the preference holds at that moment.
    // It captures a local by reference, so it must not run after this test body ends.
    plugin().SetHandler("CancelNotification", [&](const engine::NativeArgs&) {
        listAtCancel.push_back(engine::Prefs::GetString(QOVNotification::kIdsKey, "?"));
        return engine::NativeValue{};
    });
    engine::Prefs::SetString(QOVNotification::kIdsKey, "12|x|34");
    notification_->CleanNotification();
    EXPECT_THAT(Calls(), ElementsAre("CancelNotification(12)", "CancelNotification(34)"));
    // Two empty strings show that the list was cleared before the first cancel, not after the
    // last.
    EXPECT_THAT(listAtCancel, ElementsAre("", ""));
    EXPECT_EQ(engine::Prefs::GetString(QOVNotification::kIdsKey, "?"), "");
}

struct IdListCase {
    const char* name;
    const char* list;
    std::vector<std::string> calls;
};

void PrintTo(const IdListCase& c, std::ostream* os) {
    *os << c.name;
}

class NotificationIdListTest : public NotificationFixture,
                               public ::testing::WithParamInterface<IdListCase> {};

TEST_P(NotificationIdListTest, CancelsEachIntegerPiece) {
    engine::Prefs::SetString(QOVNotification::kIdsKey, GetParam().list);
    notification_->CleanNotification();
    EXPECT_EQ(Calls(), GetParam().calls);
    EXPECT_EQ(engine::Prefs::GetString(QOVNotification::kIdsKey, "?"), "");
}

// A piece counts only if the whole of it is an integer in range: 7a is skipped although it starts
// with a digit, and 99999999999 because it is above the 32-bit maximum 2147483647. A skipped piece
// does not stop the ones after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotificationIdListTest,
    ::testing::Values(
        IdListCase{"Empty", "", {}}, IdListCase{"OnlyBars", "||", {}},
        IdListCase{"EmptyPieces", "|5||6|", {"CancelNotification(5)", "CancelNotification(6)"}},
        IdListCase{"Negative", "-3", {"CancelNotification(-3)"}},
        IdListCase{"OutOfRange", "99999999999|7", {"CancelNotification(7)"}},
        IdListCase{"TrailingText", "7a|8", {"CancelNotification(8)"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NotificationFixture, PauseCallsTheHookAndResumeThenCancels) {
    // The hook marks its call on the plugin's record, so the order shows.
    ASSERT_TRUE(Run(R"(
        seen = {}
        QOVNotification.Instance.onAppPause = function(paused)
            seen[#seen + 1] = tostring(paused)
            LocalNotification.CancelAllNotifications()
        end
    )"));
    engine::Prefs::SetString(QOVNotification::kIdsKey, "12");
    runtime().Pause(true);
    EXPECT_THAT(Calls(), ElementsAre("CancelAll()"));
    // Pausing leaves the list alone, since the ids are needed for the cancel on resume.
    EXPECT_EQ(engine::Prefs::GetString(QOVNotification::kIdsKey, ""), "12");
    runtime().Pause(false);
    // The first CancelAll is left over from the pause; the second comes from the hook on resume,
    // and the cancel of 12 follows it.
    EXPECT_THAT(Calls(), ElementsAre("CancelAll()", "CancelAll()", "CancelNotification(12)"));
    EXPECT_TRUE(Run("assert(seen[1] == 'true' and seen[2] == 'false' and #seen == 2)"));
}

TEST_F(NotificationFixture, ResetCleansAndDropsTheHooks) {
    ASSERT_TRUE(Run(R"(
        calls = 0
        local n = QOVNotification.Instance
        n.onAppPause = function() calls = calls + 1 end
        n.onAppFocus = function() end
    )"));
    engine::Prefs::SetString(QOVNotification::kIdsKey, "3");
    notification_->Reset();
    EXPECT_THAT(Calls(), ElementsAre("CancelNotification(3)"));
    runtime().Pause(true);
    EXPECT_EQ(Number("calls"), 0);
    EXPECT_TRUE(Run("assert(QOVNotification.Instance.onAppFocus == nil)"));
}

TEST_F(NotificationFixture, AFailedCancelIsNotRepeated) {
    plugin().SetFailure("CancelNotification");
    engine::Prefs::SetString(QOVNotification::kIdsKey, "1|2");
    notification_->CleanNotification();
    notification_->CleanNotification();
    // The second id is tried although the first cancel fails, and the second clean adds nothing
    // because the list is already empty.
    EXPECT_THAT(Calls(), ElementsAre("CancelNotification(1)", "CancelNotification(2)"));
}

}  // namespace
}  // namespace qov::test
