/*
 * Exercises opening fixture bundles, loading typed assets out of them, and closing or sweeping
 * them again. References between bundles are resolved when an asset is loaded, so a test opens the
 * bundles it refers to before the load and not after. Loading is cached per open bundle, which is
 * why many checks compare pointers. Handles only watch an object and turn false once it is
 * destroyed, so they are used wherever an object may go away. Failed calls return null or false
 * and put the reason in the log; tests clear the log just before such a call so that counts cover
 * it alone.
 */
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/SystemInfo.h"
#include "engine/assets/Assets.h"
#include "engine/assets/AudioClip.h"
#include "engine/assets/Bundle.h"
#include "engine/assets/BundleErrors.h"
#include "engine/assets/BundleManifest.h"
#include "engine/assets/Material.h"
#include "engine/assets/Mesh.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/Shader.h"
#include "engine/assets/Sprite.h"
#include "engine/assets/TextAsset.h"
#include "engine/assets/Texture2D.h"
#include "engine/native/PackageLibrary.h"
#include "engine/ui/UILabel.h"
#include "tests/fixtures/TestTypes.h"
#include "tests/support/RuntimeFixture.h"

namespace qov::test {
namespace {

using namespace engine;

// The asset-dependency table layout, read exactly as the ledger reads it: int32 count; per
// entry int64 memory, uint16 + key, int32 n, n x (uint16 + key); little-endian.
struct TableRow {
    int64_t memory = 0;
    std::vector<std::string> deps;
};

// Walks the table with one cursor shared by the three helpers below, so every read must happen in
// file order. A table that ends too early throws, which fails the calling test; bytes left over
// after the last row are not looked at.
std::map<std::string, TableRow> ReadDependencyTable(const std::string& bytes) {
    size_t at = 0;
    // Checks the bounds before moving the cursor. The returned pointer leads into the caller's
    // string and is valid only as long as that string is.
    auto take = [&](size_t n) {
        if (at + n > bytes.size()) {
            throw std::runtime_error("cut off");
        }
        const char* p = bytes.data() + at;
        at += n;
        return p;
    };
    // Builds the number byte by byte, so the result does not depend on the host's byte order. The
    // bytes 2C 01 give 0x2C + (0x01 << 8) = 44 + 256 = 300. The cast through uint8_t matters:
    // where char is signed, a byte of 0x80 or more would otherwise spread ones into the high bits.
    auto le = [&](size_t n) {
        const char* p = take(n);
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) {
            v |= static_cast<uint64_t>(static_cast<uint8_t>(p[i])) << (8 * i);
        }
        return v;
    };
    auto str = [&] {
        // The length is read in a statement of its own because reading it moves the cursor to the
        // first character.
        const size_t n = le(2);
        return std::string(take(n), n);
    };
    std::map<std::string, TableRow> rows;
    // The cast brings back the sign of the stored int32; a negative count then reads no rows.
    const auto count = static_cast<int32_t>(le(4));
    for (int32_t i = 0; i < count; ++i) {
        TableRow row;
        row.memory = static_cast<int64_t>(le(8));
        const std::string key = str();
        const auto n = static_cast<int32_t>(le(4));
        for (int32_t k = 0; k < n; ++k) {
            row.deps.push_back(str());
        }
        // A key that occurs twice keeps its last row, so the map can end up smaller than the
        // stored count.
        rows[key] = row;
    }
    return rows;
}

// Binary mode keeps line ends and other bytes exactly as stored. A file that cannot be opened
// gives an empty string, not an error.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class BundleServiceTest : public RuntimeFixture {
protected:
    // Test types are registered before a test loads templates or data assets that carry them. The
    // device facts are reset here because the image size test lowers the texture limit and does
    // not raise it again.
    void SetUp() override {
        RuntimeFixture::SetUp();
        RegisterTestTypes();
        SystemInfo::ResetToDefaults();
    }

    static std::string Path(const std::string& set, const std::string& file) {
        return FixtureBundles(set) + "/" + file;
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed open
    // therefore still hands back null, with the last log line printed as the likely cause, and the
    // caller decides whether to stop.
    Bundle* Open(const std::string& set, const std::string& file) {
        Bundle* b = Bundle::LoadFromFile(Path(set, file));
        EXPECT_NE(b, nullptr) << file << ": " << (Logs().empty() ? "" : Logs().back());
        return b;
    }
};

TEST_F(BundleServiceTest, LoadsEachKindAndASecondLoadGivesTheSameObject) {
    Bundle* atlas = Open("content", "ui/atlas.bytes");
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->bundleName(), "ui/atlas.bytes");
    EXPECT_EQ(atlas->GetAllAssetNames(),
              (std::vector<std::string>{"assets/hotres/ui/atlas/common.png"}));
    // The short name is the file name without folder and extension, in lower case; the object's
    // own name keeps the capital of the source file.
    auto* tex = atlas->LoadAsset<Texture2D>("common");
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->name(), "Common");
    EXPECT_EQ(tex->width(), 32);
    EXPECT_EQ(tex->height(), 16);
    EXPECT_TRUE(tex->isReadable());
    EXPECT_EQ(tex->format(), TextureFormat::RGBA32);
    // 32 x 16 pixels at 4 bytes are 2048 bytes, and a readable texture is counted twice for its
    // CPU copy: 4096. The memory counter test shows the second half going away.
    EXPECT_EQ(tex->memorySize(), 32 * 16 * 4 * 2);
    EXPECT_EQ(tex->bundle(), atlas);
    // By full path and by the texture base type, the same object.
    EXPECT_EQ(atlas->LoadAsset("assets/hotres/ui/atlas/common.png", Texture::StaticType()), tex);
    EXPECT_EQ(atlas->LoadAsset<Texture2D>("common"), tex);
    // The bottom-left pixel of the generated gradient: red 0, green at the last row.
    EXPECT_NEAR(tex->GetPixel(0, 0).g, 1.0f, 0.01f);
    // The opposite corner: column 31 is where red reaches its end. The tolerance of 0.01 leaves
    // room for 8-bit channels, whose steps are 1/255, about 0.004.
    EXPECT_NEAR(tex->GetPixel(31, 15).r, 1.0f, 0.01f);

    // The main asset comes first and its sprites follow: one texture and two sprites make 3.
    // Asking for the Sprite type filters the same list down to 2.
    auto subs = atlas->LoadAssetWithSubAssets("common", Object::StaticType());
    ASSERT_EQ(subs.size(), 3u);
    EXPECT_EQ(subs[0], tex);
    auto* ok = dynamic_cast<Sprite*>(subs[1]);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->name(), "btn_ok");
    EXPECT_EQ(ok->texture(), tex);
    EXPECT_EQ(ok->rect(), (Rect(0, 0, 16, 16)));
    EXPECT_EQ(ok->border(), (Vector4(2, 3, 4, 5)));
    EXPECT_EQ(atlas->LoadAssetWithSubAssets("common", Sprite::StaticType()).size(), 2u);
    // A sub-asset can also be loaded directly by its own name, without naming the texture it was
    // cut from.
    EXPECT_EQ(atlas->LoadAsset<Sprite>("btn_cancel")->pivot(), (Vector2(0, 1)));
    EXPECT_EQ(atlas->LoadAllAssets(Sprite::StaticType()).size(), 2u);
    EXPECT_EQ(atlas->LoadAsset<AudioClip>("common"), nullptr) << "wrong type: nothing";
    EXPECT_EQ(atlas->LoadAsset<Texture2D>("missing"), nullptr);

    Bundle* photos = Open("content", "ui/photos.bytes");
    auto* sky = photos->LoadAsset<Texture2D>("sky");
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->format(), TextureFormat::RGB24);
    EXPECT_FALSE(sky->isReadable());
    // Cleared so that the count below holds only the complaint of the encode call.
    ClearLogs();
    EXPECT_TRUE(sky->EncodeToPNG().empty());
    EXPECT_EQ(LogsContaining("is not readable").size(), 1u);
    EXPECT_EQ(photos->LoadAllAssets(Texture2D::StaticType()).size(), 2u);

    struct Clip {
        std::string bundle, name;
        int channels, frequency, samples;
    };
    for (const Clip& c : std::vector<Clip>{{"audio/click.wav.bytes", "click", 1, 22050, 2205},
                                           {"audio/theme.ogg.bytes", "theme", 2, 44100, 8820},
                                           {"audio/ping.flac.bytes", "ping", 1, 8000, 800}}) {
        Bundle* b = Open("content", c.bundle);
        auto* clip = b->LoadAsset<AudioClip>(c.name);
        ASSERT_NE(clip, nullptr) << c.bundle;
        EXPECT_EQ(clip->channels(), c.channels) << c.bundle;
        EXPECT_EQ(clip->frequency(), c.frequency) << c.bundle;
        EXPECT_EQ(clip->samples(), c.samples) << c.bundle;
        // Samples are counted per channel, so the channel count plays no part in the length: 2205
        // / 22050 is 0.1 s and 8820 / 44100 is 0.2 s. The cast prevents an integer division, which
        // would give 0.
        EXPECT_FLOAT_EQ(clip->length(), static_cast<float>(c.samples) / c.frequency);
        // Each sample takes 4 bytes per channel; the stereo theme has 8820 x 2 x 4 = 70560 bytes.
        EXPECT_EQ(clip->memorySize(), int64_t{c.samples} * c.channels * 4);
    }

    Bundle* text = Open("content", "text/notes.txt.bytes");
    EXPECT_EQ(text->LoadAsset<TextAsset>("notes")->text(), "notes of the fixture\nline two\n");
    Bundle* mesh = Open("content", "models/quad.obj.bytes");
    auto* quad = mesh->LoadAsset<Mesh>("quad");
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->vertexCount(), 4);
    // Two triangles that share the diagonal from vertex 0 to vertex 2, which is how four vertices
    // are enough for six indices.
    EXPECT_EQ(quad->data().triangles, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(quad->boundsMax(), (Vector3(1, 1, 0)));
}

TEST_F(BundleServiceTest, MaterialsResolveShadersAndTexturesOfOpenBundlesAndCopy) {
    // The material's bundle depends on the shader and texture bundles: open those first.
    Bundle* mats = Open("content", "materials/common/sprite.mat.bytes");
    // The dependency names are known from the material bundle alone, before either of the other
    // two is open.
    EXPECT_EQ(mats->dependencies(),
              (std::vector<std::string>{"shaders/common.bytes", "ui/atlas.bytes"}));
    Open("content", "shaders/common.bytes");
    Bundle* atlas = Open("content", "ui/atlas.bytes");
    // This is the moment the shader and texture references are looked up. The order of the three
    // opens does not matter, but all of them must come before this line.
    auto* m = mats->LoadAsset<Material>("sprite");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->shader(), nullptr);
    EXPECT_EQ(m->shader()->shaderName(), "Custom/Sprites Default Shader");
    EXPECT_EQ(Shader::Find("Custom/Sprites Default Shader"), m->shader());
    EXPECT_EQ(m->renderQueue(), 2450);
    EXPECT_TRUE(m->IsKeywordEnabled("CLIP"));
    EXPECT_FLOAT_EQ(m->GetFloat("_ZWriteOp"), 1.0f);
    EXPECT_FLOAT_EQ(m->GetFloat("_ZTestOp"), 4.0f) << "unset: the shader's default";
    EXPECT_EQ(m->GetInt("_Stencil"), 2);
    EXPECT_EQ(m->GetColor("_Color"), (Color{1, 0.5f, 0.25f, 1}));
    EXPECT_EQ(m->GetVector("_ClipRect"), (Vector4(0, 0, 10, 20)));
    EXPECT_EQ(m->mainTexture(), atlas->LoadAsset<Texture2D>("common"));

    // Changes to the copy must not reach the original, so the next checks read the original first.
    // The copy shares the texture but belongs to no bundle.
    auto* copy = NewObject<Material>(*m);
    copy->SetFloat("_ZWriteOp", 0);
    copy->DisableKeyword("CLIP");
    // Drops the queue of 2450 that came with the material, so the copy falls back to the 3000 of
    // its shader.
    copy->SetRenderQueue(-1);
    EXPECT_FLOAT_EQ(m->GetFloat("_ZWriteOp"), 1.0f);
    EXPECT_TRUE(m->IsKeywordEnabled("CLIP"));
    EXPECT_EQ(copy->renderQueue(), 3000) << "-1 is the shader's queue";
    EXPECT_EQ(copy->mainTexture(), m->mainTexture());
    EXPECT_EQ(copy->bundle(), nullptr);
}

// Without its dependencies a material still loads, only with empty references. The two warnings
// stand for the shader and the texture, one each.
TEST_F(BundleServiceTest, MissingDependencyBundlesLeaveReferencesEmptyWithAWarning) {
    Bundle* mats = Open("content", "materials/common/sprite.mat.bytes");
    ClearLogs();
    auto* m = mats->LoadAsset<Material>("sprite");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->shader(), nullptr);
    EXPECT_EQ(m->mainTexture(), nullptr);
    EXPECT_EQ(LogsContaining("which is not open").size(), 2u);
}

// Keeps two sets of objects apart: "stored" is the component inside the template, "panel" the one
// in the instance. References into the hierarchy must lead to the instance's own objects, while
// references to assets must stay the same pointers in both.
TEST_F(BundleServiceTest, TemplatesInstantiateWithInternalReferencesRemapped) {
    Open("widgets", "ui/common.bytes");
    Open("widgets", "materials/panel.mat.bytes");
    Bundle* windows = Open("widgets", "ui/windows.bytes");
    auto* alert = windows->LoadAsset<ObjectTemplate>("alert");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->name(), "Alert");
    EXPECT_TRUE(alert->root()->isStored());
    auto* stored = alert->GetComponent<TestPanel>();
    ASSERT_NE(stored, nullptr);
    // Asset references resolve across bundles and within the template's own bundle.
    ASSERT_NE(stored->icon.Get(), nullptr);
    EXPECT_EQ(stored->icon->name(), "icon");
    EXPECT_EQ(stored->icon->texture(),
              Bundle::Find("ui/common.bytes")->LoadAsset<Texture2D>("atlas"));
    EXPECT_EQ(stored->background.Get(), windows->LoadAsset<Texture2D>("back"));
    // Loading the item by name gives the very object the reference already points to, because both
    // go through the same bundle's cache.
    EXPECT_EQ(stored->itemTemplate.Get(), windows->LoadAsset<ObjectTemplate>("item"));
    ASSERT_NE(stored->material.Get(), nullptr);
    // The material and the sprite come from different bundles and still meet in one texture
    // object, so a shared texture is not loaded twice.
    EXPECT_EQ(stored->material->mainTexture(), stored->icon->texture());

    SceneObject* parent = SceneObject::Create("UIRoot");
    SceneObject* win = alert->Instantiate(parent);
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->name(), "Alert");
    EXPECT_EQ(win->parent(), parent);
    auto* panel = win->GetComponent<TestPanel>();
    ASSERT_NE(panel, nullptr);
    // Guards the checks that follow: if the instance handed out the stored component, they could
    // pass without any copying.
    EXPECT_NE(panel, stored);
    EXPECT_EQ(panel->title, "Warning");
    EXPECT_EQ(panel->style, PanelStyle::Framed);
    EXPECT_EQ(panel->anchor.Get(), win->Find("Frame")->transform());
    SceneObject* volume = win->Find("Frame/Volume");
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(panel->slider.Get(), volume->GetComponent<TestSlider>());
    EXPECT_EQ(panel->slider->thumb.Get(), win->Find("Frame/Volume/Thumb")->transform());
    EXPECT_FLOAT_EQ(panel->slider->value, 0.75f);
    // An entry that points at nothing keeps its place as null, so the list stays at 3 and the
    // other entries keep their positions.
    ASSERT_EQ(panel->items.size(), 3u);
    EXPECT_EQ(panel->items[0].Get(), win->Find("Frame/Buttons/btn_yes"));
    EXPECT_EQ(panel->items[1].Get(), win->Find("Frame/Buttons/btn_no"));
    EXPECT_EQ(panel->items[2].Get(), nullptr);
    // Assets stay shared; only the hierarchy is copied.
    EXPECT_EQ(panel->icon.Get(), stored->icon.Get());
    EXPECT_EQ(panel->material.Get(), stored->material.Get());
    // The click delegate targets the copy and passes the copy's button.
    EXPECT_EQ(panel->onClick.target.Get(), panel);
    EXPECT_TRUE(panel->onClick.Invoke());
    EXPECT_EQ(panel->clicks, (std::vector<std::string>{"btn_yes"}));
    // The stored panel has recorded nothing, so the click ran on the instance alone.
    EXPECT_TRUE(stored->clicks.empty());

    // A second instance is independent of the first.
    SceneObject* again = alert->Instantiate();
    EXPECT_NE(again->GetComponent<TestPanel>()->anchor.Get(), panel->anchor.Get());
}

TEST_F(BundleServiceTest, DataAssetsAndScenesLoadTheirFields) {
    // The logo of the settings lies in this bundle, so it has to be open before the settings are
    // loaded.
    Open("widgets", "ui/windows.bytes");
    Bundle* data = Open("widgets", "data/settings.asset.bytes");
    auto* settings = data->LoadAsset<TestSettings>("settings");
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->volume, 7);
    EXPECT_EQ(settings->title, "Options");
    EXPECT_EQ(settings->curve, (std::vector<float>{0, 0.5f, 1}));
    EXPECT_EQ(settings->logo.Get(), Bundle::Find("ui/windows.bytes")->LoadAsset<Texture2D>("back"));
    // Asking for a base type finds the same object as asking for the exact one.
    EXPECT_EQ(data->LoadAsset<DataAsset>("settings"), settings);

    Bundle* scenes = Open("content", "scenes/town.scene.bytes");
    auto* town = scenes->LoadAsset<SceneAsset>("town");
    ASSERT_NE(town, nullptr);
    // Placed here to be swept away: the root names checked below do not include it, so opening the
    // scene this way replaces what was there.
    SceneObject::Create("Leftover");
    const auto roots = town->Open(false);
    ASSERT_EQ(roots.size(), 2u);
    Step(1);
    EXPECT_EQ(runtime().activeSceneName(), "Town");
    std::vector<std::string> names;
    for (SceneObject* r : runtime().rootObjects()) {
        names.push_back(r->name());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Main Camera", "Sign"}));
    EXPECT_EQ(roots[1]->GetComponent<UILabel>()->text(), "Town");
}

TEST_F(BundleServiceTest, ASecondOpenOfAnOpenBundleFailsWithTheDuplicateError) {
    Bundle* first = Open("content", "ui/atlas.bytes");
    ClearLogs();
    // Calls the engine directly, since the Open helper would report the expected null as a
    // failure.
    EXPECT_EQ(Bundle::LoadFromFile(Path("content", "ui/atlas.bytes")), nullptr);
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_NE(Logs()[0].find(kBundleAlreadyLoadedError), std::string::npos) << Logs()[0];
    // The same bytes from memory are the same bundle too.
    const std::string bytes = ReadAll(Path("content", "ui/atlas.bytes"));
    EXPECT_EQ(Bundle::LoadFromMemory(std::vector<uint8_t>(bytes.begin(), bytes.end())), nullptr);
    // The log was not cleared in between, so the 2 covers both refused attempts, the one from the
    // file and the one from memory.
    EXPECT_EQ(LogsContaining(std::string(kBundleAlreadyLoadedFragment)).size(), 2u);
    // The refused attempts left the first bundle usable; closing it frees its name for the open
    // that follows.
    first->Unload(false);
    EXPECT_NE(Open("content", "ui/atlas.bytes"), nullptr) << "open again once closed";
}

TEST_F(BundleServiceTest, UnloadWithAndWithoutTheLoadedAssets) {
    Bundle* atlas = Open("content", "ui/atlas.bytes");
    // Held in handles because the checks after the unloads ask whether these objects still exist,
    // which a raw pointer could not answer.
    Handle<Texture2D> tex(atlas->LoadAsset<Texture2D>("common"));
    Handle<Sprite> sprite(atlas->LoadAsset<Sprite>("btn_ok"));
    atlas->Unload(false);
    EXPECT_EQ(Bundle::Find("ui/atlas.bytes"), nullptr);
    ASSERT_TRUE(tex);
    EXPECT_TRUE(sprite);
    // Closing without the assets cuts the tie to the bundle but leaves the texture itself alive.
    EXPECT_EQ(tex->bundle(), nullptr);

    // Opened again, the same asset is a new object: the old one no longer belongs to it.
    atlas = Open("content", "ui/atlas.bytes");
    Handle<Texture2D> fresh(atlas->LoadAsset<Texture2D>("common"));
    EXPECT_NE(fresh.Get(), tex.Get());
    Bundle* windows = Open("content", "ui/window.bytes");
    Handle<ObjectTemplate> main(windows->LoadAsset<ObjectTemplate>("main"));
    Handle<SceneObject> storedRoot(main->root());
    // Destroys what was loaded since this open only. The texture of the first open had already
    // been cut loose, so it outlives this call.
    atlas->Unload(true);
    windows->Unload(true);
    EXPECT_FALSE(fresh);
    EXPECT_FALSE(main);
    EXPECT_FALSE(storedRoot) << "a template's stored objects go with it";
    EXPECT_TRUE(tex) << "assets of an earlier open are not this open's";
    EXPECT_TRUE(Bundle::GetAllLoadedBundles().empty());
    Step(1);
}

TEST_F(BundleServiceTest, ManifestAndDependencyTablesDescribeTheBuild) {
    // The manifest lies in a bundle named after the platform and is fetched under a fixed asset
    // name.
    Bundle* mb = Open("content", "Android");
    auto* manifest = mb->LoadAsset<BundleManifest>(BundleManifest::kAssetName);
    ASSERT_NE(manifest, nullptr);
    const auto all = manifest->GetAllBundles();
    EXPECT_NE(std::find(all.begin(), all.end(), "asset_dependencies.bytes"), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "asset_dependencies_web.bytes"), all.end());
    EXPECT_EQ(manifest->GetDirectDependencies("materials/common/sprite.mat.bytes"),
              (std::vector<std::string>{"shaders/common.bytes", "ui/atlas.bytes"}));
    EXPECT_TRUE(manifest->GetDirectDependencies("ui/atlas.bytes").empty());
    // The full set is no larger than the direct one, so neither the shader nor the atlas bundle
    // brings in anything more.
    EXPECT_EQ(manifest->GetAllDependencies("materials/common/sprite.mat.bytes").size(), 2u);
    EXPECT_TRUE(manifest->GetBundleHash("ui/atlas.bytes").isValid());
    EXPECT_TRUE(manifest->GetBundleHash("asset_dependencies.bytes").isValid());
    // An unknown name gives an invalid hash and no failure, so callers have to test isValid.
    EXPECT_FALSE(manifest->GetBundleHash("no/such.bytes").isValid());
    EXPECT_NE(manifest->GetBundleHash("ui/atlas.bytes"),
              manifest->GetBundleHash("ui/photos.bytes"));

    // Tables: text assets named after their bundle, "/" as "_", in the web or plain bundle.
    Bundle* tables = Open("content", "asset_dependencies.bytes");
    // The name comes from "materials/common/sprite.mat.bytes": the last extension goes and each
    // slash becomes an underscore, while ".mat" stays.
    auto* matTable = tables->LoadAsset<TextAsset>("materials_common_sprite.mat");
    ASSERT_NE(matTable, nullptr);
    const auto rows = ReadDependencyTable(matTable->bytes());
    ASSERT_EQ(rows.size(), 1u);
    // A row key is the source path in its original case, an underscore and the full type name. A
    // missing key makes at() throw, which fails the test here.
    const TableRow& mat = rows.at("Materials/Common/Sprite.mat_Engine.Material");
    EXPECT_GT(mat.memory, 0);
    EXPECT_EQ(mat.deps, (std::vector<std::string>{"Shaders/Common/Sprite.shader_Engine.Shader",
                                                  "UI/Atlas/Common.png_Engine.Texture"}));
    const auto atlasRows = ReadDependencyTable(tables->LoadAsset<TextAsset>("ui_atlas")->bytes());
    EXPECT_EQ(atlasRows.at("UI/Atlas/Common.png_Engine.Texture").memory, 32 * 16 * 4 * 2)
        << "a texture counts as the engine will measure it";
    // The events table belongs to the web set, so the plain bundle must not hold it; the web
    // bundle opened next does.
    EXPECT_EQ(tables->LoadAsset<TextAsset>("events_web"), nullptr);
    Bundle* web = Open("content", "asset_dependencies_web.bytes");
    const auto webRows = ReadDependencyTable(web->LoadAsset<TextAsset>("events_web")->bytes());
    EXPECT_EQ(webRows.count("Events/Spring/Banner.png_Engine.Texture"), 1u);
}

TEST_F(BundleServiceTest, BuiltInResourcesByPathAndPackagedPaths) {
    // Lets an ordinary folder play the part of the package. What follows "!/assets/" in a package
    // path is looked up inside it, so the open below reads ui/window.bytes of the fixture.
    PackageLibrary::SetPackageFolder(FixtureBundles("content"));
    Bundle* b = Bundle::LoadFromFile("jar:file:///data/app/game.apk!/assets/ui/window.bytes");
    ASSERT_NE(b, nullptr) << (Logs().empty() ? "" : Logs().back());
    Assets::MountBuiltinBundle(b);
    auto* main = Assets::LoadBuiltin<ObjectTemplate>("UI/Window/Main");
    ASSERT_NE(main, nullptr);
    // The extension is optional: with or without it the path leads to one object.
    EXPECT_EQ(Assets::LoadBuiltin<ObjectTemplate>("UI/Window/Main.prefab"), main);
    EXPECT_TRUE(main->dontUnload);
    EXPECT_EQ(Assets::LoadBuiltin<Texture2D>("UI/Window/Main"), nullptr);
    EXPECT_EQ(Assets::LoadBuiltin<ObjectTemplate>("ui/window/main"), nullptr) << "exact case";

    auto* white = NewObject<Texture2D>(2, 2);
    Assets::RegisterBuiltin("DefaultRes/white", white);
    // The resource was registered as a Texture2D and is found through its base type as well.
    EXPECT_EQ(Assets::LoadBuiltin<Texture>("DefaultRes/white"), white);
    EXPECT_EQ(Assets::UnloadUnusedAssets(), 0) << "built-in resources stay";
    ClearLogs();
    // A path that leaves the assets folder through ".." is not looked up on disk but refused as
    // not being part of the package.
    EXPECT_EQ(Bundle::LoadFromFile("jar:file:///x.apk!/assets/../secret.bytes"), nullptr);
    EXPECT_EQ(LogsContaining("not in the application package").size(), 1u);
    PackageLibrary::SetPackageFolder("");
}

// The sweep keeps what can be reached from live components and from AssetRef holders, and follows
// references from asset to asset. The local handles in this test do not count as references, so
// they can report what was taken.
TEST_F(BundleServiceTest, UnloadingUnusedAssetsKeepsWhatIsReferenced) {
    Open("widgets", "ui/common.bytes");
    Open("widgets", "materials/panel.mat.bytes");
    Bundle* windows = Open("widgets", "ui/windows.bytes");
    auto* alert = windows->LoadAsset<ObjectTemplate>("alert");
    SceneObject* win = alert->Instantiate();
    Handle<Sprite> icon(win->GetComponent<TestPanel>()->icon.Get());
    Handle<Material> material(win->GetComponent<TestPanel>()->material.Get());
    Handle<ObjectTemplate> itemTemplate(win->GetComponent<TestPanel>()->itemTemplate.Get());
    Handle<ObjectTemplate> alertHandle(alert);
    // Run-time assets: one held, one referenced by nothing.
    AssetRef<Texture2D> held(NewObject<Texture2D>(4, 4));
    Handle<Texture2D> loose(NewObject<Texture2D>(4, 4));
    Handle<Material> looseMat(NewObject<Material>());
    // Its bundle stays open throughout, and that alone does not keep a loaded asset.
    Handle<TextAsset> unrelated(
        Open("content", "text/notes.txt.bytes")->LoadAsset<TextAsset>("notes"));

    const int gone = Assets::UnloadUnusedAssets();
    // Four losses are certain: the loose texture, the loose material, the notes and the alert
    // template. The check is a lower bound because the sweep may count further objects.
    EXPECT_GE(gone, 4);
    EXPECT_FALSE(loose);
    EXPECT_FALSE(looseMat);
    EXPECT_FALSE(unrelated);
    EXPECT_FALSE(alertHandle) << "the instance refers to nothing that keeps its template";
    EXPECT_TRUE(held);
    EXPECT_TRUE(icon) << "referenced by a live component";
    EXPECT_TRUE(icon->texture()) << "a sprite keeps its texture";
    EXPECT_TRUE(material);
    EXPECT_TRUE(material->mainTexture()) << "a material keeps its textures";
    EXPECT_TRUE(itemTemplate);

    // A live component referring into a template's stored objects keeps the template.
    auto* item = itemTemplate.Get();
    SceneObject* holder = SceneObject::Create("Holder");
    auto* label = holder->AddComponent<TestPanel>();
    // Points into the stored objects of the item template. Once the window is gone, this field is
    // the last thing that keeps the template.
    label->slider = Handle<TestSlider>(item->GetComponent<TestSlider>());
    Object::Destroy(win);
    // Destroy waits for the end of the frame. Without this step the window would still be there in
    // the sweep and keep its icon.
    Step(1);
    Assets::UnloadUnusedAssets();
    EXPECT_TRUE(itemTemplate);
    EXPECT_FALSE(icon);
    label->slider = {};
    Assets::UnloadUnusedAssets();
    EXPECT_FALSE(itemTemplate);

    // Loaded again after unloading: a new object.
    EXPECT_NE(windows->LoadAsset<ObjectTemplate>("item"), nullptr);
    ClearLogs();
    // A template is refused with a log line, whereas the single texture below can be unloaded and
    // then loaded afresh.
    EXPECT_FALSE(Assets::UnloadAsset(windows->LoadAsset<ObjectTemplate>("item")));
    EXPECT_EQ(LogsContaining("cannot be unloaded on its own").size(), 1u);
    Handle<Texture2D> back(windows->LoadAsset<Texture2D>("back"));
    EXPECT_TRUE(Assets::UnloadAsset(back.Get()));
    EXPECT_FALSE(back);
    EXPECT_NE(windows->LoadAsset<Texture2D>("back"), nullptr);
}

TEST_F(BundleServiceTest, MemoryCountersFollowLoadsAndUnloads) {
    // Measured before anything is opened; the last check expects exactly this value again, so
    // whatever is added on loading must be taken off on unloading.
    const int64_t base = Assets::GetTotalAllocatedMemory();
    Bundle* atlas = Open("content", "ui/atlas.bytes");
    const int64_t withBundle = Assets::GetTotalAllocatedMemory();
    EXPECT_GT(withBundle, base);
    EXPECT_EQ(Assets::GetRuntimeMemorySize(atlas), atlas->memorySize());
    auto* tex = atlas->LoadAsset<Texture2D>("common");
    EXPECT_EQ(Assets::GetRuntimeMemorySize(tex), 32 * 16 * 4 * 2);
    EXPECT_GE(Assets::GetTotalAllocatedMemory(), withBundle + tex->memorySize());
    EXPECT_GE(Assets::GetTotalReservedMemory(), Assets::GetTotalAllocatedMemory());
    // Gives up the CPU copy, which halves 4096 bytes to 2048. The unload at the end must then
    // subtract the size of that moment and not the size at load time, or the total would miss its
    // starting value.
    tex->Apply(false, true);
    EXPECT_EQ(tex->memorySize(), 32 * 16 * 4) << "no CPU copy once not readable";
    atlas->Unload(true);
    EXPECT_EQ(Assets::GetTotalAllocatedMemory(), base);
}

TEST_F(BundleServiceTest, TheLowMemoryNoticeArrivesOnTheMainThreadQueue) {
    std::vector<std::string> seen;
    const int a = Assets::AddLowMemoryListener([&] { seen.push_back("a"); });
    int b = 0;
    // The id is captured by reference because it is assigned only after the call returns; a copy
    // would still hold 0 when the listener runs.
    b = Assets::AddLowMemoryListener([&] {
        seen.push_back("b");
        Assets::RemoveLowMemoryListener(b);  // removing itself while the notice runs
    });
    Assets::NotifyLowMemory();
    EXPECT_TRUE(seen.empty()) << "delivered in the next main-thread queue phase";
    Step(1);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    Assets::NotifyLowMemory();
    Step(1);
    // Only the first listener is left for the second notice, which shows that removing the other
    // during delivery neither stopped the round nor dropped its neighbour.
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "a"}));
    Assets::RemoveLowMemoryListener(a);
    Assets::NotifyLowMemory();
    Step(1);
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(BundleServiceTest, ImagesLargerThanTheDeviceAllowsOrBrokenAreRefused) {
    // The limit applies to each image as it is loaded: "wide" is refused with one log line, while
    // "sky" from the same bundle still loads.
    SystemInfo::SetMaxTextureSize(32);
    Bundle* photos = Open("content", "ui/photos.bytes");
    ClearLogs();
    EXPECT_EQ(photos->LoadAsset<Texture2D>("wide"), nullptr);
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_NE(Logs()[0].find("larger than the maximum texture size 32"), std::string::npos)
        << Logs()[0];
    EXPECT_NE(photos->LoadAsset<Texture2D>("sky"), nullptr);

    auto* t = NewObject<Texture2D>(2, 2);
    const std::string junk = "not an image at all";
    ClearLogs();
    // A failed decode must leave the texture as it was, so the width is read again afterwards.
    EXPECT_FALSE(t->LoadImage(reinterpret_cast<const uint8_t*>(junk.data()), junk.size()));
    EXPECT_EQ(Logs().size(), 1u);
    EXPECT_EQ(t->width(), 2) << "unchanged";
}

}  // namespace
}  // namespace qov::test
