/*
 * Checks the bridge that stands in for native platform calls: what it answers, how it fails, what
 * it records and how messages come back. A call's outcome comes from built-in defaults, from
 * answers or handlers set in code, or from JSON, and a set failure outranks a stored answer.
 * Messages and replies take a second path: they wait in the runtime's main-thread queue until Step
 * and then go to the receiver registered under their object name. Tests of delivery therefore need
 * a live Runtime and a step before they look.
 */
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/native/NativeBridge.h"
#include "engine/runtime/Runtime.h"
#include "tests/support/TempDir.h"

namespace engine {
namespace {

using ::testing::ElementsAre;

// With nothing set, a call gives its type's empty value: 0, "", false or no bytes. The two screen
// sizes are the exceptions here, with 1920 by 1080.
TEST(NativeBridgeTest, UnknownMethodsAnswerAsADesktopBuild) {
    NativeBridge bridge;
    EXPECT_EQ(bridge.CallInt("getAppMaxHeight"), 1080);
    EXPECT_EQ(bridge.CallInt("getAppMaxWidth"), 1920);
    EXPECT_EQ(bridge.CallInt("getAppMaxDepth"), 0);
    EXPECT_EQ(bridge.CallLong("getDiskFreeSize"), 0);
    EXPECT_EQ(bridge.CallString("getDeviceID"), "");
    EXPECT_FALSE(bridge.CallBool("isPad"));
    EXPECT_TRUE(bridge.CallBytes("getScreenShot").empty());
}

// One stored answer and what it must read as through the int, string and bool calls.
struct ConversionCase {
    const char* name;
    NativeValue answer;
    int32_t asInt;
    std::string asString;
    bool asBool;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.name;
}

class NativeBridgeConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(NativeBridgeConversionTest, AnswersConvertToTheDeclaredResultType) {
    NativeBridge bridge;
    bridge.SetAnswer("m", GetParam().answer);
    EXPECT_EQ(bridge.CallInt("m"), GetParam().asInt);
    EXPECT_EQ(bridge.CallString("m"), GetParam().asString);
    EXPECT_EQ(bridge.CallBool("m"), GetParam().asBool);
}

// Numbers too large for an int clamp and do not wrap: 1 << 40 gives the int maximum, where plain
// truncation would give 0. Text that is no number reads as 0 and false, though it isn't empty. NaN
// is uneven: 0 as an int, "null" as text, yet true as a bool.
INSTANTIATE_TEST_SUITE_P(
    Cases, NativeBridgeConversionTest,
    ::testing::Values(ConversionCase{"Int", NativeValue(int32_t{900}), 900, "900", true},
                      ConversionCase{"NumericString", NativeValue(std::string("1")), 1, "1", true},
                      ConversionCase{"Text", NativeValue(std::string("abc")), 0, "abc", false},
                      ConversionCase{"True", NativeValue(true), 1, "true", true},
                      ConversionCase{"HugeDoubleClamps", NativeValue(1e300),
                                     std::numeric_limits<int32_t>::max(), "1e+300", true},
                      ConversionCase{"NaNIsZero", NativeValue(std::nan("")), 0, "null", true},
                      ConversionCase{"LongClamps", NativeValue(int64_t{1} << 40),
                                     std::numeric_limits<int32_t>::max(), "1099511627776", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NativeBridgeTest, KeyedAnswerWinsForTheGenericEntryPoints) {
    NativeBridge bridge;
    bridge.SetAnswer("getSdkResult", std::string("plain"));
    // The key is compared with the call's first argument. "other" matches no key and so falls back
    // to the plain answer.
    bridge.SetAnswer("getSdkResult", "isGooglePlayGamesOnPC", std::string("1"));
    EXPECT_EQ(
        bridge.CallString("getSdkResult", {std::string("isGooglePlayGamesOnPC"), std::string("")}),
        "1");
    EXPECT_EQ(bridge.CallString("getSdkResult", {std::string("other"), std::string("")}), "plain");
}

TEST(NativeBridgeTest, HandlerSeesTheArguments) {
    NativeBridge bridge;
    bridge.SetHandler("add", [](const NativeArgs& args) -> NativeValue {
        // std::get throws unless the argument holds exactly an int32_t, so the call below spells
        // out the type of both numbers.
        return std::get<int32_t>(args.at(0)) + std::get<int32_t>(args.at(1));
    });
    EXPECT_EQ(bridge.CallInt("add", {int32_t{2}, int32_t{3}}), 5);
}

TEST(NativeBridgeTest, JsonAnswersLoadOrAreRejectedWhole) {
    NativeBridge bridge;
    // A nested object turns into keyed answers, so "isGooglePlayGamesOnPC" is matched as the first
    // argument of getSdkResult.
    ASSERT_TRUE(bridge.LoadAnswersJson(
        R"({"getAppMaxHeight": 900, "getLang": "pt_br", "isPad": true,
            "getSdkResult": {"isGooglePlayGamesOnPC": "1"}})"));
    EXPECT_EQ(bridge.CallInt("getAppMaxHeight"), 900);
    EXPECT_EQ(bridge.CallString("getLang"), "pt_br");
    EXPECT_TRUE(bridge.CallBool("isPad"));
    EXPECT_EQ(bridge.CallString("getSdkResult", {std::string("isGooglePlayGamesOnPC")}), "1");

    for (const char* bad : {"[1,2]", "{\"a\": [1]}", "not json", "{\"a\": {\"b\": {}}}"}) {
        EXPECT_FALSE(bridge.LoadAnswersJson(bad)) << bad;
    }
    // The valid height stands before the bad entry, so a loader that applied entries as it read
    // them would leave 1 here. The height stays 900 from the first load.
    EXPECT_FALSE(bridge.LoadAnswersJson(R"({"getAppMaxHeight": 1, "bad": [1]})"));
    EXPECT_EQ(bridge.CallInt("getAppMaxHeight"), 900);
}

TEST(NativeBridgeTest, AnswersFileMissingIsRefused) {
    NativeBridge bridge;
    qov::test::TempDir dir;
    EXPECT_FALSE(bridge.LoadAnswersFile(dir.At("missing.json")));
    std::string path = dir.Write("native.json", R"({"getAppMaxWidth": 1280})");
    EXPECT_TRUE(bridge.LoadAnswersFile(path));
    EXPECT_EQ(bridge.CallInt("getAppMaxWidth"), 1280);
}

// Typed calls are recorded like plain ones, in call order. Switching recording off keeps the list,
// and ClearRecordedCalls empties it.
TEST(NativeBridgeTest, RecordsCallsOnlyWhileRecording) {
    NativeBridge bridge;
    bridge.Call("before");
    bridge.SetRecording(true);
    bridge.Call("tpBind", {std::string("fb")});
    bridge.CallInt("getAppMaxHeight");
    bridge.SetRecording(false);
    bridge.Call("after");
    EXPECT_THAT(bridge.RecordedMethods(), ElementsAre("tpBind", "getAppMaxHeight"));
    bridge.ClearRecordedCalls();
    EXPECT_TRUE(bridge.RecordedCalls().empty());
}

TEST(NativeBridgeTest, CallLineEscapesTextArguments) {
    // The quote and the newline are escaped, so a call always fits on one line. This form doesn't
    // mark number widths: the int64_t 9 prints as a bare 9.
    EXPECT_EQ(NativeBridge::FormatCall("setPlayerInfo",
                                       {std::string("a\"b\nc"), int32_t{7}, int64_t{9}, true, 1.5}),
              "setPlayerInfo(\"a\\\"b\\nc\", 7, 9, true, 1.5)");
    EXPECT_EQ(NativeBridge::FormatCall("quitGame", {}), "quitGame()");
}

TEST(NativeBridgeTest, ConsoleModePrintsOneLinePerCall) {
    NativeBridge bridge;
    bridge.SetConsoleEcho(true);
    ::testing::internal::CaptureStdout();
    bridge.Call("getLang");
    bridge.Call("setLanguage", {std::string("en")});
    // Ends the capture before the assertion, so that a failure message reaches the real output.
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "native: getLang()\nnative: setLanguage(\"en\")\n");
}

TEST(NativeBridgeTest, MessagesReachTheirReceiverThroughTheMainThreadQueue) {
    Runtime runtime;
    NativeBridge bridge;
    std::vector<std::string> got;
    bridge.SetReceiver("QOVSDK", [&](const std::string& method, const std::string& message) {
        got.push_back(method + ":" + message);
    });
    // True means queued, not delivered: the message to "Nobody" is accepted as well and then
    // reaches no receiver. `got` stays empty until the step, which shows that SendMessage never
    // calls the receiver directly.
    EXPECT_TRUE(bridge.SendMessage("QOVSDK", "BeCallFunc", "{\"opCode\":1}"));
    EXPECT_TRUE(bridge.SendMessage("Nobody", "BeCallFunc", "x"));
    EXPECT_TRUE(got.empty());
    runtime.Step(0.02f);
    EXPECT_THAT(got, ElementsAre("BeCallFunc:{\"opCode\":1}"));
}

// The failure hides the stored answer without erasing it, so "id" comes back once the failure is
// cleared.
TEST(NativeBridgeTest, AFailingMethodFailsEveryCallUntilCleared) {
    NativeBridge bridge;
    bridge.SetRecording(true);
    bridge.SetAnswer("getDeviceID", std::string("id"));
    bridge.SetFailure("getDeviceID", "NoSuchMethodError");
    NativeOutcome out = bridge.TryCall("getDeviceID");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "NoSuchMethodError");
    // The plain forms give the default and say so once.
    EXPECT_EQ(bridge.CallString("getDeviceID"), "");
    // Failed calls are recorded too: one from TryCall and one from CallString.
    EXPECT_THAT(bridge.RecordedMethods(), ElementsAre("getDeviceID", "getDeviceID"));
    EXPECT_TRUE(bridge.TryCall("other").ok);
    bridge.ClearFailure("getDeviceID");
    EXPECT_EQ(bridge.CallString("getDeviceID"), "id");
}

// The suffixes tell apart values that would otherwise print the same: 7 and 7L, 0.1f and 0.1d. An
// empty NativeValue prints as null.
TEST(NativeBridgeTest, TypedCallLineTellsTheBoxedWidthsApart) {
    EXPECT_EQ(NativeBridge::FormatTypedCall(
                  "m", {int32_t{7}, int64_t{7}, 0.1f, 0.1, true, std::string("s"), NativeValue{}}),
              "m(7, 7L, 0.1f, 0.1d, true, \"s\", null)");
}

TEST(NativeBridgeTest, RepliesFollowTheirCallThroughTheMainThreadQueue) {
    Runtime runtime;
    NativeBridge bridge;
    std::vector<std::string> got;
    bridge.SetReceiver("QOVSDK", [&](const std::string& method, const std::string& message) {
        got.push_back(method + ":" + message);
    });
    // Names starting with "@" are sections, not methods. A reply with "firstArg" is sent just for
    // calls whose first argument equals it, and one without it answers whatever the arguments. A
    // message given as an object is delivered as compact JSON text, while a string goes out
    // unchanged.
    ASSERT_TRUE(bridge.LoadAnswersJson(R"({
        "getPingRes2": "",
        "@replies": {
            "getPingRes2": [{"object": "QOVSDK", "method": "BeCallFunc2",
                             "message": {"opCode": 20, "res": "ok"}}],
            "callSdk": [{"object": "QOVSDK", "method": "BeCallFunc", "message": "gpg",
                         "firstArg": "gpgLogin"}]
        },
        "@fail": {"tpBind": "no tpBind"}
    })"));
    bridge.Call("getPingRes2", {std::string("host"), true});
    // "other" doesn't match "gpgLogin", so this call posts nothing. That leaves two replies from
    // three calls, delivered in call order.
    bridge.Call("callSdk", {std::string("other"), std::string("")});
    bridge.Call("callSdk", {std::string("gpgLogin"), std::string("")});
    EXPECT_FALSE(bridge.TryCall("tpBind").ok);
    EXPECT_TRUE(got.empty());
    runtime.Step(0.02f);
    EXPECT_THAT(got, ElementsAre("BeCallFunc2:{\"opCode\":20,\"res\":\"ok\"}", "BeCallFunc:gpg"));
}

TEST(NativeBridgeTest, AFailedCallPostsNoReply) {
    Runtime runtime;
    NativeBridge bridge;
    int delivered = 0;
    bridge.SetReceiver("QOVSDK", [&](const std::string&, const std::string&) { ++delivered; });
    // The nullopt sets no first-argument condition, so the failure alone holds this reply back.
    bridge.AddReply("getPingRes2", {"QOVSDK", "BeCallFunc2", "{}", std::nullopt});
    bridge.SetFailure("getPingRes2");
    bridge.Call("getPingRes2");
    runtime.Step(0.02f);
    EXPECT_EQ(delivered, 0);
}

// `json` is a fragment, not a whole document: the test puts it after a valid "getLang" entry and
// closes the brace.
struct BadSectionCase {
    const char* name;
    const char* json;
};

void PrintTo(const BadSectionCase& c, std::ostream* os) {
    *os << c.name;
}

class NativeBridgeBadSectionTest : public ::testing::TestWithParam<BadSectionCase> {};

TEST_P(NativeBridgeBadSectionTest, RefusesTheWholeFile) {
    NativeBridge bridge;
    bridge.SetRecording(true);
    EXPECT_FALSE(
        bridge.LoadAnswersJson(std::string(R"({"getLang": "xx", )") + GetParam().json + "}"));
    // Nothing of a refused file applies.
    EXPECT_EQ(bridge.CallString("getLang"), "");
    // Matters most for the last case, where a valid "@fail" precedes a broken "@replies": tpBind
    // must not be left failing.
    EXPECT_TRUE(bridge.TryCall("tpBind").ok);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NativeBridgeBadSectionTest,
    ::testing::Values(
        BadSectionCase{"FailNotAnObject", R"("@fail": ["tpBind"])"},
        BadSectionCase{"FailReasonNotText", R"("@fail": {"tpBind": 1})"},
        BadSectionCase{"RepliesNotAnArray", R"("@replies": {"m": {"object": "a"}})"},
        BadSectionCase{"ReplyWithoutObject",
                       R"("@replies": {"m": [{"method": "B", "message": ""}]})"},
        BadSectionCase{"ReplyMessageANumber",
                       R"("@replies": {"m": [{"object": "a", "method": "B", "message": 3}]})"},
        BadSectionCase{"ReplyFirstArgANumber",
                       R"("@replies": {"m": [{"object": "a", "method": "B", "message": "",
                                              "firstArg": 2}]})"},
        BadSectionCase{"TpBindFailsAfterABadSection",
                       R"("@fail": {"tpBind": "x"}, "@replies": {"m": 1})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NativeBridgeTest, MessageQueuedForABridgeThatIsGoneIsDropped) {
    Runtime runtime;
    int delivered = 0;
    {
        // The inner scope destroys the bridge while its message is still queued, and the runtime
        // outlives both. The step must then skip the message and not call into the dead bridge.
        NativeBridge bridge;
        bridge.SetReceiver("QOVSDK", [&](const std::string&, const std::string&) { ++delivered; });
        bridge.SendMessage("QOVSDK", "BeCallFunc", "x");
    }
    runtime.Step(0.02f);
    EXPECT_EQ(delivered, 0);
}

TEST(NativeBridgeTest, MessageWithoutARuntimeIsRefused) {
    NativeBridge bridge;
    // With no Runtime alive there is no queue to post to, so the send reports false.
    EXPECT_FALSE(bridge.SendMessage("QOVSDK", "BeCallFunc", "x"));
}

}  // namespace
}  // namespace engine
