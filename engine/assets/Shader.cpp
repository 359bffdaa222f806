/*
 * Keeps two process-wide tables: live shaders by name, and integer ids for property names.
 * SetShaderName enters a shader in the first table, and both DestroyNow and the destructor take it
 * out, so Find doesn't meet a dead pointer. Find falls back to loading the built-in bundle when a
 * name is missing. The property table only grows, which keeps an id valid for the life of the
 * process.
 */
#include "engine/assets/Shader.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/assets/Assets.h"
#include "engine/assets/Bundle.h"

namespace engine {

namespace {

// Allocated once and never freed, so a shader destroyed during program exit can still call Forget.
// The transparent comparator allows look-ups by string_view. Several shaders may share a name.
std::map<std::string, std::vector<Shader*>, std::less<>>& Named() {
    static auto* named = new std::map<std::string, std::vector<Shader*>, std::less<>>();
    return *named;
}

// Does nothing when the name or the shader isn't listed, so DestroyNow and the destructor can both
// call it. A list that becomes empty is removed with its key.
void Forget(Shader* s, const std::string& name) {
    auto it = Named().find(name);
    if (it == Named().end()) {
        return;
    }
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), s), list.end());
    if (list.empty()) {
        Named().erase(it);
    }
}

// With duplicate names, the live shader registered earliest wins.
Shader* FindLive(std::string_view name) {
    auto it = Named().find(name);
    if (it == Named().end()) {
        return nullptr;
    }
    for (Shader* s : it->second) {
        if (!s->IsDestroyed()) {
            return s;
        }
    }
    return nullptr;
}

struct PropertyIds {
    std::mutex mutex;
    std::unordered_map<std::string, int> ids;
    // A deque keeps references to its elements valid when it grows at the end, so PropertyName can
    // return one that outlives its lock.
    std::deque<std::string> names;  // stable references
};

PropertyIds& Properties() {
    static auto* p = new PropertyIds();
    return *p;
}

}  // namespace

Shader::~Shader() {
    Forget(this, shaderName_);
}

void Shader::DestroyNow() {
    Forget(this, shaderName_);
    Asset::DestroyNow();
}

void Shader::SetShaderName(std::string name) {
    // Must run while shaderName_ still holds the old name, or the old entry would stay behind. An
    // empty new name leaves the shader unregistered.
    Forget(this, shaderName_);
    shaderName_ = std::move(name);
    if (!shaderName_.empty()) {
        Named()[shaderName_].push_back(this);
    }
}

Shader* Shader::Find(std::string_view name) {
    if (Shader* s = FindLive(name)) {
        return s;
    }
    // Built-in shaders load on first look-up; loading registers their names.
    if (Bundle* b = Assets::builtinBundle()) {
        b->LoadAllAssets(Shader::StaticType());
        return FindLive(name);
    }
    return nullptr;
}

int Shader::PropertyToID(std::string_view name) {
    PropertyIds& p = Properties();
    std::lock_guard lock(p.mutex);
    auto it = p.ids.find(std::string(name));
    if (it != p.ids.end()) {
        return it->second;
    }
    // The id is the position in names: the first property gets 0, the second 1. PropertyName
    // relies on this to index directly.
    const int id = static_cast<int>(p.names.size());
    p.names.emplace_back(name);
    p.ids.emplace(p.names.back(), id);
    return id;
}

const std::string& Shader::PropertyName(int id) {
    static const std::string kNone;
    PropertyIds& p = Properties();
    std::lock_guard lock(p.mutex);
    // A negative or unassigned id gives a reference to a static empty string instead of failing.
    return id >= 0 && static_cast<size_t>(id) < p.names.size() ? p.names[static_cast<size_t>(id)]
                                                               : kNone;
}

int64_t Shader::memorySize() const {
    return static_cast<int64_t>(sizeof(Shader) + shaderName_.size() + floatDefaults.size() * 16 +
                                colorDefaults.size() * 32 + vectorDefaults.size() * 32);
}

}  // namespace engine
