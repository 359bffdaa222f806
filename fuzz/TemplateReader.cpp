// The template reader: hierarchy JSON into stored objects, then a live copy of them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app/Logger.h"
#include "engine/assets/TemplateReader.h"
#include "engine/assets/Texture2D.h"
#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"
#include "engine/runtime/Runtime.h"

namespace {

enum class Mode { A, B };
// The parameter has no name because only its type counts: it selects this overload for Mode.
auto EnumNames(Mode) {
    return engine::EnumList<Mode>{{"A", Mode::A}, {"B", Mode::B}};
}

// A plain struct with its own DeclareFields, so the parts list below nests records in a list, and
// marks nests a list of object handles in each record.
struct Part {
    float at = 0;
    std::vector<engine::Handle<engine::SceneObject>> marks;
    static void DeclareFields(engine::Fields<Part>& f) {
        f.Field("at", &Part::at);
        f.Field("marks", &Part::marks);
    }
};

// One field of each kind.
class Probe : public engine::Behaviour {
    ENGINE_CREATABLE_TYPE(Probe, Behaviour, "Fuzz.Probe")

public:
    bool b = false;
    int8_t i8 = 0;
    uint32_t u32 = 0;
    int64_t i64 = 0;
    float f = 0;
    double d = 0;
    std::string s;
    engine::Color c;
    engine::Vector2 v2;
    engine::Vector3 v3;
    engine::Vector4 v4;
    engine::Quaternion q;
    engine::Rect r;
    Mode m = Mode::A;
    std::vector<std::vector<int>> grid;
    std::vector<Part> parts;
    engine::Handle<engine::Transform> t;
    // A handle to the same component type, so the type lets one probe refer to another or to
    // itself.
    engine::Handle<Probe> peer;
    engine::Handle<engine::Texture2D> tex;
    engine::EventDelegate onEvent;
    // Declared below as a method by name. The empty body means that a call from onEvent exercises
    // the binding and nothing else.
    void Hit(float) {}
    static void DeclareFields(engine::Fields<Probe>& fl) {
        fl.Field("b", &Probe::b);
        fl.Field("i8", &Probe::i8);
        fl.Field("u32", &Probe::u32);
        fl.Field("i64", &Probe::i64);
        fl.Field("f", &Probe::f);
        fl.Field("d", &Probe::d);
        fl.Field("s", &Probe::s);
        fl.Field("c", &Probe::c);
        fl.Field("v2", &Probe::v2);
        fl.Field("v3", &Probe::v3);
        fl.Field("v4", &Probe::v4);
        fl.Field("q", &Probe::q);
        fl.Field("r", &Probe::r);
        fl.Field("m", &Probe::m);
        fl.Field("grid", &Probe::grid);
        fl.Field("parts", &Probe::parts);
        fl.Field("t", &Probe::t);
        fl.Field("peer", &Probe::peer);
        fl.Field("tex", &Probe::tex);
        fl.Field("onEvent", &Probe::onEvent);
        fl.Method("Hit", &Probe::Hit);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first call and kept for all later inputs. Console echo goes off before the
    // runtime is constructed, and Probe's type is touched before any input is read.
    static engine::Runtime* runtime = [] {
        engine::Logger::SetConsoleEcho(false);
        auto* rt = new engine::Runtime();
        (void)Probe::StaticType();
        return rt;
    }();
    // Initialized after the runtime, and shared by all inputs instead of being made per run.
    static engine::Texture2D* texture = engine::NewObject<engine::Texture2D>(2, 2);
    // Ignores the JSON reference and answers by type alone: the shared texture where a Texture2D
    // fits the wanted type, otherwise null. Nothing is captured, since texture is static.
    const engine::TemplateReader::AssetResolver assets =
        [](const nlohmann::json&, const engine::TypeInfo& wanted, std::string&) -> engine::Object* {
        return texture->GetType().IsAssignableTo(wanted) ? texture : nullptr;
    };
    std::string error;
    // The view borrows the input bytes and carries their length, because the data has no
    // terminating zero. A null root is an ordinary outcome here.
    engine::SceneObject* root = engine::TemplateReader::ReadText(
        std::string_view(reinterpret_cast<const char*>(data), size), assets, error);
    if (root) {
        // Copied before either event fires, so the copy reflects the hierarchy as it was read.
        engine::SceneObject* copy = engine::SceneObject::Instantiate(root);
        for (engine::SceneObject* so : {root, copy}) {
            if (auto* p = so ? so->GetComponent<Probe>() : nullptr) {
                p->onEvent.Invoke();
            }
        }
        // Both hierarchies go before the next input, since the runtime outlives this call.
        engine::Object::DestroyImmediate(copy);
        engine::Object::DestroyImmediate(root);
    }
    // Runs for rejected input too, with no time passing.
    runtime->Step(0.0f);
    return 0;
}
