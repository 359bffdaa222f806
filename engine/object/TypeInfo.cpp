/*
 * Keeps one process-wide table of types keyed by full name and answers ancestry questions by
 * walking base pointers. Register and Find share a mutex, while the subclass and factory calls
 * read only the TypeInfo and take no lock. Types are compared by address, which works because a
 * name gets one entry and entries are not removed.
 */
#include "engine/object/TypeInfo.h"

#include <map>
#include <mutex>

#include "engine/object/Object.h"

namespace engine {

namespace {
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<TypeInfo>, std::less<>> types;
};
Registry& Types() {
    static Registry* r = new Registry();  // types stay valid through static destruction
    return *r;
}
}  // namespace

TypeInfo::TypeInfo(std::string fullName, const TypeInfo* base, Factory factory, FieldsMaker fields)
    : fullName_(std::move(fullName)), base_(base), factory_(std::move(factory)), fields_(fields) {}

bool TypeInfo::IsSubclassOf(const TypeInfo& other) const {
    for (const TypeInfo* t = base_; t; t = t->base_) {
        if (t == &other) {
            return true;
        }
    }
    return false;
}

bool TypeInfo::IsAssignableTo(const TypeInfo& other) const {
    return this == &other || IsSubclassOf(other);
}

std::unique_ptr<Object> TypeInfo::CreateInstance() const {
    return factory_ ? factory_() : nullptr;
}

const TypeInfo& TypeInfo::Register(std::string fullName, const TypeInfo* base, Factory factory,
                                   FieldsMaker fields) {
    Registry& r = Types();
    // The ENGINE_TYPE macros evaluate Base::StaticType() as an argument, so the base has finished
    // registering before this non-recursive mutex is taken.
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.types.find(fullName);
    if (it != r.types.end()) {
        return *it->second;
    }
    // Copied first, because fullName is moved into the TypeInfo on the next line.
    std::string key = fullName;
    auto* info = new TypeInfo(std::move(fullName), base, std::move(factory), fields);
    r.types.emplace(std::move(key), std::unique_ptr<TypeInfo>(info));
    return *info;
}

const TypeInfo* TypeInfo::Find(std::string_view fullName) {
    Registry& r = Types();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.types.find(fullName);
    return it == r.types.end() ? nullptr : it->second.get();
}

}  // namespace engine
