/*
 * Checks that a device fact reads the same through its typed accessor and through Query by name,
 * and that a write of another type is refused. The facts are static and shared by the whole
 * process, so the fixture resets them before and after each test; the expected values that no test
 * sets, such as "Desktop", are those defaults.
 */
#include <string>

#include <gtest/gtest.h>

#include "engine/app/SystemInfo.h"

namespace engine {
namespace {

class SystemInfoTest : public ::testing::Test {
protected:
    void SetUp() override { SystemInfo::ResetToDefaults(); }
    void TearDown() override { SystemInfo::ResetToDefaults(); }
};

TEST_F(SystemInfoTest, TypedAccessorsAndNamedQueriesReadTheSameFacts) {
    SystemInfo::SetProcessorFrequency(3200);
    SystemInfo::SetGraphicsDeviceVersion("GL 4.6");
    EXPECT_EQ(SystemInfo::Query("processorFrequency"), DeviceFact(3200));
    EXPECT_EQ(SystemInfo::Query("graphicsDeviceVersion"), DeviceFact(std::string("GL 4.6")));
    ASSERT_TRUE(SystemInfo::SetFact("graphicsShaderLevel", 50));
    EXPECT_EQ(SystemInfo::graphicsShaderLevel(), 50);
    ASSERT_TRUE(SystemInfo::SetFact("batteryLevel", 0.5f));
    EXPECT_EQ(SystemInfo::Query("batteryLevel"), DeviceFact(0.5f));
}

TEST_F(SystemInfoTest, AFactKeepsItsKind) {
    EXPECT_FALSE(SystemInfo::SetFact("deviceModel", 3));
    EXPECT_EQ(SystemInfo::deviceModel(), "Desktop") << "the typed accessor still reads text";
    EXPECT_FALSE(SystemInfo::SetFact("supportsInstancing", 1)) << "a flag takes a flag";
}

TEST_F(SystemInfoTest, SupportsFlagsAreTheCapabilitiesUnlessAFactOfTheirOwn) {
    EXPECT_EQ(SystemInfo::Query("supportsInstancing"), DeviceFact(true));
    EXPECT_EQ(SystemInfo::Query("supportsRayTracing"), DeviceFact(false));
    ASSERT_TRUE(SystemInfo::SetFact("supportsRayTracing", true));
    // Supports takes the name without the "supports" prefix that Query and SetFact use, so a fact
    // stored as supportsRayTracing answers for rayTracing.
    EXPECT_TRUE(SystemInfo::Supports("rayTracing"));
    EXPECT_EQ(SystemInfo::Query("supports2DArrayTextures"), DeviceFact(true));
    // Two "supports..." queries are numbers of their own.
    EXPECT_EQ(SystemInfo::Query("supportsMultisampledTextures"), DeviceFact(1));
    EXPECT_EQ(SystemInfo::Query("nothingOfThatName"), std::nullopt);
    // The bare prefix leaves no capability name, so the result is nullopt, not a false flag.
    EXPECT_EQ(SystemInfo::Query("supports"), std::nullopt);
}

}  // namespace
}  // namespace engine
