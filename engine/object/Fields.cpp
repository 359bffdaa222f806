/*
 * Searches and walks the field and method tables that classes declare, and uses them to copy
 * objects, visit the references they hold and call methods by name. ForEachFieldSet carries the
 * object-wide work: it hands over the FieldSet of each class together with the owner address its
 * fields are reached from. Method lookup climbs the other way, from the derived class to the root.
 * EventDelegate::Invoke joins such a lookup with the matching owner address to make its call.
 */
#include "engine/object/Fields.h"

#include "engine/app/Logger.h"

namespace engine {

// If two names share a value, the one declared first is returned; an undeclared value gives an
// empty view.
std::string_view FieldType::EnumName(int64_t value) const {
    for (const EnumValue& v : enumValues) {
        if (v.value == value) {
            return v.name;
        }
    }
    return {};
}

// An unknown name leaves out untouched.
bool FieldType::EnumValueOf(std::string_view name, int64_t& out) const {
    for (const EnumValue& v : enumValues) {
        if (v.name == name) {
            out = v.value;
            return true;
        }
    }
    return false;
}

const FieldInfo* FieldSet::Find(std::string_view name) const {
    for (const FieldInfo& f : fields_) {
        if (f.name == name) {
            return &f;
        }
    }
    return nullptr;
}

const MethodInfo* FieldSet::FindMethod(std::string_view name) const {
    for (const MethodInfo& m : methods_) {
        if (m.name == name) {
            return &m;
        }
    }
    return nullptr;
}

void ForEachFieldSet(Object* object, const std::function<void(const FieldSet&, void* owner)>& fn) {
    if (!object) {
        return;
    }
    // Base classes first: collect the chain, then walk it from the root.
    const TypeInfo* chain[32];
    size_t n = 0;
    for (const TypeInfo* t = &object->GetType(); t && n < 32; t = t->base()) {
        chain[n++] = t;
    }
    // The chain was filled from the derived end, so taking from its back reverses it: for a plain
    // Behaviour it holds Behaviour, Component, Object and is visited as Object, Component,
    // Behaviour.
    while (n > 0) {
        const FieldSet* set = chain[--n]->ownFields();
        if (set) {
            fn(*set, set->OwnerOf(object));
        }
    }
}

const MethodInfo* FindMethod(const TypeInfo& type, std::string_view name) {
    // Starts at the object's own class, so a method declared again in a derived class hides the
    // one in its base.
    for (const TypeInfo* t = &type; t; t = t->base()) {
        if (const FieldSet* set = t->ownFields()) {
            if (const MethodInfo* m = set->FindMethod(name)) {
                return m;
            }
        }
    }
    return nullptr;
}

namespace {

// Works in turn with ForEachRef, which comes back here for nested records, so references are found
// at any depth.
void RefsOfRecord(const FieldSet& set, void* owner,
                  const std::function<void(const FieldType&, void*)>& fn) {
    for (const FieldInfo& f : set.fields()) {
        ForEachRef(*f.type, f.address(owner), fn);
    }
}

}  // namespace

void ForEachRef(const FieldType& type, void* value,
                const std::function<void(const FieldType& refType, void* handle)>& fn) {
    switch (type.kind) {
        case FieldKind::Ref:
            fn(type, value);
            break;
        case FieldKind::Array: {
            const size_t n = type.size(value);
            for (size_t i = 0; i < n; ++i) {
                ForEachRef(*type.element, type.at(value, i), fn);
            }
            break;
        }
        case FieldKind::Record:
            RefsOfRecord(*type.record(), value, fn);
            break;
        case FieldKind::Variant: {
            auto* arg = static_cast<DelegateArg*>(value);
            // The argument counts only while it holds an object handle. It is reported with the
            // handle's own field type, not the variant's, so that fn is given a Ref type on this
            // path too.
            if (auto* h = std::get_if<Handle<Object>>(&arg->value)) {
                fn(FieldTypeOf<Handle<Object>>(), h);
            }
            break;
        }
        default:
            break;
    }
}

void CopyFields(Object* from, Object* to) {
    // The classes must be identical, not merely related, because the fields of one are used to
    // address both objects. Otherwise nothing is copied and nothing is reported.
    if (!from || !to || &from->GetType() != &to->GetType()) {
        return;
    }
    ForEachFieldSet(from, [&](const FieldSet& set, void* src) {
        void* dst = set.OwnerOf(to);
        for (const FieldInfo& f : set.fields()) {
            f.type->copy(f.address(dst), f.address(src));
        }
    });
}

void RunAfterRead(Object* object) {
    ForEachFieldSet(object, [](const FieldSet& set, void* owner) { set.RunAfterRead(owner); });
}

bool EventDelegate::Invoke() const {
    Object* self = target.Get();
    if (!self) {
        Logger::LogError("EventDelegate: the target of \"" + method + "\" is gone");
        return false;
    }
    const MethodInfo* m = FindMethod(self->GetType(), method);
    if (!m) {
        Logger::LogError("EventDelegate: " + self->GetType().fullName() + " has no method \"" +
                         method + "\"");
        return false;
    }
    // The method belongs to the class that declared it; find that class's view of the object.
    void* owner = nullptr;
    // Compares method pointers, not just names, so it stops at the same class that FindMethod took
    // the method from.
    for (const TypeInfo* t = &self->GetType(); t && !owner; t = t->base()) {
        if (const FieldSet* set = t->ownFields(); set && set->FindMethod(method) == m) {
            owner = set->OwnerOf(self);
        }
    }
    std::string error;
    if (!owner || !m->invoke(owner, args, error)) {
        Logger::LogError("EventDelegate: " + self->GetType().fullName() + "." + method + ": " +
                         error);
        return false;
    }
    return true;
}

}  // namespace engine
