/*
 * Gives Lua scripts their view of the engine: scene objects and components, assets, and static
 * services such as time, input and logging. EngineBindings::Register creates one LuaBinder and
 * passes it through the Bind functions, each of which declares classes by chained calls, bases
 * before derived classes. Members are bound directly where the C++ signature suits a script;
 * lambdas step in to pick an overload, fill in default arguments, convert a type or check for a
 * destroyed owner. The small helpers at the top carry the rules those lambdas share: how type
 * names match, when an owner counts as gone, and how a random range is chosen.
 */
#include "engine/lua/EngineBindings.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "engine/app/Application.h"
#include "engine/app/Input.h"
#include "engine/app/Logger.h"
#include "engine/app/Prefs.h"
#include "engine/app/Random.h"
#include "engine/app/Screen.h"
#include "engine/app/SystemInfo.h"
#include "engine/assets/AudioClip.h"
#include "engine/assets/Bundle.h"
#include "engine/assets/Material.h"
#include "engine/assets/Mesh.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/assets/Shader.h"
#include "engine/assets/Sprite.h"
#include "engine/assets/TextAsset.h"
#include "engine/assets/Texture2D.h"
#include "engine/lua/AssetHolderBindings.h"
#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaState.h"
#include "engine/lua/LuaValueTypes.h"
#include "engine/lua/UIInputBindings.h"
#include "engine/lua/UIToolkitBindings.h"
#include "engine/object/Behaviour.h"
#include "engine/object/Component.h"
#include "engine/object/Object.h"
#include "engine/object/SceneObject.h"
#include "engine/object/Transform.h"
#include "engine/object/TypeInfo.h"
#include "engine/render/Camera.h"
#include "engine/runtime/Time.h"

namespace engine {
namespace {

// A type name matches its full name ("Engine.Transform") or the part after the last dot
// ("Transform"), so scripts need not know which module a component lives in.
bool NameMatches(const TypeInfo& type, std::string_view name) {
    const std::string& full = type.fullName();
    if (full == name)
        return true;
    // For "Engine.Transform" the dot is at 6, and the rest from 7 is "Transform". A full name
    // without a dot can match only as a whole. The string_view keeps this comparison from
    // allocating, which matters because it runs for each type in each component's base chain.
    size_t dot = full.rfind('.');
    return dot != std::string::npos && std::string_view(full).substr(dot + 1) == name;
}

// Returns the first match in component order, or null. Each component is tried under its own type
// and then under each base in turn, so asking for a base type also finds a component of a derived
// type. When several components match, the earlier one wins even if a later one matches the name
// more closely.
Component* ComponentByName(const SceneObject& so, std::string_view name) {
    if (name.empty())
        return nullptr;
    for (Component* c : so.components()) {
        // A destroyed component can still be in the list; skipping it lets a live one further on
        // be found.
        if (c->IsDestroyed())
            continue;
        for (const TypeInfo* t = &c->GetType(); t; t = t->base()) {
            if (NameMatches(*t, name))
                return c;
        }
    }
    return nullptr;
}

// Treats a destroyed owner the same as no owner. The component bindings below go through this and
// must handle null, because a script can hold a component longer than its object lives.
SceneObject* OwnerOf(const Component& c) {
    SceneObject* so = c.sceneObject();
    return so && !so->IsDestroyed() ? so : nullptr;
}

// Passes null through, so the GetChild and Find lambdas can wrap a lookup that found nothing
// without a test of their own.
Transform* TransformOf(SceneObject* so) {
    return so ? so->transform() : nullptr;
}

// Integral arguments pick the integer form (upper bound excluded), as scripts expect for
// index picks; anything else picks the float form.
double RandomRange(double min, double max) {
    // A double holds both int limits exactly, so the range test below is exact and the casts to
    // int after it are well defined.
    constexpr double lo = static_cast<double>(std::numeric_limits<int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<int>::max());
    // NaN fails the floor comparison, and an infinity passes it but fails the range test, so both
    // take the float form.
    auto isInt = [&](double d) { return std::floor(d) == d && d >= lo && d <= hi; };
    // Both ends must be whole. Range(1, 3) gives 1 or 2, while Range(1, 2.5) takes the float form.
    // Since the arguments arrive as doubles, 1.0 counts as whole too: Range(0, 1.0) is the integer
    // form and can only give 0.
    if (isInt(min) && isInt(max))
        return Random::Range(static_cast<int>(min), static_cast<int>(max));
    return Random::Range(static_cast<float>(min), static_cast<float>(max));
}

// Declares the object model from the root down: Object, then SceneObject and Component, then
// Behaviour, Transform and Camera. It runs first because the asset and holder bindings name
// Object, Component and Behaviour as bases.
void BindObjects(LuaBinder& b) {
    // The name setter is a lambda that takes a const std::string& and discards any result of
    // SetName. Destroy and DestroyImmediate are static, so a script passes the object as an
    // argument and does not call them on it.
    b.BeginClass<Object>("Object")
        .Property("name", &Object::name, [](Object& o, const std::string& v) { o.SetName(v); })
        .Method("GetInstanceID", &Object::GetInstanceID)
        .StaticMethod("Destroy", &Object::Destroy)
        .StaticMethod("DestroyImmediate", &Object::DestroyImmediate)
        .EndClass();

    // A destroyed parent is an error, not a silent "make it a root": the reference form is
    // tried first and refuses dead objects; nil takes the pointer form.
    auto setParentTo = [](SceneObject& self, SceneObject& parent) {
        return self.SetParent(&parent);
    };
    // The pointer is handed on as it is, so nil arrives at SetParent as null, which makes the
    // object a root. Both forms return SetParent's result to the script.
    auto setRoot = [](SceneObject& self, SceneObject* none) { return self.SetParent(none); };

    // Create and New bind the same function with the same defaults, so a call without arguments
    // asks for an object named "SceneObject" with a null parent. GetComponent and AddComponent
    // take the type as a string and resolve it differently: GetComponent compares names with the
    // components present, whereas AddComponent has to find a registered type.
    b.BeginClass<SceneObject, Object>("SceneObject")
        .StaticMethod("Create", LuaDefaults(&SceneObject::Create, std::string("SceneObject"),
                                            static_cast<SceneObject*>(nullptr)))
        .StaticMethod("New", LuaDefaults(&SceneObject::Create, std::string("SceneObject"),
                                         static_cast<SceneObject*>(nullptr)))
        .StaticMethod("FindWithTag", &SceneObject::FindWithTag)
        .Property("tag", &SceneObject::tag)
        .Property("layer", &SceneObject::layer)
        .Method("SetActive", &SceneObject::SetActive)
        .Property("activeSelf", &SceneObject::activeSelf)
        .Property("activeInHierarchy", &SceneObject::activeInHierarchy)
        .Property("transform", &SceneObject::transform)
        .Property("parent", &SceneObject::parent)
        .Method("SetParent", setParentTo, setRoot)
        .Property("childCount", &SceneObject::childCount)
        .Method("GetChild", &SceneObject::GetChild)
        .Method("GetSiblingIndex", &SceneObject::GetSiblingIndex)
        .Method("SetSiblingIndex", &SceneObject::SetSiblingIndex)
        .Method("Find", &SceneObject::Find)
        .Method("GetPath", &SceneObject::GetPath)
        .Method("GetComponent",
                [](SceneObject& so, std::string_view type) { return ComponentByName(so, type); })
        // Engine types also by their short name ("UILabel" for "Engine.UILabel").
        .Method("AddComponent",
                [](SceneObject& so, std::string_view type) {
                    // The name as written has priority; the "Engine." prefix is tried only when
                    // that name is unknown and the prefixed one exists. "UILabel" thus becomes
                    // "Engine.UILabel". Unlike GetComponent, which accepts the last part of a name
                    // from any module, this finds a short name only under "Engine.".
                    if (TypeInfo::Find(type) == nullptr &&
                        TypeInfo::Find("Engine." + std::string(type)) != nullptr) {
                        return so.AddComponent("Engine." + std::string(type));
                    }
                    // Reached for an exact match and also when neither spelling is known, so
                    // AddComponent then receives the name just as the script wrote it.
                    return so.AddComponent(type);
                })
        .EndClass();

    // The sceneObject property goes through OwnerOf, so it gives null once the owner is destroyed,
    // even if the component still points at it.
    b.BeginClass<Component, Object>("Component")
        .Property("sceneObject", &OwnerOf)
        .Property("transform", &Component::transform)
        .Method("GetComponent",
                [](Component& c, std::string_view type) -> Component* {
                    // Searches the owner's components, so the result can be a sibling or this
                    // component itself. With the owner gone the answer is null.
                    SceneObject* so = OwnerOf(c);
                    return so ? ComponentByName(*so, type) : nullptr;
                })
        .EndClass();

    // Reading converts the enabled member to a plain bool for the script. Writing goes through
    // SetEnabled and not straight to the member, so whatever SetEnabled does besides storing the
    // value also happens for scripts.
    b.BeginClass<Behaviour, Component>("Behaviour")
        .Property(
            "enabled", [](Behaviour& c) { return static_cast<bool>(c.enabled); },
            [](Behaviour& c, bool v) { c.SetEnabled(v); })
        .Property("isActiveAndEnabled", &Behaviour::isActiveAndEnabled)
        .EndClass();

    // Position, rotation and their local forms bind directly to accessor pairs. The eulerAngles
    // property has no pair of its own here: reading converts the world rotation to angles, and
    // writing builds a quaternion from x, y and z and sets the world rotation. The angles read
    // back can therefore differ from those written while describing the same rotation. The
    // lossyScale, forward, up and right properties have no setter.
    b.BeginClass<Transform, Component>("Transform")
        .Property("position", &Transform::position, &Transform::SetPosition)
        .Property("localPosition", &Transform::localPosition, &Transform::SetLocalPosition)
        .Property("rotation", &Transform::rotation, &Transform::SetRotation)
        .Property("localRotation", &Transform::localRotation, &Transform::SetLocalRotation)
        .Property("localScale", &Transform::localScale, &Transform::SetLocalScale)
        .Property("localEulerAngles", &Transform::localEulerAngles, &Transform::SetLocalEulerAngles)
        .Property(
            "eulerAngles", [](Transform& t) { return t.rotation().eulerAngles(); },
            [](Transform& t, const Vector3& e) { t.SetRotation(Quaternion::Euler(e.x, e.y, e.z)); })
        .Property("lossyScale", &Transform::lossyScale)
        .Property("forward", &Transform::forward)
        .Property("up", &Transform::up)
        .Property("right", &Transform::right)
        .Method("TransformPoint", &Transform::TransformPoint)
        .Method("InverseTransformPoint", &Transform::InverseTransformPoint)
        .Method("TransformDirection", &Transform::TransformDirection)
        .Method("InverseTransformDirection", &Transform::InverseTransformDirection)
        .Property("parent", &Transform::parent)
        .Method(
            "SetParent",
            [](Transform& t, Transform& parent) {
                // The hierarchy is changed through the owning scene objects, so both transforms
                // need a live owner. If either is gone the result is false and nothing is moved.
                // This reference form comes first for the same reason as in SceneObject.SetParent.
                SceneObject* so = OwnerOf(t);
                SceneObject* p = OwnerOf(parent);
                return so && p && so->SetParent(p);
            },
            [](Transform& t, Transform* none) {
                // Nil takes this form: the null goes on to the owner's SetParent, which makes the
                // object a root. The result is false when this transform's own owner is gone.
                SceneObject* so = OwnerOf(t);
                return so && so->SetParent(none ? OwnerOf(*none) : nullptr);
            })
        .Property("childCount",
                  [](Transform& t) {
                      // A transform without a live owner reports 0 children, so a script loop over
                      // them simply does not run.
                      SceneObject* so = OwnerOf(t);
                      return so ? so->childCount() : 0;
                  })
        .Method("GetChild",
                [](Transform& t, int index) {
                    // The owner returns a child scene object, and TransformOf turns it into the
                    // transform that a caller working with transforms expects. A missing owner or
                    // a missing child both end as null.
                    SceneObject* so = OwnerOf(t);
                    return TransformOf(so ? so->GetChild(index) : nullptr);
                })
        .Method("Find",
                [](Transform& t, std::string_view path) {
                    // Works like GetChild, but the owner resolves a path in place of an index; a
                    // path that finds nothing gives null.
                    SceneObject* so = OwnerOf(t);
                    return TransformOf(so ? so->Find(path) : nullptr);
                })
        .EndClass();

    b.BeginClass<Camera, Behaviour>("Camera").Property("depth", &Camera::depth).EndClass();
}

// Declares the asset classes and the bundles that supply them. Asset and Texture come first: the
// classes after them build on these two, and so do the render-texture and cube-map bindings that
// AssetHolderBindings adds later.
void BindAssets(LuaBinder& b) {
    b.BeginClass<Asset, Object>("Asset").EndClass();
    b.BeginClass<Texture, Asset>("Texture")
        .Property("width", &Texture::width)
        .Property("height", &Texture::height)
        .EndClass();
    // New passes only a size, so a script's texture is RGBA32 without mipmaps, and the constructor
    // clamps the size to at least 1 x 1. The format property is cast to its number, so RGBA32
    // reads as 4. Apply, LoadImage and EncodeToJPG are lambdas because a member pointer does not
    // carry default arguments: through them Apply never makes a texture unreadable, and JPEG
    // quality is 75.
    b.BeginClass<Texture2D, Texture>("Texture2D")
        .StaticMethod("New", [](int w, int h) { return NewObject<Texture2D>(w, h); })
        .Property("format", [](const Texture2D& t) { return static_cast<int>(t.format()); })
        .Property("isReadable", &Texture2D::isReadable)
        .Method("GetPixel", &Texture2D::GetPixel)
        .Method("SetPixel", &Texture2D::SetPixel)
        .Method("Apply", [](Texture2D& t) { t.Apply(); })
        .Method("LoadImage",
                [](Texture2D& t, const LuaBytes& bytes) {
                    // Without the third argument the texture stays readable after a load. Data
                    // that does not decode gives false and one log line, with the old pixels kept,
                    // so scripts should test the result.
                    return t.LoadImage(bytes.data(), bytes.size());
                })
        .Method("EncodeToPNG", [](const Texture2D& t) { return LuaBytes(t.EncodeToPNG()); })
        .Method("EncodeToJPG", [](const Texture2D& t) { return LuaBytes(t.EncodeToJPG()); })
        .EndClass();
    b.BeginClass<Sprite, Asset>("Sprite")
        .Property("texture", &Sprite::texture)
        .Property("pivot", &Sprite::pivot)
        .Property("pixelsPerUnit", &Sprite::pixelsPerUnit)
        .EndClass();
    // A script can resolve a property name once with PropertyToID and reuse the number: Material's
    // HasProperty and its float, colour and texture calls accept either a name or an id. SetInt,
    // GetInt and the keyword calls accept names only.
    b.BeginClass<Shader, Asset>("Shader")
        .StaticMethod("Find", [](const std::string& name) { return Shader::Find(name); })
        .StaticMethod("PropertyToID",
                      [](const std::string& name) { return Shader::PropertyToID(name); })
        .Property("shaderName", &Shader::shaderName)
        .Property("renderQueue", &Shader::renderQueue)
        .EndClass();
    // Properties by name or by Shader.PropertyToID.
    b.BeginClass<Material, Asset>("Material")
        .StaticMethod("New", [](Shader* shader) { return NewObject<Material>(shader); })
        .StaticMethod("Copy", [](Material* m) { return m ? NewObject<Material>(*m) : nullptr; })
        .Property("shader", &Material::shader, &Material::SetShader)
        .Property("renderQueue", &Material::renderQueue, &Material::SetRenderQueue)
        .Property("mainTexture", &Material::mainTexture, &Material::SetMainTexture)
        .Property("color", &Material::color, &Material::SetColorValue)
        .Method(
            "HasProperty", [](const Material& m, const std::string& n) { return m.HasProperty(n); },
            [](const Material& m, int id) { return m.HasProperty(id); })
        .Method(
            "SetFloat", [](Material& m, const std::string& n, float v) { m.SetFloat(n, v); },
            [](Material& m, int id, float v) { m.SetFloat(id, v); })
        .Method(
            "GetFloat", [](const Material& m, const std::string& n) { return m.GetFloat(n); },
            [](const Material& m, int id) { return m.GetFloat(id); })
        .Method("SetInt", [](Material& m, const std::string& n, int v) { m.SetInt(n, v); })
        .Method("GetInt", [](const Material& m, const std::string& n) { return m.GetInt(n); })
        .Method(
            "SetColor", [](Material& m, const std::string& n, const Color& c) { m.SetColor(n, c); },
            [](Material& m, int id, const Color& c) { m.SetColor(id, c); })
        .Method(
            "GetColor", [](const Material& m, const std::string& n) { return m.GetColor(n); },
            [](const Material& m, int id) { return m.GetColor(id); })
        .Method(
            "SetTexture", [](Material& m, const std::string& n, Texture* t) { m.SetTexture(n, t); },
            [](Material& m, int id, Texture* t) { m.SetTexture(id, t); })
        .Method(
            "GetTexture", [](const Material& m, const std::string& n) { return m.GetTexture(n); },
            [](const Material& m, int id) { return m.GetTexture(id); })
        .Method("EnableKeyword", [](Material& m, const std::string& k) { m.EnableKeyword(k); })
        .Method("DisableKeyword", [](Material& m, const std::string& k) { m.DisableKeyword(k); })
        .Method("IsKeywordEnabled",
                [](const Material& m, const std::string& k) { return m.IsKeywordEnabled(k); })
        .EndClass();
    b.BeginClass<Mesh, Asset>("Mesh").Property("vertexCount", &Mesh::vertexCount).EndClass();
    // Both properties copy the same stored bytes; nothing is decoded or trimmed. The text copy is
    // built from a view with a length, so a zero byte inside does not cut it short. Binary content
    // goes through bytes, which wraps it as LuaBytes.
    b.BeginClass<TextAsset, Asset>("TextAsset")
        .Property("text", [](const TextAsset& t) { return std::string(t.text()); })
        .Property("bytes",
                  [](const TextAsset& t) { return LuaBytes(t.bytes().begin(), t.bytes().end()); })
        .EndClass();
    b.BeginClass<AudioClip, Asset>("AudioClip")
        .Property("length", &AudioClip::length)
        .Property("samples", &AudioClip::samples)
        .Property("channels", &AudioClip::channels)
        .Property("frequency", &AudioClip::frequency)
        .EndClass();
    // Instantiate has two forms because the C++ default for the parent is not visible to Lua:
    // without an argument the lambda relies on that default, otherwise it passes the script's
    // parent on.
    b.BeginClass<ObjectTemplate, Asset>("ObjectTemplate")
        .Property("root", &ObjectTemplate::root)
        .Method(
            "Instantiate", [](const ObjectTemplate& t) { return t.Instantiate(); },
            [](const ObjectTemplate& t, SceneObject* parent) { return t.Instantiate(parent); })
        .EndClass();
    // A bundle is what a bundle load hands the scripts; they read its assets by name (or
    // full path) and type, engine types also by their short name ("ObjectTemplate").
    b.BeginClass<Bundle, Object>("Bundle")
        .StaticMethod("LoadFromFile",
                      [](const std::string& path) { return Bundle::LoadFromFile(path); })
        .StaticMethod("Find", [](const std::string& name) { return Bundle::Find(name); })
        .Property("bundleName", &Bundle::bundleName)
        .Method("Contains",
                [](const Bundle& bundle, const std::string& name) { return bundle.Contains(name); })
        .Method("LoadAsset",
                [](Bundle& bundle, const std::string& name, std::string_view type) -> Object* {
                    const TypeInfo* t = TypeInfo::Find(type);
                    // The same fallback as in AddComponent: "Texture2D" is not found as written,
                    // so "Engine.Texture2D" is tried.
                    if (t == nullptr) {
                        t = TypeInfo::Find("Engine." + std::string(type));
                    }
                    // A type unknown under both spellings gives null without asking the bundle. To
                    // the script this looks the same as any other null result, so a misspelt type
                    // name is worth checking first.
                    return t ? bundle.LoadAsset(name, *t) : nullptr;
                })
        .Method("Unload", [](Bundle& bundle, bool all) { bundle.Unload(all); })
        .EndClass();
}

// Binds the application, time, screen and device classes. They have static members only, so
// scripts use them by class name and never create an instance.
void BindApplication(LuaBinder& b) {
    // The values are cast from the C++ enumerators and not written out as numbers, so script names
    // follow any renumbering there. A new enumerator still has to be added here by hand before
    // scripts can name it.
    b.BeginEnum("Platform")
        .Value("Android", static_cast<int>(Platform::Android))
        .Value("IOSPlayer", static_cast<int>(Platform::IOSPlayer))
        .Value("WindowsPlayer", static_cast<int>(Platform::WindowsPlayer))
        .Value("MacPlayer", static_cast<int>(Platform::MacPlayer))
        .Value("WindowsEditor", static_cast<int>(Platform::WindowsEditor))
        .Value("MacEditor", static_cast<int>(Platform::MacEditor))
        .Value("LinuxPlayer", static_cast<int>(Platform::LinuxPlayer))
        .EndEnum();
    b.BeginEnum("NetworkReachability")
        .Value("NotReachable", static_cast<int>(NetworkReachability::NotReachable))
        .Value("CarrierData", static_cast<int>(NetworkReachability::CarrierData))
        .Value("LocalArea", static_cast<int>(NetworkReachability::LocalArea))
        .EndEnum();

    // The targetFrameRate property is the only one with a setter; the others report state that
    // scripts can read but not assign.
    b.BeginClass<Application>("Application")
        .StaticProperty("platform", &Application::platform)
        .StaticProperty("isEditor", &Application::isEditor)
        .StaticProperty("isMobilePlatform", &Application::isMobilePlatform)
        .StaticProperty("version", &Application::version)
        .StaticProperty("identifier", &Application::identifier)
        .StaticProperty("productName", &Application::productName)
        .StaticProperty("dataPath", &Application::dataPath)
        .StaticProperty("persistentDataPath", &Application::persistentDataPath)
        .StaticProperty("packagePath", &Application::packagePath)
        .StaticProperty("cachePath", &Application::cachePath)
        .StaticProperty("pointerSize", &Application::pointerSize)
        .StaticProperty("targetFrameRate", &Application::targetFrameRate,
                        &Application::SetTargetFrameRate)
        .StaticProperty("reachability", &Application::reachability)
        .StaticProperty("isQuitting", &Application::isQuitting)
        .StaticProperty("isFocused", &Application::isFocused)
        .StaticProperty("isPaused", &Application::isPaused)
        .StaticMethod("Quit", &Application::Quit)
        .EndClass();

    // Only timeScale, fixedStep and maximumDeltaTime have setters. Script names are bound exactly
    // as spelled, and the spelling varies: realTime has a capital T, realtimeAsDouble does not.
    b.BeginClass<Time>("Time")
        .StaticProperty("time", &Time::time)
        .StaticProperty("deltaTime", &Time::deltaTime)
        .StaticProperty("unscaledTime", &Time::unscaledTime)
        .StaticProperty("unscaledDeltaTime", &Time::unscaledDeltaTime)
        .StaticProperty("realTime", &Time::realTime)
        .StaticProperty("timeAsDouble", &Time::timeAsDouble)
        .StaticProperty("realtimeAsDouble", &Time::realtimeAsDouble)
        .StaticProperty("frameCount", &Time::frameCount)
        .StaticProperty("timeScale", &Time::timeScale, &Time::SetTimeScale)
        .StaticProperty("fixedStep", &Time::fixedStep, &Time::SetFixedStep)
        .StaticProperty("smoothedDeltaTime", &Time::smoothedDeltaTime)
        .StaticProperty("maximumDeltaTime", &Time::maximumDeltaTime, &Time::SetMaximumDeltaTime)
        .StaticProperty("inFixedTimeStep", &Time::inFixedTimeStep)
        .EndClass();

    // Width and height have no setters, so a script changes the size through SetResolution;
    // fullScreen can be assigned by itself.
    b.BeginClass<Screen>("Screen")
        .StaticProperty("width", &Screen::width)
        .StaticProperty("height", &Screen::height)
        .StaticProperty("fullScreen", &Screen::fullScreen, &Screen::SetFullScreen)
        .StaticProperty("dpi", &Screen::dpi)
        .StaticMethod("SetResolution", &Screen::SetResolution)
        .EndClass();

    // The maxTextureSize property gives the reported number as it is. Texture2D replaces a value
    // of zero or less with 16384, so the limit it applies can differ from what a script reads
    // here.
    b.BeginClass<SystemInfo>("SystemInfo")
        .StaticProperty("deviceModel", &SystemInfo::deviceModel)
        .StaticProperty("deviceName", &SystemInfo::deviceName)
        .StaticProperty("deviceUniqueIdentifier", &SystemInfo::deviceUniqueIdentifier)
        .StaticProperty("operatingSystem", &SystemInfo::operatingSystem)
        .StaticProperty("processorType", &SystemInfo::processorType)
        .StaticProperty("processorCount", &SystemInfo::processorCount)
        .StaticProperty("processorFrequency", &SystemInfo::processorFrequency)
        .StaticProperty("systemMemorySize", &SystemInfo::systemMemorySize)
        .StaticProperty("graphicsDeviceName", &SystemInfo::graphicsDeviceName)
        .StaticProperty("graphicsDeviceVersion", &SystemInfo::graphicsDeviceVersion)
        .StaticProperty("graphicsShaderLevel", &SystemInfo::graphicsShaderLevel)
        .StaticProperty("graphicsMemorySize", &SystemInfo::graphicsMemorySize)
        .StaticProperty("maxTextureSize", &SystemInfo::maxTextureSize)
        .StaticMethod("Supports", &SystemInfo::Supports)
        .EndClass();
}

// Binds input, saved preferences, random numbers and logging, again as static members only.
void BindServices(LuaBinder& b) {
    b.BeginEnum("TouchPhase")
        .Value("Began", static_cast<int>(TouchPhase::Began))
        .Value("Moved", static_cast<int>(TouchPhase::Moved))
        .Value("Held", static_cast<int>(TouchPhase::Held))
        .Value("Ended", static_cast<int>(TouchPhase::Ended))
        .Value("Canceled", static_cast<int>(TouchPhase::Canceled))
        .EndEnum();

    b.BeginClass<Input>("Input")
        .StaticProperty("touchCount", &Input::touchCount)
        .StaticMethod("GetTouch", &Input::GetTouch)
        .StaticProperty("mousePosition", &Input::mousePosition)
        .StaticMethod("GetMouseButton", &Input::GetMouseButton)
        .StaticMethod("GetKey", &Input::GetKey)
        .StaticMethod("GetKeyDown", &Input::GetKeyDown)
        .StaticMethod("GetKeyUp", &Input::GetKeyUp)
        .StaticMethod("GetAxis", &Input::GetAxis)
        .StaticProperty("acceleration", &Input::acceleration)
        .EndClass();

    // LuaDefaults lets a script leave out the fallback: GetInt with just a key passes 0, and
    // GetFloat passes 0.0. The GetString default is an empty view that points at no storage, so it
    // cannot outlive a buffer.
    b.BeginClass<Prefs>("Prefs")
        .StaticMethod("GetString", LuaDefaults(&Prefs::GetString, std::string_view()))
        .StaticMethod("SetString", &Prefs::SetString)
        .StaticMethod("GetInt", LuaDefaults(&Prefs::GetInt, 0))
        .StaticMethod("SetInt", &Prefs::SetInt)
        .StaticMethod("GetFloat", LuaDefaults(&Prefs::GetFloat, 0.0f))
        .StaticMethod("SetFloat", &Prefs::SetFloat)
        .StaticMethod("HasKey", &Prefs::HasKey)
        .StaticMethod("DeleteKey", &Prefs::DeleteKey)
        .StaticMethod("DeleteAll", &Prefs::DeleteAll)
        .StaticMethod("Save", &Prefs::Save)
        .EndClass();

    // The engine keeps no readable seed: `seed` reads as nil and writes reseed.
    b.BeginClass<Random>("Random")
        .StaticMethod("Range", &RandomRange)
        .StaticProperty("value", &Random::value)
        .StaticMethod("InitState", &Random::InitState)
        .StaticProperty(
            "seed", []() { return LuaRef(); }, [](uint32_t seed) { Random::InitState(seed); })
        .EndClass();

    b.BeginEnum("LogType")
        .Value("Error", static_cast<int>(LogType::Error))
        .Value("Assert", static_cast<int>(LogType::Assert))
        .Value("Warning", static_cast<int>(LogType::Warning))
        .Value("Log", static_cast<int>(LogType::Log))
        .Value("Exception", static_cast<int>(LogType::Exception))
        .EndEnum();

    // The message is optional, so a script that calls Logger.Log() with no argument logs an empty
    // message and does not fail on a missing argument.
    b.BeginClass<Logger>("Logger")
        .StaticMethod("Log", LuaDefaults(&Logger::Log, std::string_view()))
        .StaticMethod("LogWarning", LuaDefaults(&Logger::LogWarning, std::string_view()))
        .StaticMethod("LogError", LuaDefaults(&Logger::LogError, std::string_view()))
        .EndClass();
}

}  // namespace

void EngineBindings::Register(LuaState& state) {
    // An unusable state is left alone: the function returns without a log line or a result, so a
    // caller that needs to know must check usable() itself.
    if (!state.usable())
        return;
    LuaBinder b(state);
    // The first three calls must keep this order. BindAssets derives Asset and Bundle from Object,
    // and AssetHolderBindings derives its classes from Asset, Texture, Component and Behaviour,
    // which the two calls before it declare.
    BindObjects(b);
    BindAssets(b);
    AssetHolderBindings::Register(b);
    BindApplication(b);
    BindServices(b);
    UIToolkitBindings::Register(b);
    // Takes the Lua state itself and not the shared binder, unlike the calls above.
    UIInputBindings::Register(state);
}

}  // namespace engine
