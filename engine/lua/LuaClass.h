#pragma once

#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_set>
#include <vector>

#include "engine/lua/LuaConversion.h"
#include "engine/object/Object.h"

// Bound classes and the userdata that carries their instances into scripts.
//
// Engine objects travel as handles: a destroyed object stays a userdata but tests as missing
// through the global IsNull(x) (true for nil too), and any member use on it is a reported
// error. Plain classes travel as std::shared_ptr and keep their object alive.
namespace engine {

class LuaState;

template <class T>
inline constexpr bool kLuaIsEngineObject = std::is_base_of_v<Object, T>;

namespace detail {
inline constexpr uint32_t kLuaObjectMagic = 0x0B1EC7B0u;
inline constexpr uint32_t kLuaArrayMagic = 0xA11A7B0Cu;
// Returned by bound-call internals that failed (the reason travels beside it).
inline constexpr int kLuaFailed = -1;

struct LuaBindingRecord {
    virtual ~LuaBindingRecord() = default;
};
}  // namespace detail

struct LuaClassInfo {
    std::string name;  // script name, with its module path ("GPUParticles.GPUParticleEmitterMgr")
    std::type_index type = typeid(void);
    LuaClassInfo* parent = nullptr;
    // Converts a pointer to this class into one to `parent` (plain classes).
    void* (*toParent)(void*) = nullptr;
    // Converts an engine object known to be of this class into a pointer to it.
    void* (*fromObject)(Object*) = nullptr;
    bool engineObject = false;
    std::vector<LuaClassInfo*> children;
    int metatableRef = LUA_NOREF;  // instance metatable
    int methodsRef = LUA_NOREF;    // name -> function, inherited entries included
    int gettersRef = LUA_NOREF;    // name -> lightuserdata property record
    int settersRef = LUA_NOREF;
    int classTableRef = LUA_NOREF;
    int staticGettersRef = LUA_NOREF;
    int staticSettersRef = LUA_NOREF;
    bool hasProperties = false;  // own or inherited instance properties
    std::unordered_set<std::string> ownKeys;

    bool DerivesFrom(const LuaClassInfo* base) const {
        for (const LuaClassInfo* c = this; c; c = c->parent) {
            if (c == base)
                return true;
        }
        return false;
    }
};

namespace detail {

struct LuaObjectBox {
    uint32_t magic = kLuaObjectMagic;
    const LuaClassInfo* cls = nullptr;
    Handle<Object> handle;         // engine objects
    std::shared_ptr<void> shared;  // plain objects
    void* raw = nullptr;           // plain objects, typed as `cls`
};

inline LuaObjectBox* ToBox(lua_State* L, int i) {
    // Light userdata have no length, so the size test also rules them out.
    auto* box = static_cast<LuaObjectBox*>(lua_touserdata(L, i));
    if (!box || lua_objlen(L, i) != sizeof(LuaObjectBox))
        return nullptr;
    return box->magic == kLuaObjectMagic ? box : nullptr;
}

// Class lookups by C++ type in the state that owns L (cached per type and state).
const LuaClassInfo* FindClass(lua_State* L, std::type_index type);

template <class T>
const LuaClassInfo* ClassOf(lua_State* L) {
    return FindClass(L, typeid(T));
}

// Script name of a bound C++ type, for argument errors; set when the class is registered.
template <class T>
struct LuaTypeName {
    static inline std::string name = "object";
};

template <class T>
const char* ClassName() {
    return LuaTypeName<T>::name.c_str();
}

// The pointer to `target` inside the boxed object; null when destroyed or not a `target`.
void* BoxPointer(const LuaObjectBox* box, const LuaClassInfo* target);

template <class T>
bool BoxIsA(lua_State* L, int i) {
    const LuaObjectBox* box = ToBox(L, i);
    if (!box)
        return false;
    const LuaClassInfo* c = ClassOf<T>(L);
    return c && box->cls->DerivesFrom(c);
}

template <class T>
T* BoxObject(lua_State* L, int i) {
    const LuaObjectBox* box = ToBox(L, i);
    const LuaClassInfo* c = box ? ClassOf<T>(L) : nullptr;
    if (!c || !box->cls->DerivesFrom(c))
        return nullptr;
    if constexpr (kLuaIsEngineObject<T>) {
        return static_cast<T*>(box->handle.Get());
    } else {
        return static_cast<T*>(BoxPointer(box, c));
    }
}

template <class T>
std::shared_ptr<T> BoxShared(lua_State* L, int i) {
    const LuaObjectBox* box = ToBox(L, i);
    const LuaClassInfo* c = box ? ClassOf<T>(L) : nullptr;
    if (!c || !box->cls->DerivesFrom(c) || !box->shared)
        return nullptr;
    return std::shared_ptr<T>(box->shared, static_cast<T*>(BoxPointer(box, c)));
}

// Pushes the one userdata of an engine object (nil for null).
LuaConversion PushObjectBox(lua_State* L, Object* object, const LuaClassInfo* cls);
LuaConversion PushSharedBox(lua_State* L, std::shared_ptr<void> object, void* raw,
                            const LuaClassInfo* cls);

template <class T>
LuaConversion PushEngineObject(lua_State* L, T* object) {
    if (!object) {
        lua_pushnil(L);
        return {};
    }
    const LuaClassInfo* cls = nullptr;
    if constexpr (std::is_polymorphic_v<T>)
        cls = FindClass(L, typeid(*object));
    if (!cls)
        cls = ClassOf<T>(L);
    if (!cls) {
        lua_pushnil(L);
        return LuaConversion::Fail(std::string("class not registered: ") + typeid(T).name());
    }
    return PushObjectBox(L, static_cast<Object*>(object), cls);
}

template <class T>
LuaConversion PushShared(lua_State* L, const std::shared_ptr<T>& object) {
    if (!object) {
        lua_pushnil(L);
        return {};
    }
    const LuaClassInfo* cls = ClassOf<T>(L);
    if (!cls) {
        lua_pushnil(L);
        return LuaConversion::Fail(std::string("class not registered: ") + typeid(T).name());
    }
    return PushSharedBox(
        L, std::static_pointer_cast<void>(std::const_pointer_cast<std::remove_const_t<T>>(object)),
        const_cast<std::remove_const_t<T>*>(object.get()), cls);
}

}  // namespace detail
}  // namespace engine
