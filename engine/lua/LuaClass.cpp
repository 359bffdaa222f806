/*
 * Wraps C++ objects in userdata and finds the typed pointer again. Both push functions look in the
 * state's cache table first, so an object still cached comes back as the same userdata; engine
 * objects are keyed by instance id, plain ones by address. Each leaves exactly one value on the
 * stack, nil when it fails.
 */
#include "engine/lua/LuaClass.h"

#include "engine/lua/LuaState.h"

namespace engine {
namespace detail {

const LuaClassInfo* FindClass(lua_State* L, std::type_index type) {
    LuaState* s = LuaState::From(L);
    return s ? s->FindClass(type) : nullptr;
}

void* BoxPointer(const LuaObjectBox* box, const LuaClassInfo* target) {
    if (box->cls->engineObject) {
        Object* o = box->handle.Get();
        return o && target->fromObject ? target->fromObject(o) : nullptr;
    }
    void* p = box->raw;
    const LuaClassInfo* c = box->cls;
    // Climbs one class at a time because a base may lie at a different address: for C -> B -> A, a
    // boxed C wanted as A takes two conversions. Running past the root gives null.
    for (; c && c != target; c = c->parent) {
        if (!c->toParent)
            return nullptr;
        p = c->toParent(p);
    }
    return c ? p : nullptr;
}

LuaConversion PushObjectBox(lua_State* L, Object* object, const LuaClassInfo* cls) {
    LuaState* s = LuaState::From(L);
    if (!s) {
        lua_pushnil(L);
        return LuaConversion::Fail("no Lua state");
    }
    int id = object->GetInstanceID();
    lua_rawgeti(L, LUA_REGISTRYINDEX, s->objectCacheRef());
    lua_rawgeti(L, -1, id);
    if (ToBox(L, -1)) {
        lua_remove(L, -2);
        return {};
    }
    lua_pop(L, 1);
    void* mem = lua_newuserdata(L, sizeof(LuaObjectBox));
    auto* box = new (mem) LuaObjectBox();
    box->cls = cls;
    box->handle = Handle<Object>(object);
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatableRef);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    // The cache table is at -3 here, below the box and its copy.
    lua_rawseti(L, -3, id);
    lua_remove(L, -2);
    return {};
}

LuaConversion PushSharedBox(lua_State* L, std::shared_ptr<void> object, void* raw,
                            const LuaClassInfo* cls) {
    LuaState* s = LuaState::From(L);
    if (!s) {
        lua_pushnil(L);
        return LuaConversion::Fail("no Lua state");
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, s->objectCacheRef());
    lua_pushlightuserdata(L, raw);
    lua_rawget(L, -2);
    // An address alone does not identify an object, since a struct and its first member share one.
    // A cached box whose class does not derive from `cls` is passed over, and the new box takes
    // its entry.
    if (const LuaObjectBox* b = ToBox(L, -1); b && b->raw == raw && b->cls->DerivesFrom(cls)) {
        lua_remove(L, -2);
        return {};
    }
    lua_pop(L, 1);
    void* mem = lua_newuserdata(L, sizeof(LuaObjectBox));
    auto* box = new (mem) LuaObjectBox();
    box->cls = cls;
    box->shared = std::move(object);
    box->raw = raw;
    lua_rawgeti(L, LUA_REGISTRYINDEX, cls->metatableRef);
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, raw);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_remove(L, -2);
    return {};
}

}  // namespace detail
}  // namespace engine
