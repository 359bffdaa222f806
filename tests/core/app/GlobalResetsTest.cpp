// The framework's globals register their resets with the engine: a new runtime, and the test
// fixture between tests, start each from its default.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/app/QOVApp.h"
#include "core/app/QOVCore.h"
#include "core/base/QOVConf.h"
#include "core/base/StreamUtils.h"
#include "core/diag/MainThreadWatchdog.h"
#include "core/util/QOVUtils.h"
#include "engine/app/Logger.h"
#include "engine/runtime/ResetRegistry.h"
#include "engine/runtime/Runtime.h"
#include "resources/ResModule.h"
#include "script/StringMappingData.h"

namespace qov {
namespace {

// One piece of global state: change moves it off its default and isDefault tells whether it is
// back there.
struct Case {
    const char* name;
    std::function<void()> change;
    std::function<bool()> isDefault;
};

// A new global with a registered reset gets a row here; the test below walks the table and needs
// no change.
const Case kCases[] = {
    {"configuration",
     [] { ASSERT_TRUE(QOVConf::InitConfig(R"({"test": true, "num": 3, "tag": "t"})")); },
     [] { return !QOVConf::IsTest && QOVConf::Num == 0 && QOVConf::Tag.empty(); }},
    {"string cache", [] { StringMappingData::AddLuaCacheString("x"); },
     [] { return StringMappingData::luaCacheStrings.empty(); }},
    {"application flags",
     [] {
         QOVApp::NeedRestart = true;
         QOVApp::IsNewPackage = true;
     },
     [] { return !QOVApp::NeedRestart && !QOVApp::IsNewPackage; }},
    {"shared read buffer", [] { (void)StreamUtils::CacheBuffer::GetCache(16); },
     [] { return StreamUtils::CacheBuffer::CacheSize() == 0; }},
    {"core and helper caches",
     [] {
         QOVCore::IsArabic = true;
         QOVUtils::GameLang = "ar";
         QOVUtils::CrashReportInited = true;
     },
     [] {
         return !QOVCore::IsArabic && QOVUtils::GameLang.empty() && !QOVUtils::CrashReportInited;
     }},
    {"bundle name cache", [] { (void)ResModule::GetBundleName("UI/Big.png"); },
     [] { return ResModule::CachedBundleNameCount() == 0; }},
    {"freeze watchdog",
     [] {
         MainThreadWatchdog::SetCheckInterval(60000);
         // Start leaves something running, so this reset has to stop the watchdog and not just
         // clear a value.
         MainThreadWatchdog::Start();
     },
     [] { return !MainThreadWatchdog::IsRunning(); }},
};

TEST(GlobalResetsTest, ANewRuntimeOrTheFixturePassStartsFromEveryDefault) {
    // Global as well, so it is switched back on at the end.
    engine::Logger::SetConsoleEcho(false);
    for (const Case& c : kCases) {
        c.change();
        // Proves that the change took hold; otherwise the later checks would pass without a reset.
        // It also catches a failed assertion inside a change, which leaves that lambda but not
        // this test.
        ASSERT_FALSE(c.isDefault()) << c.name;
    }
    {
        // Constructing the runtime is the reset under test: the changes made above must be gone
        // before anything else is called.
        engine::Runtime runtime;
        for (const Case& c : kCases) {
            EXPECT_TRUE(c.isDefault()) << c.name;
        }
        // Changed only after every check: reading a configuration resolves the game
        // language once the framework's hooks are installed.
        for (const Case& c : kCases) {
            // Dirties the state a second time, so the direct pass below has something to undo.
            c.change();
        }
    }
    // Called after the runtime's scope has closed, so this pass works without a live runtime.
    engine::ResetRegistry::RunAll();
    for (const Case& c : kCases) {
        EXPECT_TRUE(c.isDefault()) << c.name;
    }
    engine::Logger::SetConsoleEcho(true);
}

}  // namespace
}  // namespace qov
