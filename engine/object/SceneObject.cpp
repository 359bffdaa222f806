/*
 * Builds, links, activates, copies and destroys the tree of scene objects and their components.
 * Make and Attach hand ownership to the current Runtime, while the tree itself holds plain
 * pointers. SetActive, SetParent and Instantiate finish in ApplyHierarchyActive, which compares
 * the new state with the one before and walks down the tree when it differs, running component
 * callbacks. Those callbacks may change the tree, so the walks go over copied lists and check
 * again at each step. Stored trees get no callbacks until Instantiate makes its copy live.
 */
#include "engine/object/SceneObject.h"

#include <algorithm>
#include <unordered_map>

#include "engine/app/Logger.h"
#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"
#include "engine/object/Transform.h"
#include "engine/runtime/Runtime.h"

namespace engine {

SceneObject::SceneObject() = default;

SceneObject* SceneObject::Create(std::string name, SceneObject* parent) {
    return Make(std::move(name), parent, false);
}

SceneObject* SceneObject::CreateStored(std::string name, SceneObject* parent) {
    return Make(std::move(name), parent, true);
}

SceneObject* SceneObject::Make(std::string name, SceneObject* parent, bool stored) {
    Runtime* rt = Runtime::Current();
    if (!rt) {
        Logger::LogError("SceneObject.Create: no runtime for \"" + name + "\"");
        return nullptr;
    }
    std::unique_ptr<SceneObject> owned(new SceneObject());
    SceneObject* so = owned.get();
    so->SetName(std::move(name));
    so->stored_ = stored;
    // Set before the Transform is attached, because Attach activates a component at once when its
    // object is active.
    so->activeInHierarchy_ = !stored;
    rt->Adopt(std::move(owned));
    if (!stored) {
        rt->RegisterSceneObject(so);
    }
    // transform_ is still null here, which is what lets Attach accept a Transform; later ones are
    // refused.
    so->transform_ = so->AddComponent<Transform>();
    // A live object starts active as a root, so an inactive parent deactivates it again here. If
    // the parent is refused, the object is still returned, as a root.
    if (parent) {
        so->SetParent(parent);
    }
    return so;
}

// Needs a current Runtime. The objects stay inactive: the caller follows with
// ApplyHierarchyActive, once the whole tree is registered.
void SceneObject::MakeLive() {
    Runtime* rt = Runtime::Current();
    stored_ = false;
    rt->RegisterSceneObject(this);
    for (Component* c : components_) {
        // Attach left these unregistered while the object was stored.
        if (auto* b = dynamic_cast<Behaviour*>(c); b && !c->IsDestroyed()) {
            rt->RegisterBehaviour(b);
        }
    }
    for (SceneObject* child : children()) {
        child->MakeLive();
    }
}

SceneObject* SceneObject::FindWithTag(std::string_view tag) {
    Runtime* rt = Runtime::Current();
    if (!rt) {
        return nullptr;
    }
    for (SceneObject* so : rt->sceneObjects_) {
        if (so && !so->IsDestroyed() && so->activeInHierarchy() && so->tag == tag) {
            return so;
        }
    }
    return nullptr;
}

std::vector<SceneObject*> SceneObject::FindAllWithTag(std::string_view tag) {
    std::vector<SceneObject*> out;
    if (Runtime* rt = Runtime::Current()) {
        for (SceneObject* so : rt->sceneObjects_) {
            if (so && !so->IsDestroyed() && so->activeInHierarchy() && so->tag == tag) {
                out.push_back(so);
            }
        }
    }
    return out;
}

bool SceneObject::ParentActive() const {
    return parent_ == nullptr || parent_->activeInHierarchy();
}

void SceneObject::SetActive(bool value) {
    // Neither case runs callbacks; a destroyed object keeps the flag it had.
    if (activeSelf_ == value || IsDestroyed()) {
        activeSelf_ = IsDestroyed() ? activeSelf_ : value;
        return;
    }
    // Read before the flag changes. Under an inactive parent the state is false before and after,
    // so only the flag is stored, and it takes effect when the parent is activated.
    const bool was = activeInHierarchy();
    activeSelf_ = value;
    ApplyHierarchyActive(was);
}

// `wasActive` is the state from before the caller changed the flag or the parent; the cached value
// alone can't tell what changed. An equal state ends here without touching the subtree.
void SceneObject::ApplyHierarchyActive(bool wasActive) {
    const bool now = !stored_ && activeSelf_ && ParentActive();
    if (now == wasActive) {
        activeInHierarchy_ = now;
        return;
    }
    if (now) {
        ActivateTree();
    } else {
        DeactivateTree();
    }
}

void SceneObject::ActivateTree() {
    // Set before the callbacks, so a component added by one of them is activated by Attach; it is
    // not in the copied list below.
    activeInHierarchy_ = true;
    // Copies: callbacks may add or remove components and children.
    const std::vector<Component*> comps = components_;
    for (Component* c : comps) {
        if (!activeInHierarchy()) {
            return;  // a callback deactivated it; the rest stays for the next activation
        }
        if (!c->IsDestroyed()) {
            c->Activate();
        }
    }
    const std::vector<SceneObject*> kids(children().begin(), children().end());
    for (SceneObject* child : kids) {
        if (!activeInHierarchy()) {
            return;
        }
        // A callback may have destroyed the child, moved it elsewhere or activated it already; the
        // last check keeps it from being activated twice. A child with its own flag off stays
        // inactive with its whole subtree.
        if (!child->IsDestroyed() && child->parent_ == this && child->activeSelf_ &&
            !child->activeInHierarchy_) {
            child->ActivateTree();
        }
    }
}

void SceneObject::DeactivateTree() {
    // Cleared first, so a component added by a callback below is not activated.
    activeInHierarchy_ = false;
    const std::vector<Component*> comps = components_;
    for (Component* c : comps) {
        if (activeInHierarchy_) {
            return;  // a callback activated it again; that activation already settled the rest
        }
        if (!c->IsDestroyed()) {
            c->Deactivate();
        }
    }
    const std::vector<SceneObject*> kids(children().begin(), children().end());
    for (SceneObject* child : kids) {
        if (activeInHierarchy_) {
            return;
        }
        // Children that are already inactive have had their callbacks, so their subtrees are
        // skipped.
        if (!child->IsDestroyed() && child->parent_ == this && child->activeInHierarchy_) {
            child->DeactivateTree();
        }
    }
}

bool SceneObject::SetParent(SceneObject* parent) {
    // A child given to an object whose destruction is running would outlive it.
    if (IsDestroyed() || (parent && (parent->IsDestroyed() || parent->IsDestroyRunning()))) {
        Logger::LogError("SceneObject.SetParent: object destroyed");
        return false;
    }
    if (parent && parent->stored_ != stored_) {
        Logger::LogError("SceneObject.SetParent: \"" + name() +
                         "\" and its new parent must both be stored or both be live");
        return false;
    }
    // Walks up from the new parent; meeting this object means a cycle. With a/b/c, giving a the
    // parent c visits c, b, then a, and is refused.
    for (SceneObject* p = parent; p; p = p->parent_) {
        if (p == this) {
            Logger::LogError("SceneObject.SetParent: \"" + name() +
                             "\" cannot become a child of itself or of its descendant");
            return false;
        }
    }
    // Giving the same parent again keeps the sibling order and the Transform's change stamp.
    if (parent == parent_) {
        return true;
    }
    // Must be read before the parent changes, as it is what ApplyHierarchyActive compares with.
    const bool was = activeInHierarchy();
    DetachFromParent();
    parent_ = parent;
    if (parent) {
        // The size before the push is the new child's slot; it counts the emptied slots at the
        // front too.
        slotInParent_ = parent->childSlots_.size();
        parent->childSlots_.push_back(this);
    }
    // The local values stay, but the world placement may move with the new parent, so the stamp
    // must advance. This comes before the callbacks, which can then see it.
    if (transform_) {
        transform_->Touch();
    }
    ApplyHierarchyActive(was);
    return true;
}

// Only unlinks: the active state and the change stamp are left to the caller.
void SceneObject::DetachFromParent() {
    if (!parent_) {
        return;
    }
    SceneObject& p = *parent_;
    auto& list = p.childSlots_;
    const size_t slot = slotInParent_;
    parent_ = nullptr;
    if (slot < p.childFront_ || slot >= list.size() || list[slot] != this) {
        return;  // not listed (cannot happen while the slots are kept right)
    }
    // Removing the first child leaves a null slot and moves childFront_ on, so no sibling needs a
    // new number.
    if (slot == p.childFront_) {
        list[slot] = nullptr;
        ++p.childFront_;
        if (p.childFront_ == list.size()) {
            list.clear();
            // Drops the null slots once there are at least 32 and they fill half the list.
            // Emptying 64 children from the front compacts at the 32nd removal and renumbers the
            // 32 that remain; a list of 10 is just cleared at the end.
            p.childFront_ = 0;
        } else if (p.childFront_ >= 32 && p.childFront_ * 2 >= list.size()) {
            list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(p.childFront_));
            p.childFront_ = 0;
            p.RenumberChildren(0);
        }
        return;
    }
    // The later siblings move down one slot and need new numbers; for the last child there are
    // none.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(slot));
    p.RenumberChildren(slot);
}

// `from` must not lie before childFront_, since the slots there are null.
void SceneObject::RenumberChildren(size_t from) {
    for (size_t i = from; i < childSlots_.size(); ++i) {
        childSlots_[i]->slotInParent_ = i;
    }
}

SceneObject* SceneObject::GetChild(int index) const {
    if (index < 0 || index >= childCount()) {
        return nullptr;
    }
    return childSlots_[childFront_ + static_cast<size_t>(index)];
}

int SceneObject::GetSiblingIndex() const {
    if (!parent_) {
        return 0;
    }
    // Slots count from the start of the list, indices from the first child: slot 5 with
    // childFront_ at 3 is index 2.
    return static_cast<int>(slotInParent_ - parent_->childFront_);
}

// The index is the place after the move, and out-of-range values are clamped to the first or last
// place. Moving A to 2 in A B C D first leaves B C D, then gives B C A D.
void SceneObject::SetSiblingIndex(int index) {
    if (!parent_) {
        return;
    }
    SceneObject& p = *parent_;
    auto& list = p.childSlots_;
    const size_t from = slotInParent_;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
    const int count = static_cast<int>(list.size() - p.childFront_);
    const int to = index < 0 ? 0 : (index > count ? count : index);
    const size_t at = p.childFront_ + static_cast<size_t>(to);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), this);
    // Slots below both the old and the new place did not move.
    p.RenumberChildren(std::min(from, at));
}

SceneObject* SceneObject::root() {
    SceneObject* r = this;
    while (r->parent_) {
        r = r->parent_;
    }
    return r;
}

SceneObject* SceneObject::Find(std::string_view path) {
    SceneObject* at = this;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view step = path.substr(0, slash);
        // A leading or doubled slash gives an empty step and so finds nothing.
        if (step.empty()) {
            return nullptr;
        }
        SceneObject* next = nullptr;
        // The first live child with the name is taken, active or not, without going back: if two
        // children are named "a" and only the second has a "b", "a/b" gives null.
        for (SceneObject* child : at->children()) {
            if (!child->IsDestroyed() && child->name() == step) {
                next = child;
                break;
            }
        }
        if (!next) {
            return nullptr;
        }
        at = next;
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
        if (path.empty()) {
            return nullptr;  // trailing slash
        }
    }
    return at;
}

// Starts with the root's own name, whereas Find starts below its object: what GetPath gives as
// "Root/a" is "a" to Find on the root.
std::string SceneObject::GetPath() const {
    std::string path = name();
    for (const SceneObject* p = parent_; p; p = p->parent_) {
        path = p->name() + "/" + path;
    }
    return path;
}

void SceneObject::MarkSurviveSceneLoad() {
    // The flag goes on the root of this moment. If that root later gets a parent,
    // survivesSceneLoad reads the flag of the new root instead.
    root()->surviveSceneLoad_ = true;
}

bool SceneObject::survivesSceneLoad() const {
    const SceneObject* r = this;
    while (r->parent_) {
        r = r->parent_;
    }
    return r->surviveSceneLoad_;
}

Component* SceneObject::AddComponent(std::string_view typeFullName) {
    const TypeInfo* type = TypeInfo::Find(typeFullName);
    if (!type || !type->hasFactory()) {
        Logger::LogError("AddComponent: unknown type \"" + std::string(typeFullName) + "\"");
        return nullptr;
    }
    std::unique_ptr<Object> made = type->CreateInstance();
    auto* comp = dynamic_cast<Component*>(made.get());
    if (!comp) {
        Logger::LogError("AddComponent: \"" + std::string(typeFullName) + "\" is not a component");
        return nullptr;
    }
    // Both pointers name the same object, so the first owner must let go before the second takes
    // over. When the cast fails, `made` still owns the object and deletes it.
    made.release();
    return Attach(std::unique_ptr<Component>(comp));
}

Component* SceneObject::Attach(std::unique_ptr<Component> component) {
    Runtime* rt = Runtime::Current();
    // While its destroy callbacks run, a new component would outlive its object.
    if (!rt || IsDestroyed() || IsDestroyRunning()) {
        Logger::LogError("AddComponent: \"" + name() + "\" is destroyed or has no runtime");
        return nullptr;
    }
    if (transform_ && dynamic_cast<Transform*>(component.get())) {
        Logger::LogError("AddComponent: \"" + name() + "\" already has a Transform");
        return nullptr;
    }
    Component* c = component.get();
    // The component is linked, named and listed before activation, so its callbacks can already
    // reach its object and siblings.
    c->sceneObject_ = this;
    c->SetName(name());
    c->creationSeq_ = rt->nextCreationSeq_++;
    components_.push_back(c);
    rt->Adopt(std::move(component));
    if (auto* b = dynamic_cast<Behaviour*>(c)) {
        b->executionOrder_ = Behaviour::ExecutionOrderOf(std::type_index(typeid(*b)));
        // Behaviours of a stored object are registered by MakeLive instead.
        if (!stored_) {
            rt->RegisterBehaviour(b);
        }
    }
    if (activeInHierarchy()) {
        c->Activate();
    }
    return c;
}

void SceneObject::DestroyNow() {
    if (IsDestroyed()) {
        return;
    }
    Runtime* rt = Runtime::Current();
    // Disable callbacks first, parents before children, while the whole tree still exists.
    if (activeInHierarchy_) {
        DeactivateTree();
    }
    const std::vector<Component*> comps = components_;
    for (Component* c : comps) {
        // The Transform goes last, so destroy callbacks of the other components and of the
        // children can still use it.
        if (c != transform_ && !c->IsDestroyed()) {
            if (rt) {
                rt->DestroyImmediately(c);
            } else {
                c->DestroyOnce();
            }
        }
    }
    // Each child leaves childSlots_ as it is destroyed, so the loop needs its own list.
    const std::vector<SceneObject*> kids(children().begin(), children().end());
    for (SceneObject* child : kids) {
        if (!child->IsDestroyed()) {
            if (rt) {
                rt->DestroyImmediately(child);
            } else {
                child->DestroyOnce();
            }
        }
    }
    if (transform_ && !transform_->IsDestroyed()) {
        if (rt) {
            rt->DestroyImmediately(transform_);
        } else {
            transform_->DestroyOnce();
        }
    }
    DetachFromParent();
    MarkDestroyed();
    // Stored objects were never registered.
    if (rt && !stored_) {
        rt->UnregisterSceneObject(this);
    }
}

namespace {

// Copies a tree in two stages: CopyTree makes the objects and components and records each pair,
// then CopyAndRemap fills them. A reference may point to something made later in the walk, so no
// remapping can start until the map is complete.
struct CopyPass {
    std::unordered_map<const Object*, Object*> map;  // original -> copy
    std::vector<std::pair<Component*, Component*>> components;

    SceneObject* CopyTree(SceneObject* original, SceneObject* parent) {
        SceneObject* copy = SceneObject::CreateStored(original->name(), parent);
        if (!copy) {
            return nullptr;
        }
        copy->tag = original->tag;
        copy->layer = original->layer;
        // The copy is stored, so this sets only its own flag and runs no callbacks.
        copy->SetActive(original->activeSelf());
        map[original] = copy;
        for (Component* c : original->components()) {
            if (c->IsDestroyed()) {
                continue;
            }
            Component* made = nullptr;
            // Make has already given the copy its Transform, and a second one would be refused.
            if (c == original->transform()) {
                made = copy->transform();
            } else {
                made = copy->AddComponent(c->GetType().fullName());
                if (!made) {
                    // The pair is not recorded, so references to this component keep pointing to
                    // the original.
                    continue;  // AddComponent logged why (no factory)
                }
                if (auto* b = dynamic_cast<Behaviour*>(c)) {
                    static_cast<Behaviour*>(made)->enabled = static_cast<bool>(b->enabled);
                }
            }
            map[c] = made;
            components.emplace_back(c, made);
        }
        for (SceneObject* child : original->children()) {
            if (!child->IsDestroyed()) {
                CopyTree(child, copy);
            }
        }
        return copy;
    }

    // Three separate passes: the hook in the last may look at other components of the copy, so all
    // must be filled and remapped first.
    void CopyAndRemap() {
        for (auto& [from, to] : components) {
            CopyFields(from, to);
        }
        for (auto& [from, to] : components) {
            ForEachFieldSet(to, [&](const FieldSet& set, void* owner) {
                for (const FieldInfo& f : set.fields()) {
                    ForEachRef(*f.type, f.address(owner), [&](const FieldType& t, void* h) {
                        // A reference to a child inside the original becomes one to the copied
                        // child; null and outside references are not in the map and stay as they
                        // are.
                        auto it = map.find(t.getRef(h));
                        if (it != map.end()) {
                            t.setRef(h, it->second);
                        }
                    });
                }
            });
        }
        for (auto& [from, to] : components) {
            RunAfterRead(to);
        }
    }
};

}  // namespace

SceneObject* SceneObject::Instantiate(SceneObject* original, SceneObject* parent) {
    if (!original || original->IsDestroyed()) {
        Logger::LogError("SceneObject.Instantiate: the original is missing or destroyed");
        return nullptr;
    }
    if (parent && (parent->IsDestroyed() || parent->stored_)) {
        Logger::LogError("SceneObject.Instantiate: the parent must be a live object");
        return nullptr;
    }
    CopyPass pass;
    // Built as a stored tree, so no callback sees a half-made copy.
    SceneObject* copy = pass.CopyTree(original, nullptr);
    if (!copy) {
        return nullptr;
    }
    pass.CopyAndRemap();
    copy->MakeLive();
    // Linked only after copying, so a parent inside the original's own tree does not pull the copy
    // into itself. The copy becomes the last child.
    if (parent) {
        copy->parent_ = parent;
        copy->slotInParent_ = parent->childSlots_.size();
        parent->childSlots_.push_back(copy);
    }
    // A stored tree was never active, hence false. Callbacks run here unless the copy's own flag
    // is off or the parent is inactive.
    copy->ApplyHierarchyActive(false);
    return copy;
}

}  // namespace engine
