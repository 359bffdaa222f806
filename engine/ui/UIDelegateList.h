#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "engine/object/Fields.h"

namespace engine {

class Component;

// A toolkit event (a button's click, a slider's change, ...): the delegates a template
// stored, each calling a method registered by name, and callbacks that code or scripts
// added, one-shot ones dropped after their first call. As a stored field it reads and
// writes as an array of delegates; a copy carries only those.
struct UIDelegateList {
    std::vector<EventDelegate> stored;

    // Returns an id for Remove.
    int Add(std::function<void()> callback, bool oneShot = false);
    bool Remove(int id);
    // Drops the stored delegates and the callbacks.
    void Clear();
    bool empty() const { return stored.empty() && callbacks_.empty(); }
    size_t size() const { return stored.size() + callbacks_.size(); }

    // Stored delegates in order, then the callbacks. Delegates added while it runs wait for
    // the next call; a removed one is not called.
    void Execute();

    // The list a component declares as the stored field `name`; null when it has none.
    static UIDelegateList* Find(Component* component, std::string_view name);

private:
    struct Callback {
        int id = 0;
        std::function<void()> fn;
        bool oneShot = false;
    };
    std::vector<Callback> callbacks_;
    int nextId_ = 1;
};

template <>
const FieldType& FieldTypeOf<UIDelegateList>();

}  // namespace engine
