#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/fixtures/TestTypes.h"
#include "tests/support/PackageBuilder.h"
#include "tests/support/QovProcess.h"
#include "tests/support/TempDir.h"

namespace qov::test {
namespace {

using ::testing::HasSubstr;

// A UI sprite set from a bundle path in the background, destroyed once it shows the atlas,
// and the atlas's reference count read through the loader the callback handed over. The
// bundle is read on a worker while frames run as fast as they can, so the frame budget is
// large and the script ends the run itself once done.
constexpr const char* kScript = R"(
function main()
    local go = SceneObject.Create("Icon")
    local sprite = go:AddComponent("UISprite")
    local held, destroyedAt
    ResCache.SetUISpriteAsync(sprite, "UI/Atlas/Common.prefab", "icon",
        function(ok, obj, loader, path)
            held = loader
            print("loaded " .. tostring(ok) .. " " .. path .. " sprite " .. sprite.spriteName)
        end)
    print("requested, callback pending " .. tostring(held == nil))
    local frame = 0
    FrameBeat:Add(function()
        frame = frame + 1
        if held and not destroyedAt then
            print("count before destroy " .. held.RefCount)
            Object.Destroy(go)
            destroyedAt = frame
        elseif destroyedAt and frame == destroyedAt + 1 then
            print("count after destroy " .. held.RefCount)
            AbstractLoader.LoaderDisposeThreshold = 0
            AbstractLoader.ABLoaderDisposeThreshold = 0
            AbstractLoader.ForceGCCollect()
            print("disposed after collection " .. tostring(held.IsDisposed))
            ResCache.PrintAllLoadeds()
            QOVUtils.QuitGame()
        end
    end)
end
)";

TEST(ResCacheRunTest, ABackgroundUISpriteHoldsItsAtlasUntilTheSpriteIsDestroyed) {
    TempDir package{"qov-package"};
    TempDir data{"qov-data"};
    PackageBuilder(package).Minimal().MainLua(kScript).Config("Android", R"({"ab_dirs": ["UI"]})");
    // The bundles `qov bundle` built from the UI fixture sources.
    std::filesystem::copy(FixtureBundles("ui"), package.path() + "/Bundles/Android",
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    const ProcessResult r =
        RunQov({"run", "--package", package.path(), "--data", data.path(), "--frames", "200000"});
    ASSERT_EQ(r.exitCode, 0) << r.err.substr(0, 2000);
    // The script's own lines (the host's start-up lines are long).
    std::string lines;
    for (const char* key : {"requested", "loaded", "count", "disposed", "UISpriteLoaded"}) {
        for (size_t at = r.out.find(key); at != std::string::npos; at = r.out.find(key, at + 1)) {
            lines += r.out.substr(at, r.out.find('\n', at) - at) + "\n";
        }
    }
    EXPECT_THAT(r.out, HasSubstr("requested, callback pending true"));
    EXPECT_THAT(r.out, HasSubstr("loaded true UI/Atlas/Common.prefab sprite icon")) << lines;
    EXPECT_THAT(r.out, HasSubstr("count before destroy 1"));
    EXPECT_THAT(r.out, HasSubstr("count after destroy 0"));
    EXPECT_THAT(r.out, HasSubstr("disposed after collection true"));
    EXPECT_THAT(r.out, HasSubstr("UISpriteLoaded:1")) << "its handler back in the pool\n" << lines;
}

}  // namespace
}  // namespace qov::test
