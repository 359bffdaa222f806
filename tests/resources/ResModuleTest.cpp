/*
 * Checks how asset paths become bundle names, asset names and file locations, where a copy in the
 * data folder wins over the packaged one. The static functions share the directory list in
 * QOVConf::ABDirs and a cache of computed bundle names. A cached name ignores later changes to the
 * list until ResModule::Reset empties the cache. The last test follows the module's Instance
 * pointer instead.
 */
#include "resources/ResModule.h"

#include <gtest/gtest.h>

#include "core/base/QOVConf.h"
#include "engine/runtime/Runtime.h"
#include "tests/core/base/FilesFixture.h"

namespace qov {
namespace {

class ResModuleTest : public test::FilesFixture {
protected:
    void SetUp() override {
        FilesFixture::SetUp();
        // The name cache is static, so it is emptied before and after each test; a name cached
        // under another directory list would otherwise be returned.
        ResModule::Reset();
    }
    void TearDown() override {
        ResModule::Reset();
        FilesFixture::TearDown();
    }
    static void ListUI() { QOVConf::ABDirs = std::set<std::string>{"UI"}; }
};

TEST_F(ResModuleTest, BundleNameTable) {
    struct Case {
        bool uiListed;
        const char* path;
        const char* bundle;
    };
    for (const Case& c : {
             Case{true, "UI/Icons/Big.png", "ui/icons.bytes"},
             Case{true, "UI/Big.png", "ui/big.png.bytes"},
             Case{true, "UI/A/B/c.prefab", "ui/a/b.bytes"},
             Case{true, "ui/Icons/Big.png", "ui/icons/big.png.bytes"},  // case-sensitive match
             Case{true, "Map/Icons/Big.png", "map/icons/big.png.bytes"},
             Case{true, "Big.png", "big.png.bytes"},
             Case{false, "UI/Icons/Big.png", "ui/icons/big.png.bytes"},
             Case{false, "", ""},
             // Names outside ASCII fold by the simple lower-case mapping, one code point for
             // one: a dotted capital I is "i", not "i" with a combining dot.
             Case{true, "UI/\u00C9CRAN/Big.png", "ui/\u00E9cran.bytes"},
             Case{true, "UI/\u0130KON/Big.png", "ui/ikon.bytes"},
             Case{false, "\u0394\u0399\u0391/\u039A.png", "\u03B4\u03B9\u03B1/\u03BA.png.bytes"},
         }) {
        SCOPED_TRACE(c.path);
        // UI/Icons/Big.png occurs twice, with and without the list, so without this the name
        // cached by the earlier case would answer the later one.
        ResModule::Reset();
        QOVConf::ABDirs.reset();
        if (c.uiListed) {
            ListUI();
        }
        EXPECT_EQ(ResModule::GetBundleName(c.path), c.bundle);
    }
}

TEST_F(ResModuleTest, BundleNamesAreCachedByTheUnchangedSpelling) {
    ListUI();
    EXPECT_EQ(ResModule::GetBundleName("UI/Icons/Big.png"), "ui/icons.bytes");
    QOVConf::ABDirs.reset();
    EXPECT_EQ(ResModule::GetBundleName("UI/Icons/Big.png"), "ui/icons.bytes") << "cached";
    EXPECT_EQ(ResModule::GetBundleName("ui/icons/big.png"), "ui/icons/big.png.bytes")
        << "another spelling is computed again";
    EXPECT_EQ(ResModule::CachedBundleNameCount(), 2u);

    ResModule::Reset();
    EXPECT_EQ(ResModule::CachedBundleNameCount(), 0u);
    EXPECT_EQ(ResModule::GetBundleName("UI/Icons/Big.png"), "ui/icons/big.png.bytes");
}

TEST_F(ResModuleTest, AssetNamesAndBundleLists) {
    EXPECT_EQ(ResModule::GetResName("UI/Icons/Big.png"), "big");
    EXPECT_EQ(ResModule::GetResName("Noext"), "noext");
    // Only the last extension is removed, so .tar stays, and what remains is lower-cased.
    EXPECT_EQ(ResModule::GetResName("a/b.tar.GZ"), "b.tar");
    EXPECT_EQ(ResModule::GetResName("UI/\u00C9CRAN/\u00C9T\u00C9.png"), "\u00E9t\u00E9");

    ListUI();
    EXPECT_EQ(ResModule::GetABUrl("UI/Icons/a.png", true), "UI/Icons/a.png");
    EXPECT_EQ(ResModule::GetABUrl("UI/Icons/a.png", false), "ui/icons.bytes");
    // Four paths give two bundles: the empty one is skipped, and b.png falls into ui/icons.bytes,
    // which is already there. The order is that of first appearance.
    EXPECT_EQ(ResModule::GetABUrls({"UI/Icons/a.png", "", "Map/x.png", "UI/Icons/b.png"}, false),
              (std::vector<std::string>{"ui/icons.bytes", "map/x.png.bytes"}));
}

TEST_F(ResModuleTest, NamesThatLeaveTheRootAreRefused) {
    // The last path goes down one folder and up two, so it ends above the root although it starts
    // below it.
    for (const char* bad : {"../UI/a.png", "/etc/passwd", "UI/../../x"}) {
        SCOPED_TRACE(bad);
        errors.clear();
        EXPECT_EQ(ResModule::GetBundleName(bad), "");
        EXPECT_FALSE(ResModule::GetResInfo(bad, false, false).has_value());
        EXPECT_EQ(errors.size(), 2u) << "one line per refused call";
    }
    EXPECT_EQ(ResModule::CachedBundleNameCount(), 0u);
}

TEST_F(ResModuleTest, ResolutionPrefersTheDataFolder) {
    PutPackaged("ui/icons.bytes", "p");
    auto packaged = ResModule::GetResInfo("ui/icons.bytes", true, false);
    ASSERT_TRUE(packaged);
    EXPECT_EQ(packaged->pathType, PathType::InApp);
    EXPECT_EQ(packaged->Url.rfind("jar:file://", 0), 0u) << packaged->Url;
    EXPECT_EQ(packaged->Url, QOVDef::AppResPath() + "ui/icons.bytes");
    EXPECT_EQ(ResModule::GetResInfo("ui/icons.bytes", false, false)->Url,
              QOVDef::AppResPathNoFileProtocol() + "ui/icons.bytes");

    PutRes("ui/icons.bytes", "d");
    auto downloaded = ResModule::GetResInfo("ui/icons.bytes", false, false);
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(*downloaded, ResInfo(ResFile("ui/icons.bytes"), PathType::InData));
    EXPECT_EQ(ResModule::GetResInfo("ui/icons.bytes", true, false)->Url,
              QOVDef::DataResPath() + "ui/icons.bytes");

    // A miss is an ordinary result: GetResInfo gives no value, the two single-place lookups give
    // PathType::Invalid, and no error is logged.
    EXPECT_FALSE(ResModule::GetResInfo("ui/none.bytes", false, false));
    EXPECT_EQ(ResModule::GetInDataResInfo("ui/none.bytes", false).pathType, PathType::Invalid);
    EXPECT_EQ(ResModule::GetInAppResInfo("ui/none.bytes", false, false).pathType,
              PathType::Invalid);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ResModuleTest, ScriptsResolveThroughTheScriptLookup) {
    pkg.Put("src/main.lua", "return 1");
    // The third argument selects the script lookup. The packaged script is found only with it, and
    // a copy in the data folder takes precedence here too.
    auto info = ResModule::GetResInfo("src/main.lua", false, true);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->pathType, PathType::InApp);
    EXPECT_FALSE(ResModule::GetResInfo("src/main.lua", false, false)) << "not a bundle asset";

    PutRes("src/main.lua", "return 2");
    EXPECT_EQ(ResModule::GetResInfo("src/main.lua", false, true)->pathType, PathType::InData);
}

TEST_F(ResModuleTest, EmptyUrlIsLogged) {
    EXPECT_FALSE(ResModule::GetResInfo("", false, false));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("GetResInfo Url is Null."), std::string::npos);
}

TEST_F(ResModuleTest, PublishesItselfAtCreation) {
    engine::Runtime runtime;
    // Instance is null although SetUp has already called Reset, so Reset works without a module.
    // No frame is stepped below: creation and DestroyImmediate change the pointer by themselves.
    EXPECT_EQ(ResModule::Instance(), nullptr);
    engine::SceneObject* object = engine::SceneObject::Create("App");
    ResModule* module = object->AddComponent<ResModule>();
    EXPECT_EQ(ResModule::Instance(), module);
    engine::Object::DestroyImmediate(module);
    EXPECT_EQ(ResModule::Instance(), nullptr);
}

}  // namespace
}  // namespace qov
