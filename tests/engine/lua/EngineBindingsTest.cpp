/*
 * Tests the script side of the engine by running short Lua chunks and comparing what they leave
 * behind with the C++ objects. Scripts store results in globals, which Number, String, Bool and
 * GlobalType read back afterwards. A call that fails inside a binding is added to the error list
 * while the script goes on, so Run can succeed with errors present and the list has to be checked
 * separately. Objects are shared both ways: C++ creates some for scripts to find, and scripts
 * create some for C++ to inspect.
 */
#include "engine/lua/EngineBindings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/app/Application.h"
#include "engine/app/Input.h"
#include "engine/app/Logger.h"
#include "engine/app/Prefs.h"
#include "engine/app/Screen.h"
#include "engine/object/SceneObject.h"
#include "engine/object/Transform.h"
#include "engine/render/Camera.h"
#include "engine/runtime/ResetRegistry.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/Time.h"
#include "engine/ui/UILabel.h"
#include "tests/engine/lua/LuaTestFixture.h"
#include "tests/fixtures/TestTypes.h"
#include "tests/support/TempDir.h"

namespace engine {
namespace {

using ::testing::HasSubstr;

class EngineBindingsTest : public testing::LuaFixture {
protected:
    // The order matters: the runtime comes first, the script state is started next, and the
    // bindings are registered into the started state. An error during registration would show in
    // the list, so it stops the test here.
    void SetUp() override {
        LuaFixture::SetUp();
        runtime = std::make_unique<Runtime>();  // facts and input start from the defaults
        // Prefs saved by a script land in this temporary folder, from which the round-trip test
        // loads them again.
        Application::SetPersistentDataPath(dir.path());
        Prefs::DeleteAll();
        ASSERT_TRUE(state->Start());
        EngineBindings::Register(*state);
        ASSERT_TRUE(errors.empty()) << errors.front().message;
    }
    // Takes things down in reverse: the runtime with its objects, then static values, and the Lua
    // fixture last.
    void TearDown() override {
        runtime.reset();
        Prefs::DeleteAll();
        ResetRegistry::RunAll();
        LuaFixture::TearDown();
    }

    // Joins the messages, one per line, for the failure output of the checks.
    std::string ErrorText() const {
        std::string all;
        for (const auto& e : errors)
            all += e.message + "\n";
        return all;
    }

    qov::test::TempDir dir{"qov-enginebind"};
    std::unique_ptr<Runtime> runtime;
};

// Builds Root/a/b with both ways of creating an object, then compares the script's view with the
// engine's own tree.
TEST_F(EngineBindingsTest, ScriptBuildsAHierarchyAndFindsByPath) {
    ASSERT_TRUE(Run(R"(
        root = SceneObject.Create("Root")
        local a = SceneObject.New("a", root)
        local b = SceneObject.Create("b")
        b:SetParent(a)
        b.tag = "Player"
        b.layer = 5
        found = root:Find("a/b")
        tFound = root.transform:Find("a/b")
        missing = root:Find("a/zz")
        count = root.childCount
        firstChild = root:GetChild(0).name
        outOfRange = root:GetChild(3)
        path = found:GetPath()
        tag, layer = found.tag, found.layer
        sameTransform = tFound == found.transform
        viaType = found:GetComponent("Transform") == found.transform
        viaFullName = found:GetComponent("Engine.Transform") == found.transform
        viaBase = found:GetComponent("Component") == found.transform
        unknown = found:GetComponent("NoSuchType")
        root:SetActive(false)
        selfActive, inHierarchy = found.activeSelf, found.activeInHierarchy
        id = found:GetInstanceID()
    )")) << ErrorText();
    // Needed besides the check on Run, which does not fail when a binding reports an error.
    EXPECT_TRUE(errors.empty()) << ErrorText();

    std::vector<SceneObject*> roots = runtime->rootObjects();
    // The object b began as a root of its own; a single root left shows that SetParent moved it.
    ASSERT_EQ(roots.size(), 1u);
    SceneObject* b = roots[0]->Find("a/b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->tag, "Player");
    EXPECT_EQ(b->layer, 5);
    // Equal ids prove that the script holds this very object and not one that merely has the same
    // name.
    EXPECT_EQ(Number("id"), b->GetInstanceID());
    EXPECT_EQ(String("path"), "Root/a/b");
    EXPECT_EQ(String("tag"), "Player");
    EXPECT_EQ(Number("layer"), 5);
    EXPECT_EQ(Number("count"), 1);
    EXPECT_EQ(String("firstChild"), "a");
    // A path, a child index or a type name that matches nothing gives nil and no error, so scripts
    // can test for it.
    EXPECT_EQ(GlobalType("missing"), LUA_TNIL);
    EXPECT_EQ(GlobalType("outOfRange"), LUA_TNIL);
    EXPECT_EQ(GlobalType("unknown"), LUA_TNIL);
    EXPECT_TRUE(Bool("sameTransform"));
    EXPECT_TRUE(Bool("viaType"));
    EXPECT_TRUE(Bool("viaFullName"));
    EXPECT_TRUE(Bool("viaBase"));
    // Switching the root off leaves the own flag of b on, while its state in the hierarchy turns
    // off with the parent.
    EXPECT_TRUE(Bool("selfActive"));
    EXPECT_FALSE(Bool("inHierarchy"));
}

TEST_F(EngineBindingsTest, TransformValuesCrossAsScriptValueTypes) {
    SceneObject* parent = SceneObject::Create("P");
    // The offset makes local and world positions differ. The child is put at local (1, 2, 3), so
    // the script must read (11, 2, 3) as its world position.
    parent->transform()->SetLocalPosition({10, 0, 0});
    SceneObject* child = SceneObject::Create("C", parent);
    (void)child;
    ASSERT_TRUE(Run(R"(
        local t = SceneObject.FindWithTag("Untagged"):Find("C").transform
        t.localPosition = Vector3.New(1, 2, 3)
        t.localScale = Vector3.New(2, 2, 2)
        t.localEulerAngles = Vector3.New(0, 90, 0)
        local p = t.position
        px, py, pz = p.x, p.y, p.z
        isVector = getmetatable(p) == Vector3
        isQuat = getmetatable(t.rotation) == Quaternion
        summed = (t.localPosition + Vector3.New(1, 1, 1)).z
        yaw = t.localEulerAngles.y
        parentName = t.parent.sceneObject.name
    )")) << ErrorText();
    EXPECT_TRUE(errors.empty()) << ErrorText();
    Transform* t = child->transform();
    EXPECT_FLOAT_EQ(t->localPosition().y, 2.0f);
    EXPECT_FLOAT_EQ(t->localScale().x, 2.0f);
    EXPECT_FLOAT_EQ(Number("px"), 11.0);
    EXPECT_FLOAT_EQ(Number("py"), 2.0);
    EXPECT_FLOAT_EQ(Number("pz"), 3.0);
    // The angle is set as Euler values and read back from the rotation, so a small rounding error
    // is allowed.
    EXPECT_NEAR(Number("yaw"), 90.0, 1e-3);
    EXPECT_EQ(Number("summed"), 4.0);
    // Values must carry the script's own metatables; without them the addition in the chunk would
    // not work on what a property returns.
    EXPECT_TRUE(Bool("isVector"));
    EXPECT_TRUE(Bool("isQuat"));
    EXPECT_EQ(String("parentName"), "P");
}

// Runs each faulty assignment on the same object and expects one error, no change and a script
// that carries on.
TEST_F(EngineBindingsTest, BadValuesAreReportedAndLeaveTheTransformAsItWas) {
    SceneObject* so = SceneObject::Create("Target");
    so->transform()->SetLocalPosition({4, 5, 6});
    struct Case {
        const char* code;
        const char* message;
    };
    // The second row is the subtle one: x and y are fine and only z is missing, so the value has
    // to be checked whole before anything is written.
    const Case cases[] = {
        {"t.localPosition = 5", "Vector3 expected"},
        {"t.localPosition = {x = 1, y = 2}", "'z' is not a number"},
        {"t.position = 'up'", "Vector3 expected"},
        {"t.nosuch = 1", "not a field or property"},
        {"t.forward = Vector3.New(1, 0, 0)", "read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        errors.clear();
        // The three pieces form a single line, since Lua needs no separator between statements.
        // The last statement is reached only if the faulty one did not end the chunk.
        ASSERT_TRUE(Run(std::string("local t = SceneObject.FindWithTag('Untagged').transform ") +
                        c.code + " reached = true"));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_THAT(errors[0].message, HasSubstr(c.message));
        EXPECT_TRUE(Bool("reached"));
        // The starting z of 6 must survive every row, including the one whose table lacks that
        // field.
        EXPECT_FLOAT_EQ(so->transform()->localPosition().z, 6.0f);
        // Clears the marker, because globals outlive a chunk and the next row would otherwise pass
        // on the value left by this one.
        lua_pushnil(L);
        lua_setglobal(L, "reached");
    }
}

// Follows a script reference through the three stages of Destroy: still usable in the same frame,
// null after it, and an error on use from then on.
TEST_F(EngineBindingsTest, DestroyedObjectReadsNullAndUseIsAReportedError) {
    ASSERT_TRUE(Run(R"(
        go = SceneObject.Create("Doomed")
        tr = go.transform
        Object.Destroy(go)
        pendingNull = IsNull(go)
    )")) << ErrorText();
    EXPECT_FALSE(Bool("pendingNull")) << "Destroy takes effect at the end of the frame";
    // Finishes the frame in which Destroy was called; the object and its transform both go at its
    // end.
    runtime->Step(0.1f);

    ASSERT_TRUE(Run("goNull, trNull = IsNull(go), IsNull(tr)"));
    EXPECT_TRUE(Bool("goNull"));
    EXPECT_TRUE(Bool("trNull"));

    // Covers methods, property reads and property writes, on the object as well as on its
    // transform, since each goes through the bindings in its own way.
    const char* uses[] = {
        "go:SetActive(true)", "local n = go.name",     "go.tag = 'x'",
        "go:GetInstanceID()", "local p = tr.position", "tr.localScale = Vector3.New(1, 1, 1)",
        "go:Find('a')",
    };
    for (const char* use : uses) {
        SCOPED_TRACE(use);
        errors.clear();
        ASSERT_TRUE(Run(std::string(use) + " reached = true"));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_THAT(errors[0].message, HasSubstr("destroyed"));
        EXPECT_TRUE(Bool("reached")) << "the failed call returns nothing and the script goes on";
        // Reset for the next use, which must set the marker by itself.
        lua_pushnil(L);
        lua_setglobal(L, "reached");
    }
}

TEST_F(EngineBindingsTest, DestroyImmediateFromScriptTakesEffectAtOnce) {
    ASSERT_TRUE(Run(R"(
        go = SceneObject.Create("Now")
        SceneObject.DestroyImmediate(go)
        isNull = IsNull(go)
        Object.Destroy(go)
    )")) << ErrorText();
    EXPECT_TRUE(Bool("isNull"));
    // The chunk destroys the same object a second time. Unlike other uses of a destroyed object,
    // that is accepted silently.
    EXPECT_TRUE(errors.empty()) << ErrorText();
}

// A destroyed parent must not be treated like nil, because nil means "make it a root" and the
// child would quietly leave its place.
TEST_F(EngineBindingsTest, DestroyedParentIsRefusedInsteadOfMakingARoot) {
    SceneObject* holder = SceneObject::Create("Holder");
    SceneObject* child = SceneObject::Create("Child", holder);
    ASSERT_TRUE(Run(R"(
        dead = SceneObject.Create("Dead")
        local deadTransform = dead.transform
        SceneObject.DestroyImmediate(dead)
        child = SceneObject.FindWithTag("Untagged"):Find("Child")
        child:SetParent(dead)
        child.transform:SetParent(deadTransform)
    )"));
    // One error from the object's SetParent and one from the transform's; after both the child
    // still sits under its holder.
    ASSERT_EQ(errors.size(), 2u) << ErrorText();
    EXPECT_THAT(errors[0].message, HasSubstr("destroyed"));
    EXPECT_THAT(errors[1].message, HasSubstr("destroyed"));
    EXPECT_EQ(child->parent(), holder);

    errors.clear();
    // An explicit nil is the proper way to make a root. The child is still known here because the
    // earlier chunk stored it in a global.
    ASSERT_TRUE(Run("child:SetParent(nil) isRoot = child.parent == nil"));
    EXPECT_TRUE(errors.empty()) << ErrorText();
    EXPECT_TRUE(Bool("isRoot"));
    EXPECT_EQ(child->parent(), nullptr);
}

TEST_F(EngineBindingsTest, PrefsRoundTripFromScriptThroughTheFile) {
    ASSERT_TRUE(Run(R"(
        Prefs.SetString("name", "h\195\169llo")
        Prefs.SetInt("level", 42)
        Prefs.SetFloat("volume", 0.25)
        Prefs.SetString("gone", "x")
        Prefs.DeleteKey("gone")
        saved = Prefs.Save()
    )")) << ErrorText();
    EXPECT_TRUE(Bool("saved"));
    // Empties the values in memory, so what the next chunk reads can only have come from the saved
    // file.
    Prefs::DeleteAll();
    ASSERT_TRUE(Prefs::Load(dir.path()));
    ASSERT_TRUE(Run(R"(
        name = Prefs.GetString("name")
        level = Prefs.GetInt("level")
        volume = Prefs.GetFloat("volume")
        hasGone = Prefs.HasKey("gone")
        fallback = Prefs.GetInt("absent", 7)
        wrongType = Prefs.GetInt("name", -1)
        Prefs.DeleteAll()
        afterAll = Prefs.HasKey("level")
    )")) << ErrorText();
    EXPECT_TRUE(errors.empty()) << ErrorText();
    // The script wrote the character as the decimal bytes 195 and 169, which are C3 and A9 in hex,
    // the UTF-8 form of one accented letter. Both must pass through the file unchanged.
    EXPECT_EQ(String("name"), "h\xC3\xA9llo");
    EXPECT_EQ(Number("level"), 42);
    EXPECT_FLOAT_EQ(Number("volume"), 0.25);
    EXPECT_FALSE(Bool("hasGone"));
    EXPECT_EQ(Number("fallback"), 7);
    // The key exists but holds a string, so the integer read gives the caller's default and not a
    // converted value.
    EXPECT_EQ(Number("wrongType"), -1);
    EXPECT_FALSE(Bool("afterAll"));
}

// 1e20 is far above the largest 32-bit int, 2147483647. The call must store nothing, not a clipped
// or wrapped number.
TEST_F(EngineBindingsTest, PrefsRefuseNumbersOutOfIntRange) {
    ASSERT_TRUE(Run("Prefs.SetInt('big', 1e20) has = Prefs.HasKey('big')"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(Bool("has"));
}

TEST_F(EngineBindingsTest, ClockAndScreenFactsAreVisible) {
    // Two frames of 0.25 s at normal speed give the script a clock with values to compare.
    runtime->Step(0.25f);
    runtime->Step(0.25f);
    ASSERT_TRUE(Run(R"(
        frames, t, dt = Time.frameCount, Time.time, Time.deltaTime
        Time.timeScale = 2
        w, h, full = Screen.width, Screen.height, Screen.fullScreen
        accepted = Screen.SetResolution(800, 600, true)
        refused = Screen.SetResolution(0, 600, false)
        w2, h2, full2 = Screen.width, Screen.height, Screen.fullScreen
    )")) << ErrorText();
    EXPECT_TRUE(errors.empty()) << ErrorText();
    EXPECT_EQ(Number("frames"), Time::frameCount());
    EXPECT_FLOAT_EQ(Number("t"), Time::time());
    EXPECT_FLOAT_EQ(Number("dt"), 0.25);
    EXPECT_FLOAT_EQ(Time::timeScale(), 2.0f);
    // The scale of 2 set by the script takes effect with the next frame: 0.25 x 2 = 0.5. The delta
    // the script read before that remains 0.25.
    runtime->Step(0.25f);
    EXPECT_FLOAT_EQ(Time::deltaTime(), 0.5f);
    // The time scale is a static value, so it is set back to normal speed by hand.
    Time::SetTimeScale(1.0f);
    EXPECT_EQ(Number("w"), 1920);
    EXPECT_EQ(Number("h"), 1080);
    EXPECT_FALSE(Bool("full"));
    EXPECT_TRUE(Bool("accepted"));
    // A width of 0 is turned down with false, and the size and mode accepted just before stay in
    // force.
    EXPECT_FALSE(Bool("refused"));
    EXPECT_EQ(Number("w2"), 800);
    EXPECT_EQ(Number("h2"), 600);
    EXPECT_TRUE(Bool("full2"));
}

TEST_F(EngineBindingsTest, ApplicationFactsAndQuit) {
    Application::SetPlatform(Platform::IOSPlayer);
    Application::SetVersion("1.4.2");
    ASSERT_TRUE(Run(R"(
        isIos = Application.platform == Platform.IOSPlayer
        androidValue = Platform.Android
        version = Application.version
        Application.targetFrameRate = 45
        before = Application.isQuitting
        Application.Quit()
        after = Application.isQuitting
    )")) << ErrorText();
    EXPECT_TRUE(errors.empty()) << ErrorText();
    EXPECT_TRUE(Bool("isIos"));
    // Platform names reach scripts as plain numbers equal to the C++ enum values, so the two sides
    // can be compared directly.
    EXPECT_EQ(Number("androidValue"), static_cast<int>(Platform::Android));
    EXPECT_EQ(String("version"), "1.4.2");
    EXPECT_EQ(Application::targetFrameRate(), 45);
    EXPECT_FALSE(Bool("before"));
    EXPECT_TRUE(Bool("after"));
    // The flag changes at once and on both sides, within the chunk that asked to quit.
    EXPECT_TRUE(Application::isQuitting());
}

TEST_F(EngineBindingsTest, ApplicationFactsAreReadOnlyForScripts) {
    ASSERT_TRUE(Run("Application.dataPath = '/tmp/evil'"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].message, HasSubstr("read-only"));
    EXPECT_EQ(Application::dataPath(), "");
}

// Feeds one touch in from C++ and reads it through the bindings, nested positions included.
TEST_F(EngineBindingsTest, TouchesArriveAsTouchValues) {
    Touch t;
    t.fingerId = 3;
    t.position = {100, 200};
    t.deltaPosition = {1, -2};
    t.phase = TouchPhase::Moved;
    t.tapCount = 2;
    Input::SetTouches({t});
    ASSERT_TRUE(Run(R"(
        count = Input.touchCount
        local touch = Input.GetTouch(0)
        isTouch = getmetatable(touch) == Touch
        finger, x, dy, taps = touch.fingerId, touch.position.x, touch.deltaPosition.y, touch.tapCount
        moved = touch.phase == TouchPhase.Moved
        canceled = Input.GetTouch(5).phase == TouchPhase.Canceled
        key = Input.GetKey("escape")
    )")) << ErrorText();
    EXPECT_TRUE(errors.empty()) << ErrorText();
    EXPECT_EQ(Number("count"), 1);
    EXPECT_TRUE(Bool("isTouch"));
    EXPECT_EQ(Number("finger"), 3);
    EXPECT_EQ(Number("x"), 100);
    EXPECT_EQ(Number("dy"), -2);
    EXPECT_EQ(Number("taps"), 2);
    EXPECT_TRUE(Bool("moved"));
    // An index past the last touch gives a touch in the canceled phase, not nil or an error, so a
    // script may read its fields without checking first.
    EXPECT_TRUE(Bool("canceled"));
    EXPECT_FALSE(Bool("key"));
}

// The form of the arguments picks the kind of result: whole bounds give whole numbers with the
// upper bound left out, so Range(0, 3) yields 0, 1 or 2, while 0.5 and 1.5 give fractions. The 200
// rounds make it very unlikely that a wrong form goes unnoticed.
TEST_F(EngineBindingsTest, RandomRangePicksIntegerFormForWholeNumbers) {
    ASSERT_TRUE(Run(R"(
        Random.seed = 7
        ints, floats, intsInRange = true, false, true
        for i = 1, 200 do
            local n = Random.Range(0, 3)
            if n ~= math.floor(n) then ints = false end
            if n < 0 or n >= 3 then intsInRange = false end
            local f = Random.Range(0.5, 1.5)
            if f ~= math.floor(f) then floats = true end
        end
        Random.InitState(99) a = Random.value
        Random.InitState(99) b = Random.value
        same = a == b
        degenerate = Random.Range(5, 5)
    )")) << ErrorText();
    EXPECT_TRUE(errors.empty()) << ErrorText();
    EXPECT_TRUE(Bool("ints"));
    EXPECT_TRUE(Bool("intsInRange"));
    EXPECT_TRUE(Bool("floats"));
    // The same seed must give the same next value, which scripts need for repeatable sequences.
    EXPECT_TRUE(Bool("same"));
    // With equal bounds there is no number below the upper one, so the bound itself comes back.
    EXPECT_EQ(Number("degenerate"), 5);
}

TEST_F(EngineBindingsTest, BehavioursLabelsAndCamerasFromScript) {
    // Both components sit on one object, so the script can go from the label straight to the
    // camera beside it.
    SceneObject* so = SceneObject::Create("Ui");
    UILabel* label = so->AddComponent<UILabel>();
    Camera* camera = so->AddComponent<Camera>();
    ASSERT_TRUE(Run(R"(
        local go = SceneObject.FindWithTag("Untagged")
        local label = go:GetComponent("UILabel")
        label.text = "hello"
        label.color = Color.New(1, 0, 0, 0.5)
        isColor = getmetatable(label.color) == Color
        owner = label.sceneObject.name
        local cam = label:GetComponent("Camera")
        cam.enabled = false
        camEnabled = cam.enabled
        cam.depth = 3
    )")) << ErrorText();
    EXPECT_TRUE(errors.empty()) << ErrorText();
    EXPECT_EQ(label->text(), "hello");
    EXPECT_FLOAT_EQ(label->color().a, 0.5f);
    EXPECT_FLOAT_EQ(label->color().g, 0.0f);
    EXPECT_TRUE(Bool("isColor"));
    EXPECT_EQ(String("owner"), "Ui");
    EXPECT_FALSE(Bool("camEnabled"));
    // The script's write is checked on the C++ object too, since reading it back in Lua alone
    // would not show that it had arrived.
    EXPECT_FALSE(static_cast<bool>(camera->enabled));
    EXPECT_FLOAT_EQ(camera->depth, 3.0f);
}

TEST_F(EngineBindingsTest, LoggerDeliversScriptLinesWithTheirType) {
    std::vector<std::pair<std::string, LogType>> lines;
    // The listener writes into a local list, so it has to be removed before that list goes out of
    // scope.
    int id = Logger::AddLogListener(
        [&](const std::string& c, const std::string&, LogType t) { lines.emplace_back(c, t); });
    bool echo = Logger::consoleEcho();
    Logger::SetConsoleEcho(false);
    // The result is kept and checked only after the echo setting and the listener are put back; an
    // ASSERT at this point would leave the test with both still changed.
    bool ok = Run("Logger.Log('one') Logger.LogWarning('two') Logger.LogError('three', 'stack')");
    Logger::SetConsoleEcho(echo);
    Logger::RemoveLogListener(id);
    ASSERT_TRUE(ok) << ErrorText();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::make_pair(std::string("one"), LogType::Log));
    EXPECT_EQ(lines[1], std::make_pair(std::string("two"), LogType::Warning));
    EXPECT_EQ(lines[2], std::make_pair(std::string("three"), LogType::Error));
}

// Sends a texture through PNG and back, then changes a copied material and checks that the
// original keeps its values.
TEST_F(EngineBindingsTest, ScriptsUseTexturesAndMaterials) {
    ASSERT_TRUE(Run(R"(
        local t = Texture2D.New(3, 2)
        t:SetPixel(1, 1, Color(1, 0, 0, 1))
        local png = t:EncodeToPNG()
        local u = Texture2D.New(1, 1)
        loaded = u:LoadImage(png)
        w, h, red = u.width, u.height, u:GetPixel(1, 1).r
        badImage = u:LoadImage("not an image")
        local m = Material.New(nil)
        m:SetFloat("_Cutoff", 0.5)
        m:SetFloat(Shader.PropertyToID("_Other"), 2)
        m:EnableKeyword("CLIP")
        m.mainTexture = u
        local c = Material.Copy(m)
        c:SetFloat("_Cutoff", 0.25)
        cutoff, copyCutoff, other = m:GetFloat("_Cutoff"), c:GetFloat("_Cutoff"), m:GetFloat("_Other")
        clip, sameTex, queue = c:IsKeywordEnabled("CLIP"), c.mainTexture == u, c.renderQueue
        noShader = Shader.Find("No/Such")
    )")) << ErrorText();
    EXPECT_TRUE(Bool("loaded"));
    // The receiving texture was created as 1 x 1, so 3 x 2 shows that loading an image takes over
    // the size of the image.
    EXPECT_EQ(Number("w"), 3);
    EXPECT_EQ(Number("h"), 2);
    EXPECT_NEAR(Number("red"), 1.0, 1e-6);
    // Bytes that are no image give false, which the script can test without an error ending it.
    EXPECT_FALSE(Bool("badImage"));
    EXPECT_DOUBLE_EQ(Number("cutoff"), 0.5);
    EXPECT_DOUBLE_EQ(Number("copyCutoff"), 0.25);
    // Set through the numeric id and read by name: both lead to the same property.
    EXPECT_DOUBLE_EQ(Number("other"), 2);
    EXPECT_TRUE(Bool("clip"));
    EXPECT_TRUE(Bool("sameTex"));
    // This material has no shader to take a queue from, and 2000 is what it reports then.
    EXPECT_EQ(Number("queue"), 2000);
    EXPECT_EQ(GlobalType("noShader"), LUA_TNIL);
}

// The atlas bundle of the UI fixture holds a texture and a template both named "common":
// the type picks one; the window bundle refers to the atlas bundle opened before it.
TEST_F(EngineBindingsTest, ScriptsOpenBundlesAndReadAssetsByNameAndType) {
    const std::string folder = qov::test::FixtureBundles("ui");
    // The fixture folder is handed over as a Lua global placed in front of the chunk, and the
    // script builds its file paths from it.
    ASSERT_TRUE(Run("folder = '" + folder + "'" + R"(
        local atlas = Bundle.LoadFromFile(folder .. "/ui/atlas.bytes")
        found = Bundle.Find(atlas.bundleName) == atlas
        local template = atlas:LoadAsset("common", "ObjectTemplate")
        sprites = #template.root:GetComponent("UIAtlas"):GetListOfSprites()
        texWidth = atlas:LoadAsset("common", "Engine.Texture2D").width
        noClip = atlas:LoadAsset("common", "AudioClip")
        noType = atlas:LoadAsset("common", "No.Such.Type")
        noAsset = atlas:LoadAsset("missing", "ObjectTemplate")
        has, hasNot = atlas:Contains("common"), atlas:Contains("missing")
        noFile = Bundle.LoadFromFile(folder .. "/ui/missing.bytes")
        local windows = Bundle.LoadFromFile(folder .. "/ui/windows.bytes")
        local win = windows:LoadAsset("alert", "ObjectTemplate"):Instantiate()
        local bg = UITools.FindInChildren(win, "Background"):GetComponent("UISprite")
        windowName, sameAtlas = win.name, bg.atlas == template.root:GetComponent("UIAtlas")
        windows:Unload(false)
        gone = Bundle.Find(windows.bundleName or "") == nil
    )")) << ErrorText();
    EXPECT_TRUE(Bool("found"));
    EXPECT_EQ(Number("sprites"), 2);
    // Here the type is given with its full name, while the template before it was asked for by the
    // short one; both forms are understood.
    EXPECT_EQ(Number("texWidth"), 32);
    // A wrong type, an unknown type name and a missing asset all look the same to the script: nil.
    EXPECT_EQ(GlobalType("noClip"), LUA_TNIL);
    EXPECT_EQ(GlobalType("noType"), LUA_TNIL);
    EXPECT_EQ(GlobalType("noAsset"), LUA_TNIL);
    EXPECT_TRUE(Bool("has"));
    EXPECT_FALSE(Bool("hasNot"));
    EXPECT_EQ(GlobalType("noFile"), LUA_TNIL);
    EXPECT_EQ(String("windowName"), "Alert");
    // The window's sprite and the script reach one and the same atlas component, so the reference
    // between the bundles points at the loaded template and not at a copy.
    EXPECT_TRUE(Bool("sameAtlas"));
    EXPECT_TRUE(Bool("gone"));
}

}  // namespace
}  // namespace engine
