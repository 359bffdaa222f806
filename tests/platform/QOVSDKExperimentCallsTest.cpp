/*
 * Checks the exact text that QOVSDK calls hand to the native side. The fixture creates the
 * component and then turns on call recording in the shared NativeBridge. A test scripts the native
 * answers it needs, calls QOVSDK, and compares the return value, the log lines and the recorded
 * method and arguments. The later tests push awkward characters and an oversized list through the
 * same calls to check escaping and refusal.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/native/NativeBridge.h"
#include "engine/object/SceneObject.h"
#include "platform/QOVSDK.h"
#include "tests/support/RuntimeFixture.h"

namespace qov::test {
namespace {

class QOVSDKExperimentCallsTest : public RuntimeFixture {
protected:
    // Recording starts after AddComponent, so calls made while the component is created stay out
    // of the list and the tests can expect exact call counts.
    void SetUp() override {
        RuntimeFixture::SetUp();
        sdk_ = engine::SceneObject::Create("sdk")->AddComponent<QOVSDK>();
        engine::NativeBridge::Default().SetRecording(true);
    }
    // Formats the newest recorded call as source-like text, or returns an empty text when nothing
    // was recorded, since back() on an empty list is undefined.
    std::string LastCall() {
        auto calls = engine::NativeBridge::Default().RecordedCalls();
        return calls.empty()
                   ? ""
                   : engine::NativeBridge::FormatCall(calls.back().method, calls.back().args);
    }
    QOVSDK* sdk_ = nullptr;
};

TEST_F(QOVSDKExperimentCallsTest, DeviceGroupsTextCarriesTheGroupsAsAnEscapedArray) {
    engine::NativeBridge::Default().SetAnswer("getSdkResult", "devideGroups", std::string("B"));
    EXPECT_EQ(sdk_->GetDeviceGroups({40, 30}, "7jxua"), "B");
    // The value of "groups" is itself a string holding JSON, hence the backslashes. Letters follow
    // position: 40 gets A, 30 gets B. The ratios need not add up to 100.
    const std::string text =
        R"({"groups":"[{\"ratio\":40,\"group_key\":\"A\"},{\"ratio\":30,\"group_key\":\"B\"}]",)"
        R"("uniqueKey":"7jxua"})";
    ASSERT_EQ(LogsStartingWith("GetDeviceGroups: ").size(), 1u);
    EXPECT_EQ(LogsStartingWith("GetDeviceGroups: ")[0], "GetDeviceGroups: " + text);
    auto calls = engine::NativeBridge::Default().RecordedCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "getSdkResult");
    EXPECT_EQ(std::get<std::string>(calls[0].args[0]), "devideGroups");
    EXPECT_EQ(std::get<std::string>(calls[0].args[1]), text);
}

TEST_F(QOVSDKExperimentCallsTest, OneRatioIsOneGroupWithoutATrailingComma) {
    sdk_->GetDeviceGroups(std::vector<int>{100}, "k");
    EXPECT_EQ(
        LogsStartingWith("GetDeviceGroups: ")[0],
        R"(GetDeviceGroups: {"groups":"[{\"ratio\":100,\"group_key\":\"A\"}]","uniqueKey":"k"})");
}

// Members are separated by a comma and a space, with no space after the colon. Here the quote in
// a"b is the one character that needs escaping; BuiltTextsEscapeTheirValues covers the other
// members.
TEST_F(QOVSDKExperimentCallsTest, ExperimentLogQuotesOnlyTheEventValue) {
    sdk_->UploadTargetExperimentalLog("7jxua", "p", "participation", "a\"b", "C");
    auto calls = engine::NativeBridge::Default().RecordedCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "callSdk");
    EXPECT_EQ(std::get<std::string>(calls[0].args[0]), "uploadTargetExperimentalLog");
    EXPECT_EQ(std::get<std::string>(calls[0].args[1]),
              R"({"expID":"7jxua", "playerID":"p", "eventName":"participation", )"
              R"("eventValue":"a\"b", "trackingGroup":"C"})");
    EXPECT_EQ(QOVSDK::EscapeAndAddQuote(""), "\"\"");
}

TEST_F(QOVSDKExperimentCallsTest, FileLanguageIdAndFunnelReachTheNativeSide) {
    engine::NativeBridge& bridge = engine::NativeBridge::Default();
    bridge.SetAnswer("readSdcardFile", std::string("pt_br"));
    bridge.SetAnswer("getDeviceID", std::string("id-1"));
    bridge.SetAnswer("getLang", std::string("PT_BR"));
    EXPECT_EQ(QOVSDK::ReadSDCardFile("com.qov.test.lang"), "pt_br");
    // LastCall() sees just the newest call, so this check has to come before GetDeviceID().
    EXPECT_EQ(LastCall(), "readSdcardFile(\"com.qov.test.lang\")");
    EXPECT_EQ(sdk_->GetDeviceID(), "id-1");
    // The scripted PT_BR comes back in lower case.
    EXPECT_EQ(QOVSDK::GetDeviceLang(), "pt_br");
    sdk_->LogGameLoginEvent("QOVApp.Run", 1, "1.0.0");
    EXPECT_EQ(LastCall(), "logGameLoginEvent(\"QOVApp.Run\", 1, \"1.0.0\")");
}

// Texts that would break the built JSON: quotes, backslashes (a trailing one would eat the
// closing quote), control characters.
const std::string kHostile = "a\"b\\c\n\t\x01\\";

TEST_F(QOVSDKExperimentCallsTest, EscapeAndAddQuoteMakesAJsonString) {
    EXPECT_EQ(QOVSDK::EscapeAndAddQuote("a\"b"), R"("a\"b")");
    EXPECT_EQ(QOVSDK::EscapeAndAddQuote("end\\"), R"("end\\")");
    EXPECT_EQ(QOVSDK::EscapeAndAddQuote("\x1f\r"), R"("\u001f\r")");
    EXPECT_EQ(nlohmann::json::parse(QOVSDK::EscapeAndAddQuote(kHostile)), kHostile);
}

// Every built text keeps its members, their order and spacing, whatever the values hold.
TEST_F(QOVSDKExperimentCallsTest, BuiltTextsEscapeTheirValues) {
    // The order of these seven calls must match the rows of the members table below, because both
    // are read with the same index.
    sdk_->TpLoginNew(kHostile);
    sdk_->AddPlayerState(5, kHostile, kHostile);
    sdk_->GetExperimentalGroupsByDeviceId(kHostile);
    sdk_->GetExperimentalGroupsByUserId(kHostile);
    sdk_->GetExperimentalGroupsByPlayerId(kHostile, kHostile, kHostile, kHostile);
    sdk_->UploadTargetExperimentalLog(kHostile, kHostile, kHostile, kHostile, kHostile);
    sdk_->GetDeviceGroups({1}, kHostile);
    auto calls = engine::NativeBridge::Default().RecordedCalls();
    ASSERT_EQ(calls.size(), 7u);
    const std::vector<std::vector<std::string>> members = {
        {"tpCode"},
        {"timestamp", "state", "sceneName"},
        {"scene"},
        {"scene"},
        {"scene", "playerID", "createTime", "serverID"},
        {"expID", "playerID", "eventName", "eventValue", "trackingGroup"},
        {"groups", "uniqueKey"}};
    for (size_t i = 0; i < calls.size(); ++i) {
        const std::string& text = std::get<std::string>(calls[i].args[1]);
        // ordered_json keeps the members in text order, where plain json would sort them and hide
        // a wrong order. With exceptions off, bad text gives a discarded value, which fails the
        // is_object() check and prints the text.
        nlohmann::ordered_json j = nlohmann::ordered_json::parse(text, nullptr, false);
        ASSERT_TRUE(j.is_object()) << text;
        std::vector<std::string> keys;
        for (auto it = j.begin(); it != j.end(); ++it) {
            keys.push_back(it.key());
            // These two members do not hold kHostile: timestamp comes from the number 5, and
            // groups is the nested array text.
            if (it.key() != "timestamp" && it.key() != "groups") {
                EXPECT_EQ(it.value(), kHostile) << text;
            }
        }
        EXPECT_EQ(keys, members[i]) << text;
    }
    // The spacing of the formatted texts is kept.
    EXPECT_NE(std::get<std::string>(calls[5].args[1]).find(R"(", "playerID":")"),
              std::string::npos);
    // kHostile contains no space, so a space found here could come only from the layout of the
    // text.
    EXPECT_EQ(std::get<std::string>(calls[1].args[1]).find(' '), std::string::npos);
}

// Groups are lettered A to Z, so 26 ratios is the limit. The 27th makes the call return an empty
// text, log one line with the count and skip the native call.
TEST_F(QOVSDKExperimentCallsTest, MoreRatiosThanGroupLettersAreRefused) {
    std::vector<int> ratios(26, 1);
    sdk_->GetDeviceGroups(ratios, "k");
    EXPECT_NE(LogsStartingWith("GetDeviceGroups: ")[0].find("\\\"group_key\\\":\\\"Z\\\""),
              std::string::npos);
    // Logs and calls of the accepted request are dropped, so the checks below count just the
    // refused one.
    ClearLogs();
    engine::NativeBridge::Default().ClearRecordedCalls();
    ratios.push_back(1);
    EXPECT_EQ(sdk_->GetDeviceGroups(ratios, "k"), "");
    EXPECT_TRUE(engine::NativeBridge::Default().RecordedCalls().empty());
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_NE(Logs()[0].find("27 ratios"), std::string::npos) << Logs()[0];
}

}  // namespace
}  // namespace qov::test
