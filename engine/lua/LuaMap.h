/*
 * Gives scripts live access to a C++ std::map through a userdata that holds a shared pointer to
 * it. LuaStack::Push places a LuaMapBox in the userdata and attaches a metatable, which
 * PushMapMetatable builds once per state for a given K and V and then reuses. The metamethods and
 * member functions turn slot 1 back into the box, convert the key or value they need, and only
 * then touch the map; failures go to ArrayFail as text. The metatable reference is kept in
 * LuaState under the box's type, and ToMapBox uses that same reference to recognise a map of
 * exactly this K and V.
 */
#pragma once

#include <lua.hpp>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "engine/lua/LuaStack.h"

// Maps: shared userdata over a std::map, indexed by key (m[k], nil for a missing key;
// m[k] = nil removes it), with #m, m.Count, m:ContainsKey(k), m:TryGetValue(k) -> found,
// value, m:Remove(k), m:Clear() and m:ToTable(). A map crosses by reference: writes from
// the script land in the C++ map. For string keys the member names win over keys of the
// same name; TryGetValue reaches every key.
namespace engine {

template <class K, class V>
using LuaMap = std::shared_ptr<std::map<K, V>>;

// A map that outlives every state it is pushed into (a host's member, a static).
template <class K, class V>
LuaMap<K, V> LuaView(std::map<K, V>& m) {
    // The empty owner makes a pointer that owns nothing yet tests as non-null, so Push accepts it.
    // `m` must outlast the boxes and copies made from it.
    return LuaMap<K, V>(std::shared_ptr<void>(), &m);
}

// A map inside an object that the map keeps alive.
template <class K, class V, class O>
LuaMap<K, V> LuaView(const std::shared_ptr<O>& owner, std::map<K, V>& member) {
    // Shares the owner's reference count while pointing at the member, so a box held by a script
    // keeps the whole object alive.
    return LuaMap<K, V>(owner, &member);
}

namespace detail {

inline constexpr uint32_t kLuaMapMagic = 0x3A9B0C11u;

template <class K, class V>
struct LuaMapBox {
    uint32_t magic = kLuaMapMagic;
    LuaMap<K, V> data;
};

// The box at `i`, or null for another kind of value. The size is only a quick filter; identity
// comes from the metatable, which is registered per K and V, so a map with other types is refused.
template <class K, class V>
LuaMapBox<K, V>* ToMapBox(lua_State* L, int i) {
    using Box = LuaMapBox<K, V>;
    if (lua_type(L, i) != LUA_TUSERDATA || lua_objlen(L, i) != sizeof(Box))
        return nullptr;
    LuaState* s = LuaState::From(L);
    if (!s || !lua_getmetatable(L, i))
        return nullptr;
    // Before the first push of this type the reference is LUA_NOREF, the registry yields nil for
    // it, and the comparison is false.
    lua_rawgeti(L, LUA_REGISTRYINDEX, s->ArrayMetatable(typeid(Box)));
    bool same = lua_rawequal(L, -1, -2) != 0;
    // Drops both metatables before `i` is read again, so a negative index still means the same
    // slot.
    lua_pop(L, 2);
    auto* box = same ? static_cast<Box*>(lua_touserdata(L, i)) : nullptr;
    return box && box->magic == kLuaMapMagic ? box : nullptr;
}

// Looks only at slot 1, so a dot call such as m.Remove("a") puts the string there and gives "map
// expected, got string".
template <class K, class V>
LuaMapBox<K, V>* MapSelf(lua_State* L, std::string* error) {
    LuaMapBox<K, V>* box = ToMapBox<K, V>(L, 1);
    if (!box)
        *error = std::string("map expected, got ") + luaL_typename(L, 1);
    return box;
}

// The key at `i`; false with the reason in `error`.
template <class K>
bool MapKey(lua_State* L, int i, K& key, std::string* error) {
    if (LuaConversion c = ElementFrom<K>(L, i, key); !c) {
        *error = "map key: " + c.message();
        return false;
    }
    return true;
}

template <class K, class V>
int MapContainsKey(lua_State* L) {
    std::string error;
    LuaMapBox<K, V>* box = MapSelf<K, V>(L, &error);
    K key{};
    if (!box || !MapKey(L, 2, key, &error))
        return ArrayFail(L, error);
    lua_pushboolean(L, box->data->count(key) ? 1 : 0);
    return 1;
}

// A miss also returns two values, false and nil, so a script can tell a missing key from a present
// one whose value is pushed as nil.
template <class K, class V>
int MapTryGetValue(lua_State* L) {
    std::string error;
    LuaMapBox<K, V>* box = MapSelf<K, V>(L, &error);
    K key{};
    if (!box || !MapKey(L, 2, key, &error))
        return ArrayFail(L, error);
    auto it = box->data->find(key);
    if (it == box->data->end()) {
        lua_pushboolean(L, 0);
        lua_pushnil(L);
        return 2;
    }
    lua_pushboolean(L, 1);
    if (LuaConversion c = LuaStack<V>::Push(L, it->second); !c)
        return ArrayFail(L, c.message());
    return 2;
}

template <class K, class V>
int MapRemove(lua_State* L) {
    std::string error;
    LuaMapBox<K, V>* box = MapSelf<K, V>(L, &error);
    K key{};
    if (!box || !MapKey(L, 2, key, &error))
        return ArrayFail(L, error);
    lua_pushboolean(L, box->data->erase(key) ? 1 : 0);
    return 1;
}

template <class K, class V>
int MapClear(lua_State* L) {
    std::string error;
    LuaMapBox<K, V>* box = MapSelf<K, V>(L, &error);
    if (!box)
        return ArrayFail(L, error);
    box->data->clear();
    return 0;
}

// The table is a snapshot of the entries. A value that is itself a LuaMap is still shared, and a
// null one is pushed as nil, which leaves its key out of the table.
template <class K, class V>
int MapToTable(lua_State* L) {
    std::string error;
    LuaMapBox<K, V>* box = MapSelf<K, V>(L, &error);
    if (!box)
        return ArrayFail(L, error);
    const int top = lua_gettop(L);
    lua_createtable(L, 0, static_cast<int>(box->data->size()));
    for (const auto& [k, v] : *box->data) {
        LuaConversion c = LuaStack<K>::Push(L, k);
        if (c)
            c = LuaStack<V>::Push(L, v);
        if (!c) {
            // Drops the half-built table and a key that may already be pushed, before the error is
            // reported.
            lua_settop(L, top);
            return ArrayFail(L, c.message());
        }
        lua_rawset(L, -3);
    }
    return 1;
}

template <class K, class V>
int MapIndex(lua_State* L) {
    std::string error;
    LuaMapBox<K, V>* box = MapSelf<K, V>(L, &error);
    if (!box)
        return ArrayFail(L, error);
    if (lua_type(L, 2) == LUA_TSTRING) {
        // Members first: upvalue 1 holds them by name.
        lua_pushvalue(L, 2);
        lua_rawget(L, lua_upvalueindex(1));
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 1);
        size_t n = 0;
        // Slot 2 is known to be a string here, so lua_tolstring converts nothing in place. "Count"
        // is answered before the lookup and hides a key of that name.
        const char* s = lua_tolstring(L, 2, &n);
        if (std::string_view(s, n) == "Count") {
            lua_pushnumber(L, static_cast<lua_Number>(box->data->size()));
            return 1;
        }
    }
    K key{};
    if (!MapKey(L, 2, key, &error))
        return ArrayFail(L, error);
    auto it = box->data->find(key);
    if (it == box->data->end()) {
        lua_pushnil(L);
        return 1;
    }
    if (LuaConversion c = LuaStack<V>::Push(L, it->second); !c)
        return ArrayFail(L, c.message());
    return 1;
}

// Both conversions finish before an entry is assigned, so a key or value that fails to convert
// leaves the map as it was. nil removes the key even where V could itself be null, as with a
// nested map.
template <class K, class V>
int MapNewIndex(lua_State* L) {
    std::string error;
    LuaMapBox<K, V>* box = MapSelf<K, V>(L, &error);
    K key{};
    if (!box || !MapKey(L, 2, key, &error))
        return ArrayFail(L, error);
    if (lua_isnil(L, 3)) {
        box->data->erase(key);
        return 0;
    }
    V value{};
    if (LuaConversion c = ElementFrom<V>(L, 3, value); !c)
        return ArrayFail(L, "map value: " + c.message());
    (*box->data)[std::move(key)] = std::move(value);
    return 0;
}

template <class K, class V>
int MapLen(lua_State* L) {
    std::string error;
    LuaMapBox<K, V>* box = MapSelf<K, V>(L, &error);
    if (!box)
        return ArrayFail(L, error);
    lua_pushnumber(L, static_cast<lua_Number>(box->data->size()));
    return 1;
}

// Ends this box's share of the map; other holders of the pointer keep it.
template <class K, class V>
int MapGc(lua_State* L) {
    LuaMapBox<K, V>* box = ToMapBox<K, V>(L, 1);
    if (!box)
        return 0;
    box->~LuaMapBox<K, V>();
    box->magic = 0;
    return 0;
}

// On success leaves the metatable on the stack. On failure nothing has been pushed, which Push
// relies on when it pops only the userdata.
template <class K, class V>
LuaConversion PushMapMetatable(lua_State* L) {
    using Box = LuaMapBox<K, V>;
    LuaState* s = LuaState::From(L);
    if (!s)
        return LuaConversion::Fail("no Lua state");
    int ref = s->ArrayMetatable(typeid(Box));
    if (ref != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        return {};
    }
    lua_createtable(L, 0, 4);
    lua_createtable(L, 0, 5);
    lua_pushcfunction(L, (&MapContainsKey<K, V>));
    lua_setfield(L, -2, "ContainsKey");
    lua_pushcfunction(L, (&MapTryGetValue<K, V>));
    lua_setfield(L, -2, "TryGetValue");
    lua_pushcfunction(L, (&MapRemove<K, V>));
    lua_setfield(L, -2, "Remove");
    lua_pushcfunction(L, (&MapClear<K, V>));
    lua_setfield(L, -2, "Clear");
    lua_pushcfunction(L, (&MapToTable<K, V>));
    lua_setfield(L, -2, "ToTable");
    // Takes the member table off the stack as upvalue 1, which puts the metatable back at -2 for
    // the assignments that follow.
    lua_pushcclosure(L, &MapIndex<K, V>, 1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, (&MapNewIndex<K, V>));
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, (&MapLen<K, V>));
    lua_setfield(L, -2, "__len");
    lua_pushcfunction(L, (&MapGc<K, V>));
    lua_setfield(L, -2, "__gc");
    // luaL_ref pops the value it stores, so it gets a copy and the original stays for the caller.
    lua_pushvalue(L, -1);
    s->SetArrayMetatable(typeid(Box), luaL_ref(L, LUA_REGISTRYINDEX));
    return {};
}

}  // namespace detail

template <class K, class V>
struct LuaStack<LuaMap<K, V>> {
    // nil counts as a map because Push writes a null map as nil.
    static bool Is(lua_State* L, int i) {
        return lua_isnil(L, i) || detail::ToMapBox<K, V>(L, i) != nullptr;
    }
    // Reports success for any value: a matching box gives its pointer, anything else leaves `out`
    // null. A caller that must refuse a wrong value tests Is first, as LuaOverloadImpl::Fetch
    // does.
    static LuaConversion Get(lua_State* L, int i, LuaMap<K, V>& out) {
        out.reset();
        if (auto* box = detail::ToMapBox<K, V>(L, i))
            out = box->data;
        return {};
    }
    // Makes a new userdata each time, so one map pushed twice gives two Lua values over the same
    // entries.
    static LuaConversion Push(lua_State* L, const LuaMap<K, V>& v) {
        if (!v) {
            lua_pushnil(L);
            return {};
        }
        void* mem = lua_newuserdata(L, sizeof(detail::LuaMapBox<K, V>));
        auto* box = new (mem) detail::LuaMapBox<K, V>();
        box->data = v;
        // Without a metatable there is no __gc for this userdata, so on failure the share of the
        // map has to be released by hand.
        if (LuaConversion c = detail::PushMapMetatable<K, V>(L); !c) {
            box->~LuaMapBox<K, V>();
            box->magic = 0;
            lua_pop(L, 1);
            lua_pushnil(L);
            return c;
        }
        lua_setmetatable(L, -2);
        return {};
    }
    static const char* Name() { return "map"; }
};

}  // namespace engine
