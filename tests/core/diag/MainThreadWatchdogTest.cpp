#include "core/diag/MainThreadWatchdog.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/Logger.h"

namespace qov {
namespace {

using Kind = ThreadDetectRecordFuncType;

TEST(MainThreadWatchdogTest, BreadcrumbTextIsKindSubjectStep) {
    struct Case {
        Kind kind;
        int index;
        const char* url;
        const char* want;
    };
    const Case cases[] = {
        {Kind::RescacheAddSceneObject, 0, "ui/a", "RescacheAddSceneObject==ui/a==0"},
        {Kind::AssetLoaderOnFinish, 1, "x", "AssetLoaderOnFinish==x==1"},
        {Kind::AssetBundleLoaderLoad, 3, "b.bytes", "AssetBundleLoaderLoad==b.bytes==3"},
        {Kind::LoadFromFile, 2, "p", "LoadFromFile==p==2"},
        {Kind::AssetLoaderLoad, 4, "q", "AssetLoaderLoad==q==4"},
        {Kind::OnAnimationEvent, 5, "hit", "OnAnimationEvent==hit==5"},
        {Kind::AnimationEventSetCallback, 6, "e", "AnimationEventSetCallback==e==6"},
        {Kind::AnimationEventDestroy, 7, "", "AnimationEventDestroy====7"},
        {Kind::LoadFromFile, -1, "neg", "LoadFromFile==neg==-1"},
        {static_cast<Kind>(42), 0, "s", "42==s==0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MainThreadWatchdog::FormatRecord(c.kind, c.index, c.url), c.want);
    }
}

class MainThreadWatchdogStoppedTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Logger::SetConsoleEcho(false);
        MainThreadWatchdog::Reset();
        listener_ = engine::Logger::AddLogListener(
            [this](const std::string& condition, const std::string&, engine::LogType) {
                lines_.push_back(condition);
            });
    }
    void TearDown() override {
        engine::Logger::RemoveLogListener(listener_);
        MainThreadWatchdog::Reset();
        engine::Logger::SetConsoleEcho(true);
    }

    int listener_ = -1;
    std::vector<std::string> lines_;
};

TEST_F(MainThreadWatchdogStoppedTest, RecordsNothingWhileStopped) {
    MainThreadWatchdog::SetLastFuncName(Kind::LoadFromFile, 2, "p");
    EXPECT_TRUE(MainThreadWatchdog::RecordList().empty());
    EXPECT_EQ(MainThreadWatchdog::LastFuncName(), "");
    EXPECT_EQ(MainThreadWatchdog::LastFuncFrame(), 0);
    EXPECT_FALSE(MainThreadWatchdog::IsRunning());
}

TEST_F(MainThreadWatchdogStoppedTest, StopWithoutThreadOnlyWritesItsLine) {
    MainThreadWatchdog::Stop();
    EXPECT_EQ(lines_, std::vector<std::string>{"Thread Detect Stop"});
    EXPECT_FALSE(MainThreadWatchdog::IsRunning());
}

}  // namespace
}  // namespace qov
