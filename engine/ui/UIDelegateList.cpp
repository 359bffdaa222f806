#include "engine/ui/UIDelegateList.h"

#include <algorithm>

#include "engine/object/Component.h"

namespace engine {

int UIDelegateList::Add(std::function<void()> callback, bool oneShot) {
    if (!callback) {
        return 0;
    }
    const int id = nextId_++;
    callbacks_.push_back(Callback{id, std::move(callback), oneShot});
    return id;
}

bool UIDelegateList::Remove(int id) {
    auto it = std::find_if(callbacks_.begin(), callbacks_.end(),
                           [id](const Callback& c) { return c.id == id; });
    if (it == callbacks_.end()) {
        return false;
    }
    callbacks_.erase(it);
    return true;
}

void UIDelegateList::Clear() {
    stored.clear();
    callbacks_.clear();
}

void UIDelegateList::Execute() {
    const int lastId = nextId_ - 1;
    const size_t storedCount = stored.size();
    for (size_t i = 0; i < storedCount && i < stored.size(); ++i) {
        // A copy: the method may change this list.
        const EventDelegate d = stored[i];
        // An empty slot is skipped; a target that is gone is logged by Invoke.
        if (!d.method.empty() && d.target.IsAssigned()) {
            d.Invoke();
        }
    }
    // Callbacks in id order (they are appended), each found again after the previous one
    // ran, since a callback may add or remove others.
    int after = 0;
    for (;;) {
        auto it = std::find_if(callbacks_.begin(), callbacks_.end(),
                               [after](const Callback& c) { return c.id > after; });
        if (it == callbacks_.end() || it->id > lastId) {
            return;
        }
        after = it->id;
        std::function<void()> fn = it->fn;
        if (it->oneShot) {
            callbacks_.erase(it);
        }
        fn();
    }
}

UIDelegateList* UIDelegateList::Find(Component* component, std::string_view name) {
    if (!component || component->IsDestroyed()) {
        return nullptr;
    }
    UIDelegateList* found = nullptr;
    const FieldType* wanted = &FieldTypeOf<UIDelegateList>();
    ForEachFieldSet(component, [&](const FieldSet& set, void* owner) {
        const FieldInfo* f = found ? nullptr : set.Find(name);
        if (f && f->type == wanted) {
            found = static_cast<UIDelegateList*>(f->address(owner));
        }
    });
    return found;
}

template <>
const FieldType& FieldTypeOf<UIDelegateList>() {
    static const FieldType type = [] {
        FieldType t;
        t.kind = FieldKind::Array;
        t.element = &FieldTypeOf<EventDelegate>();
        // Copies (instantiation) carry the stored delegates; callbacks stay with their owner.
        t.copy = [](void* dst, const void* src) {
            static_cast<UIDelegateList*>(dst)->stored =
                static_cast<const UIDelegateList*>(src)->stored;
        };
        t.size = [](const void* v) { return static_cast<const UIDelegateList*>(v)->stored.size(); };
        t.resize = [](void* v, size_t n) { static_cast<UIDelegateList*>(v)->stored.resize(n); };
        t.at = [](void* v, size_t i) -> void* {
            return &static_cast<UIDelegateList*>(v)->stored[i];
        };
        return t;
    }();
    return type;
}

}  // namespace engine
