#include "core/util/QOVCrashService.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/util/QOVUtils.h"
#include "engine/app/Logger.h"
#include "engine/native/CrashReportService.h"
#include "engine/native/NativeBridge.h"
#include "engine/object/SceneObject.h"
#include "engine/runtime/Runtime.h"
#include "platform/QOVSDK.h"

namespace qov {
namespace {

using engine::CrashReportService;

class QOVCrashServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Logger::SetConsoleEcho(false);
        QOVCrashService::Reset();
        CrashReportService::Reset();
        QOVUtils::CrashReportInited = false;
        engine::NativeBridge::Default().Reset();
        engine::NativeBridge::Default().SetAnswer("getDeviceID", std::string("dev-42"));
        listener_ = engine::Logger::AddLogListener(
            [this](const std::string& condition, const std::string&, engine::LogType type) {
                if (condition.rfind("QOVCrashService ", 0) == 0) {
                    markers_.push_back(condition.substr(16));
                } else if (type == engine::LogType::Error) {
                    errors_.push_back(condition);
                }
            });
        engine::SceneObject::Create("sdk")->AddComponent<QOVSDK>();
    }

    void TearDown() override {
        engine::Logger::RemoveLogListener(listener_);
        QOVUtils::CrashReportInited = false;
        CrashReportService::Reset();
        QOVCrashService::Reset();
        engine::NativeBridge::Default().Reset();
        engine::Logger::SetConsoleEcho(true);
    }

    static engine::SceneObject* AddService(const char* name) {
        engine::SceneObject* so = engine::SceneObject::Create(name);
        so->AddComponent<QOVCrashService>();
        return so;
    }

    using Markers = std::vector<std::string>;

    engine::Runtime runtime_;
    int listener_ = -1;
    Markers markers_;
    std::vector<std::string> errors_;
};

TEST_F(QOVCrashServiceTest, AvailableServiceStartsOnALaterFrameAndTagsTheDevice) {
    AddService("crash");
    runtime_.Step(0.02f);
    // The dependency answer is asynchronous: nothing is started within the start frame.
    EXPECT_EQ(markers_, (Markers{"000", "111"}));
    EXPECT_TRUE(QOVCrashService::StartRequested());
    EXPECT_FALSE(QOVUtils::CrashReportInited);

    runtime_.Step(0.02f);
    EXPECT_EQ(markers_, (Markers{"000", "111", "222", "333", "444", "555"}));
    EXPECT_TRUE(QOVUtils::CrashReportInited);
    EXPECT_EQ(CrashReportService::Default().GetCustomKey("device_id"), "dev-42");
    EXPECT_EQ(CrashReportService::DependencyCheckCount(), 1);
    EXPECT_TRUE(errors_.empty());
}

TEST_F(QOVCrashServiceTest, UnavailableServiceStaysUnstartedAndNamesTheStatus) {
    CrashReportService::SetDependencyStatus("missing");
    AddService("crash");
    runtime_.Step(0.02f);
    runtime_.Step(0.02f);
    EXPECT_EQ(markers_, (Markers{"000", "111", "222"}));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("missing"), std::string::npos) << errors_[0];
    EXPECT_FALSE(QOVUtils::CrashReportInited);
    EXPECT_TRUE(CrashReportService::Default().CustomKeys().empty());

    // The helper's key wrapper does nothing while the service is not started.
    QOVUtils::SetCrashReportCustomKey("k", "v");
    EXPECT_TRUE(CrashReportService::Default().CustomKeys().empty());
}

TEST_F(QOVCrashServiceTest, SecondStartOnlyWritesTheFirstMarker) {
    AddService("first");
    runtime_.Step(0.02f);
    AddService("second");
    runtime_.Step(0.02f);
    runtime_.Step(0.02f);
    EXPECT_EQ(markers_, (Markers{"000", "111", "222", "333", "444", "555", "000"}));
    EXPECT_EQ(CrashReportService::DependencyCheckCount(), 1);
}

TEST_F(QOVCrashServiceTest, AnswerAfterTheComponentIsGoneStillCompletes) {
    engine::SceneObject* so = AddService("crash");
    runtime_.Step(0.02f);
    engine::Object::DestroyImmediate(so);
    runtime_.Step(0.02f);
    EXPECT_EQ(markers_.back(), "555");
    EXPECT_TRUE(QOVUtils::CrashReportInited);
}

}  // namespace
}  // namespace qov
