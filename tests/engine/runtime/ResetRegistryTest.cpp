/*
 * Checks that engine-wide globals go back to their defaults when a new runtime starts, and
 * likewise when the registry is run by hand. A table pairs each group of globals with a way to
 * change it and a test for its default. The main test changes them, starts a runtime and looks,
 * then changes them again and calls RunAll() with no runtime alive.
 */
#include "engine/runtime/ResetRegistry.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "engine/app/Application.h"
#include "engine/app/Logger.h"
#include "engine/app/Screen.h"
#include "engine/native/CrashReportService.h"
#include "engine/native/NativeBridge.h"
#include "engine/native/PackageLibrary.h"
#include "engine/render/RenderSettings.h"
#include "engine/runtime/Runtime.h"

namespace engine {
namespace {

int g_counter = 0;
// Registered while statics are initialised, before the tests run. The constant gives that call a
// place; its value is not read, hence maybe_unused.
[[maybe_unused]] const bool kCounterReset = ResetRegistry::Add([] { g_counter = 0; });

// Engine globals a test may change: each is back at its default in a new runtime.
struct Case {
    const char* name;
    // Must leave isDefault false. The test asserts that first, as a change without effect would
    // prove nothing about the reset.
    std::function<void()> change;
    std::function<bool()> isDefault;
};

const Case kCases[] = {
    {"application facts",
     [] {
         Application::SetPersistentDataPath("/somewhere");
         Application::SetPlatform(Platform::IOSPlayer);
         Application::SetIsQuitting(true);
     },
     [] {
         // The three facts are joined, so a single one left over is enough to fail the case after
         // a reset.
         return Application::persistentDataPath().empty() &&
                Application::platform() == Platform::Android && !Application::isQuitting();
     }},
    {"screen", [] { Screen::SetResolution(640, 480, true); },
     [] { return Screen::width() == 1920 && Screen::height() == 1080 && !Screen::fullScreen(); }},
    {"package folder", [] { PackageLibrary::SetPackageFolder("/pkg"); },
     [] { return PackageLibrary::GetPackageFolder().empty(); }},
    {"native answers", [] { NativeBridge::Default().SetAnswer("getLang", std::string("fr")); },
     [] { return NativeBridge::Default().CallString("getLang").empty(); }},
    {"crash service", [] { CrashReportService::SetDependencyStatus("missing"); },
     [] { return CrashReportService::DependencyStatus() == CrashReportService::kAvailable; }},
    {"render settings", [] { RenderSettings::fog = true; }, [] { return !RenderSettings::fog; }},
    {"a registered test global", [] { g_counter = 5; }, [] { return g_counter == 0; }},
};

TEST(ResetRegistryTest, ANewRuntimeStartsFromEveryDefault) {
    Logger::SetConsoleEcho(false);
    for (const Case& c : kCases) {
        c.change();
        ASSERT_FALSE(c.isDefault()) << c.name;
    }
    {
        Runtime runtime;
        for (const Case& c : kCases) {
            EXPECT_TRUE(c.isDefault()) << c.name;
        }
        // The fixture's pass between tests does the same without a runtime.
        for (const Case& c : kCases) {
            c.change();
        }
    }
    ResetRegistry::RunAll();
    for (const Case& c : kCases) {
        EXPECT_TRUE(c.isDefault()) << c.name;
    }
    Logger::SetConsoleEcho(true);
}

TEST(ResetRegistryTest, AnEmptyResetIsRefused) {
    // A null function is turned away with false and takes up no entry.
    const size_t before = ResetRegistry::Count();
    EXPECT_FALSE(ResetRegistry::Add(nullptr));
    EXPECT_EQ(ResetRegistry::Count(), before);
}

}  // namespace
}  // namespace engine
