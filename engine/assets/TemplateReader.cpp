/*
 * Builds a stored hierarchy from JSON in two passes. MakeObject first creates the objects and
 * components recursively, records their ids and queues their field blocks. ReadAllFields then
 * fills the fields, so a reference can point to something that comes later in the JSON. The
 * builder serves as the field reader's reference resolver and looks ids up in its own table. If
 * either pass fails, the callers destroy the roots made so far.
 */
#include "engine/assets/TemplateReader.h"

#include <map>

#include <nlohmann/json.hpp>

#include "engine/object/Behaviour.h"
#include "engine/object/FieldReader.h"
#include "engine/object/Transform.h"

namespace engine {

namespace {

using nlohmann::json;

// Points into the parsed JSON without copying it, so the document must stay alive and unchanged
// until ReadAllFields is done.
struct PendingFields {
    Component* component;
    const json* fields;
    std::string where;  // object path and component type, for messages
};

// Holds the state of one read: ids, queued fields and roots. One builder serves one call and isn't
// reused after a failure.
class Builder : public RefResolver {
public:
    explicit Builder(const TemplateReader::AssetResolver& assets) : assets_(assets) {}

    // On failure it returns null and leaves the partly built tree in place; the caller must then
    // call DestroyAll. The root has depth 0, so depth 256 is still accepted and 257 is refused.
    SceneObject* MakeObject(const json& in, SceneObject* parent, int depth, std::string& error) {
        if (depth > TemplateReader::kMaxDepth) {
            error = "the hierarchy is nested too deeply";
            return nullptr;
        }
        if (!in.is_object()) {
            error = "an object must be a JSON object";
            return nullptr;
        }
        std::string name;
        const json* components = nullptr;
        const json* children = nullptr;
        const json* id = nullptr;
        bool active = true;
        std::string tag = "Untagged";
        int layer = 0;
        // Values are only collected here and applied after the loop, because the object can't be
        // created before its name is known, whatever order the keys come in.
        for (auto it = in.begin(); it != in.end(); ++it) {
            const std::string& k = it.key();
            const json& v = it.value();
            if (k == "name" && v.is_string()) {
                name = v.get<std::string>();
            } else if (k == "id" && v.is_string()) {
                id = &v;
            } else if (k == "active" && v.is_boolean()) {
                active = v.get<bool>();
            } else if (k == "tag" && v.is_string()) {
                tag = v.get<std::string>();
            } else if (k == "layer" && v.is_number_integer() && v.get<int64_t>() >= 0 &&
                       v.get<int64_t>() < 32) {
                layer = static_cast<int>(v.get<int64_t>());
            } else if (k == "components" && v.is_array()) {
                components = &v;
            } else if (k == "children" && v.is_array()) {
                children = &v;
            } else {
                // Reached by unknown keys and also by known keys with a value of the wrong type or
                // range. The message includes the object's name only if that key was already
                // visited.
                error = "bad or unknown key \"" + k + "\"" + At(parent, name);
                return nullptr;
            }
        }
        if (name.empty()) {
            error = "an object needs a \"name\"" + At(parent, "");
            return nullptr;
        }
        SceneObject* so = SceneObject::CreateStored(name, parent);
        if (!so) {
            error = "no runtime to make objects in";
            return nullptr;
        }
        // Recorded right after creation, so that DestroyAll can reach the tree if a later step
        // fails.
        if (!parent) {
            roots_.push_back(so);
        }
        so->tag = tag;
        so->layer = layer;
        so->SetActive(active);
        if (id && !AddId(id->get<std::string>(), so, error)) {
            return nullptr;
        }
        if (components) {
            for (const json& c : *components) {
                if (!AddComponent(c, so, error)) {
                    return nullptr;
                }
            }
        }
        if (children) {
            for (const json& c : *children) {
                if (!MakeObject(c, so, depth + 1, error)) {
                    return nullptr;
                }
            }
        }
        return so;
    }

    // Runs after all objects exist. The after-read step has its own loop, so each component is
    // complete, and so are those it refers to, before the first one runs.
    bool ReadAllFields(std::string& error) {
        for (const PendingFields& p : pending_) {
            std::string inner;
            if (!FieldReader::ReadObjectFields(*p.fields, p.component, *this, inner)) {
                error = p.where + ": " + inner;
                return false;
            }
        }
        for (const PendingFields& p : pending_) {
            RunAfterRead(p.component);
        }
        return true;
    }

    void DestroyAll() {
        for (SceneObject* r : roots_) {
            engine::Object::DestroyImmediate(r);
        }
        roots_.clear();
    }

    const std::vector<SceneObject*>& roots() const { return roots_; }

    // Called back while fields are being read. A reference without "ref" goes to the asset
    // resolver; otherwise the id selects an object or component. With {"ref": "win"} and a
    // gauge-typed field, the object itself doesn't fit, so the first fitting component on it is
    // returned.
    engine::Object* Resolve(const json& ref, const TypeInfo& wanted, std::string& error) override {
        auto idIt = ref.find("ref");
        if (idIt == ref.end()) {
            if (!assets_) {
                error = "asset references are not allowed here";
                return nullptr;
            }
            return assets_(ref, wanted, error);
        }
        if (!idIt->is_string()) {
            error = "\"ref\" must be an id string";
            return nullptr;
        }
        const json* componentType = nullptr;
        for (auto it = ref.begin(); it != ref.end(); ++it) {
            if (it.key() == "component" && it.value().is_string()) {
                componentType = &it.value();
            } else if (it.key() != "ref") {
                error = "bad or unknown key \"" + it.key() + "\" in a reference";
                return nullptr;
            }
        }
        auto found = ids_.find(idIt->get<std::string>());
        if (found == ids_.end()) {
            error = "no object or component has the id \"" + idIt->get<std::string>() + "\"";
            return nullptr;
        }
        engine::Object* target = found->second;
        auto* asObject = dynamic_cast<SceneObject*>(target);
        auto* asComponent = dynamic_cast<Component*>(target);
        // ids_ holds nothing but objects and components, so when the first cast fails the second
        // one succeeds.
        SceneObject* owner = asObject ? asObject : asComponent->sceneObject();
        const TypeInfo* pick = &wanted;
        if (componentType) {
            pick = TypeInfo::Find(componentType->get<std::string>());
            if (!pick) {
                error = "unknown component type \"" + componentType->get<std::string>() + "\"";
                return nullptr;
            }
            // Refuses a named type that the field couldn't hold, before any search is made.
            if (!pick->IsAssignableTo(wanted)) {
                error = pick->fullName() + " is not a " + wanted.fullName();
                // Without a named type, a target that already fits the field is taken directly.
                // This lets a component's id select that exact component even if its object has
                // several of the same type.
                return nullptr;
            }
        } else if (target->GetType().IsAssignableTo(wanted)) {
            return target;
        }
        for (Component* c : owner->components()) {
            if (c->GetType().IsAssignableTo(*pick) && c->GetType().IsAssignableTo(wanted)) {
                return c;
            }
        }
        // Lets a component's id fill an object-typed field: it yields the object that the
        // component sits on.
        if (!componentType && SceneObject::StaticType().IsAssignableTo(wanted)) {
            return owner;
        }
        error = "\"" + idIt->get<std::string>() + "\" has no " + pick->fullName();
        return nullptr;
    }

private:
    // Builds the location suffix for messages: parent path "Window" and name "Needle" give " (at
    // Window/Needle)". With neither, it gives an empty string.
    static std::string At(SceneObject* parent, const std::string& name) {
        std::string path = parent ? parent->GetPath() : std::string();
        if (!name.empty()) {
            path += (path.empty() ? "" : "/") + name;
        }
        return path.empty() ? std::string() : " (at " + path + ")";
    }

    bool AddId(const std::string& id, engine::Object* o, std::string& error) {
        // emplace doesn't overwrite, so a repeated id is reported while the first owner keeps its
        // entry.
        if (id.empty() || !ids_.emplace(id, o).second) {
            error = "the id \"" + id + "\" is empty or used twice";
            return false;
        }
        return true;
    }

    // Validates one component entry, attaches the component and queues its fields unread. The
    // object belongs to the tree already, so a failure here needs no cleanup of its own.
    bool AddComponent(const json& in, SceneObject* so, std::string& error) {
        const std::string where = " (at " + so->GetPath() + ")";
        if (!in.is_object()) {
            error = "a component must be a JSON object" + where;
            return false;
        }
        std::string type;
        const json* id = nullptr;
        const json* fields = nullptr;
        const json* enabled = nullptr;
        for (auto it = in.begin(); it != in.end(); ++it) {
            const std::string& k = it.key();
            const json& v = it.value();
            if (k == "type" && v.is_string()) {
                type = v.get<std::string>();
            } else if (k == "id" && v.is_string()) {
                id = &v;
            } else if (k == "fields" && v.is_object()) {
                fields = &v;
            } else if (k == "enabled" && v.is_boolean()) {
                enabled = &v;
            } else {
                error = "bad or unknown component key \"" + k + "\"" + where;
                return false;
            }
        }
        const TypeInfo* info = TypeInfo::Find(type);
        if (!info || !info->IsAssignableTo(Component::StaticType())) {
            error = "unknown component type \"" + type + "\"" + where;
            return false;
        }
        Component* c = nullptr;
        // The object already has its transform, so the entry configures that one instead of adding
        // another. transformSeen_ catches a second entry, which would otherwise quietly apply to
        // the same transform.
        if (info == &Transform::StaticType()) {
            if (transformSeen_.count(so) > 0) {
                error = "two Transform entries" + where;
                return false;
            }
            transformSeen_[so] = true;
            c = so->transform();
        } else if (!info->hasFactory()) {
            error = "component type \"" + type + "\" cannot be created" + where;
            return false;
        } else {
            c = so->AddComponent(type);
            if (!c) {
                error = "component type \"" + type + "\" cannot be added" + where;
                return false;
            }
        }
        if (enabled) {
            // Only behaviours have the enabled flag, so the key is an error on other components,
            // even when its value is true.
            auto* b = dynamic_cast<Behaviour*>(c);
            if (!b) {
                error = "\"enabled\" on a component that is no behaviour" + where;
                return false;
            }
            b->enabled = enabled->get<bool>();
        }
        if (id && !AddId(id->get<std::string>(), c, error)) {
            return false;
        }
        if (fields) {
            // The path is put into text now, so that an error in the later pass can still name the
            // place.
            pending_.push_back(PendingFields{c, fields, so->GetPath() + " " + type});
        }
        return true;
    }

    // A reference, not a copy: the resolver passed in must outlive the builder.
    const TemplateReader::AssetResolver& assets_;
    std::map<std::string, engine::Object*, std::less<>> ids_;
    std::map<SceneObject*, bool> transformSeen_;
    std::vector<PendingFields> pending_;
    std::vector<SceneObject*> roots_;
};

}  // namespace

SceneObject* TemplateReader::Read(const json& root, const AssetResolver& assets,
                                  std::string& error) {
    Builder b(assets);
    SceneObject* so = b.MakeObject(root, nullptr, 0, error);
    // Fields are read only if the whole tree was built. Both kinds of failure share the same
    // cleanup.
    if (!so || !b.ReadAllFields(error)) {
        b.DestroyAll();
        return nullptr;
    }
    return so;
}

std::vector<SceneObject*> TemplateReader::ReadRoots(const json& roots, const AssetResolver& assets,
                                                    std::string& error) {
    if (!roots.is_array()) {
        error = "\"roots\" must be an array of objects";
        return {};
    }
    // One builder for all roots gives them a common id table. Fields are read once after the last
    // root, so the first root can refer to objects in the second.
    Builder b(assets);
    for (const json& r : roots) {
        if (!b.MakeObject(r, nullptr, 0, error)) {
            b.DestroyAll();
            return {};
        }
    }
    if (!b.ReadAllFields(error)) {
        b.DestroyAll();
        return {};
    }
    // Roots come back in the order of the array. An empty array also gives an empty result, but
    // leaves error untouched.
    return b.roots();
}

SceneObject* TemplateReader::ReadText(std::string_view text, const AssetResolver& assets,
                                      std::string& error) {
    // The last argument turns exceptions off, so malformed text gives a discarded value to test.
    // The parsed document stays in this local until Read returns, as the queued field pointers
    // require.
    json root = json::parse(text.begin(), text.end(), nullptr, false);
    if (root.is_discarded()) {
        error = "not valid JSON";
        return nullptr;
    }
    return Read(root, assets, error);
}

}  // namespace engine
