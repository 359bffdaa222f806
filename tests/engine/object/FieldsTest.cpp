/*
 * Tests how declared fields carry component data from JSON text into objects, from there into live
 * copies, and how stored delegates call methods. Two behaviours and a nested struct declare the
 * fields; the reader turns a template into stored objects, and instantiating such an object yields
 * a live one whose callbacks can run. One shared template feeds the tests for reading, copying and
 * invoking, while tables of broken input check the error text. The behaviours keep a call list and
 * counters, which the tests compare with what should have run.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/assets/TemplateReader.h"
#include "engine/object/Behaviour.h"
#include "engine/object/FieldReader.h"
#include "engine/object/Fields.h"
#include "tests/support/RuntimeFixture.h"

namespace qov::test {
namespace {

using engine::Color;
using engine::Handle;
using engine::SceneObject;
using nlohmann::json;

// The gap before 7 matters: 3 lies inside the range but has no enumerator, and the bad-value table
// expects it to be refused.
enum class Dial : uint8_t { Off, Low, High = 7 };
// The unnamed parameter only selects the overload by type. The strings are what a template may
// write, so "High" reads as 7.
auto EnumNames(Dial) {
    return engine::EnumList<Dial>{{"Off", Dial::Off}, {"Low", Dial::Low}, {"High", Dial::High}};
}
// Has no name list, so the template gives it as a number: 1 reads as B.
enum class Bare { A, B };

// A plain struct, not a behaviour, used for fields nested inside a list. An error in one is
// reported with its index, such as stops[1].color.
struct Stop {
    float at = 0.0f;
    Color color;
    std::vector<Handle<SceneObject>> marks;
    static void DeclareFields(engine::Fields<Stop>& f) {
        f.Field("at", &Stop::at);
        f.Field("color", &Stop::color);
        f.Field("marks", &Stop::marks);
    }
};

class Gauge : public engine::Behaviour {
    ENGINE_CREATABLE_TYPE(Gauge, Behaviour, "Test.FieldGauge")

public:
    bool flag = false;
    int8_t small = 0;
    int64_t big = 0;
    uint16_t port = 0;
    float value = 0.0f;
    double precise = 0.0;
    std::string label;
    Color tint;
    engine::Vector2 v2;
    engine::Vector3 v3;
    engine::Vector4 v4;
    engine::Quaternion rot;
    engine::Rect area;
    Dial dial = Dial::Off;
    Bare bare = Bare::A;
    std::vector<int> ints;
    std::vector<Stop> stops;
    Handle<engine::Transform> needle;
    Handle<SceneObject> panel;
    Handle<Gauge> peer;
    std::vector<Handle<Gauge>> peers;
    engine::EventDelegate onFull;
    // Left out of DeclareFields, so a copy starts at 0 whatever the original holds.
    int notStored = 0;

    // This list and the counter below are undeclared as well, so in a copy they show only what
    // happened to that copy.
    std::vector<std::string> calls;
    int afterReads = 0;
    static inline int createdLive = 0;

    // The cast drops any fraction: 90 with "full" and the needle object gives "Fill 90 full
    // Needle".
    void Fill(float to, const std::string& why, SceneObject* by) {
        calls.push_back("Fill " + std::to_string(static_cast<int>(to)) + " " + why + " " +
                        (by ? by->name() : "null"));
    }
    void Ping() { calls.push_back("Ping"); }
    // Equal roots show that the needle was remapped: one still pointing into the stored original
    // would have a different root and log plain "created". A gauge with no needle logs that too.
    void OnCreate() override {
        ++createdLive;
        // A copy is complete before its first callback: its references already point at
        // the copies.
        calls.push_back(needle && needle->sceneObject()->root() == sceneObject()->root()
                            ? "created with own needle"
                            : "created");
    }

    // The strings are the keys used in templates. Order matters too: the subclass test expects
    // onFull to be the last field declared here.
    static void DeclareFields(engine::Fields<Gauge>& f) {
        f.Field("flag", &Gauge::flag);
        f.Field("small", &Gauge::small);
        f.Field("big", &Gauge::big);
        f.Field("port", &Gauge::port);
        f.Field("value", &Gauge::value);
        f.Field("precise", &Gauge::precise);
        f.Field("label", &Gauge::label);
        f.Field("tint", &Gauge::tint);
        f.Field("v2", &Gauge::v2);
        f.Field("v3", &Gauge::v3);
        f.Field("v4", &Gauge::v4);
        f.Field("rot", &Gauge::rot);
        f.Field("area", &Gauge::area);
        f.Field("dial", &Gauge::dial);
        f.Field("bare", &Gauge::bare);
        f.Field("ints", &Gauge::ints);
        f.Field("stops", &Gauge::stops);
        f.Field("needle", &Gauge::needle);
        f.Field("panel", &Gauge::panel);
        f.Field("peer", &Gauge::peer);
        f.Field("peers", &Gauge::peers);
        f.Field("onFull", &Gauge::onFull);
        // Delegates find these methods by name, and the arguments are checked against the
        // signature before the call.
        f.Method("Fill", &Gauge::Fill);
        f.Method("Ping", &Gauge::Ping);
        f.AfterRead(&Gauge::CountRead);
    }

private:
    void CountRead() { ++afterReads; }
};

// A subclass declares only its own fields; the base's come first.
class BigGauge : public Gauge {
    ENGINE_CREATABLE_TYPE(BigGauge, Gauge, "Test.FieldBigGauge")

public:
    float scale = 1.0f;
    static void DeclareFields(engine::Fields<BigGauge>& f) { f.Field("scale", &BigGauge::scale); }
};

class FieldsTest : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        (void)Gauge::StaticType();
        (void)BigGauge::StaticType();
        // The count is static, so it would otherwise carry over from the previous test.
        Gauge::createdLive = 0;
    }

    // Null means the text was refused. The error, if asked for, is overwritten on success as well,
    // so one string can be reused across reads.
    SceneObject* Read(const std::string& text, std::string* error = nullptr) {
        std::string why;
        SceneObject* so = engine::TemplateReader::ReadText(text, nullptr, why);
        if (error) {
            *error = why;
        }
        return so;
    }
};

// The first gauge refers to ids that appear only further down, among the children, so references
// can be settled only once those objects exist; its peers list even includes the gauge itself. The
// value for big is 2^53 + 1, which a double cannot represent, so it would come out changed if it
// passed through one.
const char* kWindow = R"({
  "name": "Window", "id": "win", "layer": 5, "tag": "Panel",
  "components": [
    {"type": "Engine.Transform", "fields": {"localPosition": [1, 2, 3], "localScale": [2, 2, 2]}},
    {"type": "Test.FieldGauge", "id": "g",
     "fields": {
       "flag": true, "small": -128, "big": 9007199254740993, "port": 65535,
       "value": 0.25, "precise": 1e300, "label": "fuel", "tint": "#FF000080",
       "v2": [1, 2], "v3": [1, 2, 3], "v4": [1, 2, 3, 4], "rot": [0, 0, 0, 1],
       "area": [0, 0, 10, 5], "dial": "High", "bare": 1, "ints": [3, 1, 2],
       "stops": [{"at": 0.5, "color": [0, 1, 0], "marks": [{"ref": "needle"}, null]}],
       "needle": {"ref": "needle"}, "panel": {"ref": "panel"},
       "peer": {"ref": "panel", "component": "Test.FieldGauge"},
       "peers": [{"ref": "g"}, {"ref": "inner"}],
       "onFull": {"target": {"ref": "inner"}, "method": "Fill",
                  "args": [90, "full", {"ref": "needle"}]}}}],
  "children": [
    {"name": "Needle", "id": "needle"},
    {"name": "Panel", "id": "panel", "active": false,
     "components": [{"type": "Test.FieldGauge", "id": "inner", "enabled": false,
                     "fields": {"needle": {"ref": "needle"}}}],
     "children": [{"name": "Deep"}]}]
})";

TEST_F(FieldsTest, ReadsEveryKindIntoStoredObjectsThatGetNoCallbacks) {
    std::string error;
    SceneObject* root = Read(kWindow, &error);
    ASSERT_NE(root, nullptr) << error;
    EXPECT_TRUE(root->isStored());
    EXPECT_FALSE(root->activeInHierarchy());
    EXPECT_TRUE(runtime().rootObjects().empty()) << "stored objects belong to no scene";
    // Gives callbacks two frames in which to appear before the checks below that none did.
    Step(2);

    auto* g = root->GetComponent<Gauge>();
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->flag);
    EXPECT_EQ(g->small, -128);
    EXPECT_EQ(g->big, 9007199254740993LL);
    EXPECT_EQ(g->port, 65535);
    EXPECT_FLOAT_EQ(g->value, 0.25f);
    EXPECT_DOUBLE_EQ(g->precise, 1e300);
    EXPECT_EQ(g->label, "fuel");
    // The last two hex digits are alpha: 0x80 is 128, about 0.5 after dividing by 255.
    EXPECT_EQ(g->tint, (Color{1, 0, 0, 128.0f / 255.0f}));
    EXPECT_EQ(g->v4, (engine::Vector4(1, 2, 3, 4)));
    EXPECT_EQ(g->area, (engine::Rect(0, 0, 10, 5)));
    EXPECT_EQ(g->dial, Dial::High);
    EXPECT_EQ(g->bare, Bare::B);
    EXPECT_EQ(g->ints, (std::vector<int>{3, 1, 2}));
    ASSERT_EQ(g->stops.size(), 1u);
    EXPECT_EQ(g->stops[0].color, (Color{0, 1, 0, 1}));
    SceneObject* needle = root->Find("Needle");
    SceneObject* panel = root->Find("Panel");
    auto* inner = panel->GetComponent<Gauge>();
    EXPECT_EQ(g->stops[0].marks[0].Get(), needle);
    // A null entry keeps its place in the list as an empty handle.
    EXPECT_EQ(g->stops[0].marks[1].Get(), nullptr);
    EXPECT_EQ(g->needle.Get(), needle->transform()) << "an object id picks the field's type";
    EXPECT_EQ(g->panel.Get(), panel);
    EXPECT_EQ(g->peer.Get(), inner);
    EXPECT_EQ(g->peers[0].Get(), g);
    EXPECT_EQ(g->peers[1].Get(), inner);
    EXPECT_EQ(g->onFull.target.Get(), inner);
    EXPECT_EQ(g->afterReads, 1);
    EXPECT_FALSE(static_cast<bool>(inner->enabled));
    EXPECT_FALSE(panel->activeSelf());
    EXPECT_EQ(root->transform()->localPosition(), (engine::Vector3(1, 2, 3)));
    EXPECT_EQ(root->layer, 5);
    EXPECT_EQ(root->tag, "Panel");
    EXPECT_EQ(Gauge::createdLive, 0);
    EXPECT_TRUE(g->calls.empty());
}

TEST_F(FieldsTest, InstantiateCopiesDeeplyAndRemapsInternalReferences) {
    SceneObject* outside = SceneObject::Create("Outside");
    SceneObject* root = Read(kWindow);
    ASSERT_NE(root, nullptr);
    auto* g = root->GetComponent<Gauge>();
    g->notStored = 42;
    g->peers.emplace_back(outside->AddComponent<Gauge>());  // outside the hierarchy: kept
    // Adding a gauge to a live object may already have counted one, so the count restarts before
    // the copy is made.
    Gauge::createdLive = 0;

    SceneObject* parent = SceneObject::Create("Parent");
    SceneObject* copy = SceneObject::Instantiate(root, parent);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isStored());
    EXPECT_EQ(copy->name(), "Window");
    EXPECT_EQ(copy->parent(), parent);
    EXPECT_TRUE(copy->activeInHierarchy());
    auto* cg = copy->GetComponent<Gauge>();
    ASSERT_NE(cg, nullptr);
    ASSERT_NE(cg, g);
    SceneObject* cNeedle = copy->Find("Needle");
    SceneObject* cPanel = copy->Find("Panel");
    ASSERT_NE(cPanel->Find("Deep"), nullptr);
    auto* cInner = cPanel->GetComponent<Gauge>();
    EXPECT_EQ(cg->needle.Get(), cNeedle->transform());
    EXPECT_EQ(cg->panel.Get(), cPanel);
    EXPECT_EQ(cg->peer.Get(), cInner);
    EXPECT_EQ(cg->peers[0].Get(), cg);
    EXPECT_EQ(cg->peers[1].Get(), cInner);
    EXPECT_EQ(cg->peers[2].Get(), outside->GetComponent<Gauge>());
    EXPECT_EQ(cg->stops[0].marks[0].Get(), cNeedle);
    EXPECT_EQ(cg->onFull.target.Get(), cInner);
    // Handles inside delegate arguments are remapped too. This one is held as a general Object
    // handle, so std::get must name that type; it throws if another alternative is stored.
    EXPECT_EQ(std::get<engine::Handle<engine::Object>>(cg->onFull.args[2].value).Get(), cNeedle);
    EXPECT_EQ(cg->label, "fuel");
    EXPECT_EQ(cg->notStored, 0) << "undeclared members start from their defaults";
    // The counter is not copied, so this 1 comes from the hook running once on the copy itself.
    EXPECT_EQ(cg->afterReads, 1);
    EXPECT_EQ(copy->transform()->localScale(), (engine::Vector3(2, 2, 2)));
    // The inactive panel's gauge waits for activation; the root's ran with its copy wired.
    EXPECT_EQ(Gauge::createdLive, 1);
    EXPECT_EQ(cg->calls, (std::vector<std::string>{"created with own needle"}));
    EXPECT_EQ(g->calls.size(), 0u) << "the stored original never gets callbacks";

    // Changing the copy leaves the original alone.
    cg->label = "oil";
    EXPECT_EQ(g->label, "fuel");
}

TEST_F(FieldsTest, DelegatesCallRegisteredMethodsWithTheirStoredArguments) {
    SceneObject* copy = SceneObject::Instantiate(Read(kWindow));
    ASSERT_NE(copy, nullptr);
    auto* g = copy->GetComponent<Gauge>();
    auto* inner = copy->Find("Panel")->GetComponent<Gauge>();
    // The target is disabled and sits on an inactive object, yet a direct delegate call still
    // reaches it.
    EXPECT_TRUE(g->onFull.Invoke());
    EXPECT_EQ(inner->calls.back(), "Fill 90 full Needle");

    struct Case {
        engine::EventDelegate d;
        std::string log;
    };
    // Messages number the arguments from 1. The value 1e300 is a valid double but too large for
    // Fill's float parameter, and g is a component where a scene object is required.
    std::vector<Case> cases = {
        {{inner, "Nope", {}}, "has no method \"Nope\""},
        {{inner, "Ping", {1.0}}, "takes 0 arguments, 1 given"},
        {{inner, "Fill", {"x", "y", copy}}, "argument 1: expected a number"},
        {{inner, "Fill", {1e300, "y", copy}}, "argument 1: number out of range"},
        {{inner, "Fill", {1.0, "y", g}}, "argument 3: the object is not a Engine.SceneObject"},
        {{nullptr, "Ping", {}}, "is gone"},
    };
    for (const Case& c : cases) {
        // Clearing first lets the loop demand exactly one log line per failed call.
        ClearLogs();
        EXPECT_FALSE(c.d.Invoke()) << c.log;
        ASSERT_EQ(Logs().size(), 1u) << c.log;
        EXPECT_NE(Logs()[0].find(c.log), std::string::npos) << Logs()[0];
    }
    engine::EventDelegate ping{inner, "Ping", {}};
    EXPECT_TRUE(ping.Invoke());
    EXPECT_EQ(inner->calls.back(), "Ping");
}

TEST_F(FieldsTest, BadValuesFailWithTheFieldPathAndLeaveNothingBehind) {
    struct Case {
        std::string fields;
        std::string error;
    };
    // Each entry is a field fragment and part of the error it must give. Some sit just past a
    // limit, such as 128 for an int8_t or -1 for a uint16_t. List positions in the path count from
    // 0, so the second item of "ints" is reported as ints[1].
    const std::vector<Case> cases = {
        {R"("flag": 1)", "flag: expected a bool"},
        {R"("small": 128)", "small: integer out of range"},
        {R"("port": -1)", "port: integer out of range"},
        {R"("small": 1.5)", "small: expected an integer"},
        {R"("value": 1e300)", "value: number out of range"},
        {R"("label": 5)", "label: expected a string"},
        {R"("tint": "#12345")", "tint: expected a colour"},
        {R"("tint": [1, 2])", "tint: expected a colour"},
        {R"("v3": [1, 2])", "v3: expected a vector [x, y, z]"},
        {R"("dial": "Max")", "dial: unknown value \"Max\""},
        {R"("dial": 3)", "dial: undeclared value 3"},
        {R"("ints": [1, "2"])", "ints[1]: expected an integer"},
        {R"("stops": [{}, {"color": true}])", "stops[1].color: expected a colour"},
        {R"("stops": [{"size": 1}])", "stops[0].size: no such field"},
        {R"("needle": {"ref": "missing"})", "needle: no object or component has the id"},
        {R"("peer": {"ref": "leaf"})", "peer: \"leaf\" has no Test.FieldGauge"},
        {R"("peer": {"ref": "leaf", "component": "Engine.Transform"})",
         "peer: Engine.Transform is not a Test.FieldGauge"},
        {R"("panel": {"asset": "x.png"})", "panel: asset references are not allowed here"},
        {R"("speed": 1)", "speed: Test.FieldGauge has no such field"},
        {R"("onFull": {"method": 1})", "onFull.method: expected a string"},
    };
    for (const Case& c : cases) {
        // Wraps the fragment in a complete object. The child gives the "leaf" cases an id that
        // does exist, so they fail on the missing or wrong component and not on the lookup.
        const std::string text = R"({"name": "R", "components": [{"type": "Test.FieldGauge",
            "fields": {)" + c.fields +
                                 R"(}}], "children": [{"name": "Leaf", "id": "leaf"}]})";
        const size_t before = runtime().liveObjectCount();
        std::string error;
        EXPECT_EQ(Read(text, &error), nullptr) << c.fields;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.fields << " -> " << error;
        // A frame passes before the count, so removals that wait for a step are finished; a failed
        // read must then leave the count as it was.
        Step(1);
        EXPECT_EQ(runtime().liveObjectCount(), before) << c.fields;
    }
}

TEST_F(FieldsTest, BadStructureIsRefused) {
    // Whole documents here, as the faults lie in the keys and nesting around the fields. The last
    // one stops before its closing brace.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"([])", "an object must be a JSON object"},
        {R"({"components": []})", "an object needs a \"name\""},
        {R"({"name": "a", "colour": 1})", "unknown key \"colour\""},
        {R"({"name": "a", "layer": 32})", "unknown key \"layer\""},
        {R"({"name": "a", "components": [{"type": "No.Such"}]})", "unknown component type"},
        {R"({"name": "a", "components": [{"type": "Engine.Transform"},
            {"type": "Engine.Transform"}]})",
         "two Transform entries"},
        {R"({"name": "a", "components": [{"type": "Engine.Transform", "enabled": true}]})",
         "no behaviour"},
        {R"({"name": "a", "id": "x", "children": [{"name": "b", "id": "x"}]})", "used twice"},
        {"{\"name\": \"a\"", "not valid JSON"},
    };
    for (const auto& [text, want] : cases) {
        std::string error;
        EXPECT_EQ(Read(text, &error), nullptr) << text;
        EXPECT_NE(error.find(want), std::string::npos) << text << " -> " << error;
    }
    // Deep nesting is cut off rather than recursing without bound.
    std::string deep;
    // Opens two more levels than the limit, and the leaf adds one. The second loop closes just as
    // many, so the text is valid JSON and only its depth is at fault.
    for (int i = 0; i < engine::TemplateReader::kMaxDepth + 2; ++i) {
        deep += R"({"name": "n", "children": [)";
    }
    deep += R"({"name": "leaf"})";
    for (int i = 0; i < engine::TemplateReader::kMaxDepth + 2; ++i) {
        deep += "]}";
    }
    std::string error;
    EXPECT_EQ(Read(deep, &error), nullptr);
    EXPECT_NE(error.find("nested too deeply"), std::string::npos);
}

TEST_F(FieldsTest, SubclassFieldsFollowTheBaseAndStoredAndLiveObjectsDoNotMix) {
    std::string error;
    SceneObject* root = Read(R"({"name": "B", "components": [{"type": "Test.FieldBigGauge",
        "fields": {"label": "base", "scale": 3}}]})",
                             &error);
    ASSERT_NE(root, nullptr) << error;
    auto* b = root->GetComponent<BigGauge>();
    EXPECT_EQ(b->label, "base");
    EXPECT_FLOAT_EQ(b->scale, 3.0f);
    std::vector<std::string> names;
    // The callback runs once per class that declares fields, and the last name in each set shows
    // the order: onFull ends Gauge's set and scale is BigGauge's only field. Declaring another
    // Gauge field after onFull changes the expected list.
    engine::ForEachFieldSet(
        b, [&](const engine::FieldSet& set, void*) { names.push_back(set.fields().back().name); });
    EXPECT_EQ(names, (std::vector<std::string>{"onFull", "scale"}));

    SceneObject* live = SceneObject::Create("Live");
    ClearLogs();
    EXPECT_FALSE(live->SetParent(root));
    EXPECT_EQ(LogsContaining("both be stored or both be live").size(), 1u);
    // Instantiating makes a live object, so a stored parent is refused here as well.
    EXPECT_EQ(SceneObject::Instantiate(live, root), nullptr);
}

}  // namespace
}  // namespace qov::test
