#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/native/NativeBridge.h"
#include "engine/object/SceneObject.h"
#include "platform/QOVSDK.h"
#include "tests/support/RuntimeFixture.h"

namespace qov::test {
namespace {

class QOVSDKExperimentCallsTest : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        sdk_ = engine::SceneObject::Create("sdk")->AddComponent<QOVSDK>();
        engine::NativeBridge::Default().SetRecording(true);
    }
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
    EXPECT_EQ(LastCall(), "readSdcardFile(\"com.qov.test.lang\")");
    EXPECT_EQ(sdk_->GetDeviceID(), "id-1");
    EXPECT_EQ(QOVSDK::GetDeviceLang(), "pt_br");
    sdk_->LogGameLoginEvent("QOVApp.Run", 1, "1.0.0");
    EXPECT_EQ(LastCall(), "logGameLoginEvent(\"QOVApp.Run\", 1, \"1.0.0\")");
}

}  // namespace
}  // namespace qov::test
