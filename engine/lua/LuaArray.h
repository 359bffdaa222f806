/*
 * Wraps a shared C++ vector in a Lua userdata box and converts between such boxes, Lua tables and
 * vectors. PushArray creates the box and attaches a metatable that is built once per element type
 * and state and then found through LuaState. The metamethods and the LuaStack readers go through
 * ToArrayBox, which checks the userdata before its bytes are used. A box shares its vector with
 * C++, while tables are copied element by element.
 */
#pragma once

#include <lua.hpp>

#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lua/LuaStack.h"

// Arrays: shared, indexable userdata (0-based like C++, with # and ToTable()). An array
// crosses by reference: writes from the script land in the C++ vector.
namespace engine {

// Copying the pointer shares the vector. A null pointer stands for nil on the Lua side.
template <class T>
using LuaArray = std::shared_ptr<std::vector<T>>;

// An array over a vector that outlives every state it is pushed into (a static list).
template <class T>
LuaArray<T> LuaView(std::vector<T>& v) {
    // The aliasing constructor with an empty owner gives a non-null pointer that counts nothing
    // and deletes nothing, so the vector has to outlive the arrays made from it.
    return LuaArray<T>(std::shared_ptr<void>(), &v);
}

// An array over a vector inside an object that the array keeps alive.
template <class T, class O>
LuaArray<T> LuaView(const std::shared_ptr<O>& owner, std::vector<T>& member) {
    // The result points at the member but shares the owner's count, so the member must really live
    // inside that owner.
    return LuaArray<T>(owner, &member);
}

namespace detail {

// The userdata's content. Boxes of different element types can have the same size, so it is the
// metatable, not the size, that tells them apart.
template <class T>
struct LuaArrayBox {
    uint32_t magic = kLuaArrayMagic;
    LuaArray<T> data;
};

// Reports a failed array operation from inside its metamethod.
int ArrayFail(lua_State* L, const std::string& message);

// Returns the live box at index i, or null for anything else, without raising an error.
template <class T>
LuaArrayBox<T>* ToArrayBox(lua_State* L, int i) {
    // The length of a userdata is its block size, so a block of another size is refused before it
    // is read as a box.
    if (lua_type(L, i) != LUA_TUSERDATA || lua_objlen(L, i) != sizeof(LuaArrayBox<T>)) {
        return nullptr;
    }
    LuaState* s = LuaState::From(L);
    if (!s || !lua_getmetatable(L, i))
        return nullptr;
    // If no array of T has been pushed yet, the reference is LUA_NOREF and this yields nil, which
    // equals no metatable. Both values are popped before i is used again, so a negative i still
    // works.
    lua_rawgeti(L, LUA_REGISTRYINDEX, s->ArrayMetatable(typeid(T)));
    bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    auto* box = same ? static_cast<LuaArrayBox<T>*>(lua_touserdata(L, i)) : nullptr;
    // A box whose finalizer already ran (called by hand through its metatable) is gone.
    return box && box->magic == kLuaArrayMagic ? box : nullptr;
}

// Checks the type before reading, so that the message can name both the expected and the actual
// type.
template <class T>
LuaConversion ElementFrom(lua_State* L, int i, T& out) {
    using S = LuaStack<T>;
    if (!S::Is(L, i))
        return LuaConversion::Fail(std::string(S::Name()) + " expected, got " +
                                   luaL_typename(L, i));
    return S::Get(L, i, out);
}

inline std::string IndexText(lua_State* L, int i) {
    // Only numbers and strings are turned into text. lua_tostring rewrites a number in its stack
    // slot, so the key is a string afterwards.
    const char* k = lua_type(L, i) == LUA_TNUMBER || lua_type(L, i) == LUA_TSTRING
                        ? lua_tostring(L, i)
                        : nullptr;
    return k ? k : luaL_typename(L, i);
}

// The metamethods are reachable through getmetatable(), so `self` is checked, not trusted.
template <class T>
int ArrayIndex(lua_State* L) {
    LuaArrayBox<T>* box = ToArrayBox<T>(L, 1);
    if (!box)
        return ArrayFail(L, std::string("array expected, got ") + luaL_typename(L, 1));
    const std::vector<T>& v = *box->data;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        double d = lua_tonumber(L, 2);
        // Tested as a double, because casting a negative or huge value to size_t would be wrong.
        // The negated form also catches NaN. With three elements 0, 1 and 2 pass, while 3, -1 and
        // 1.5 are refused.
        if (!(d >= 0 && d < static_cast<double>(v.size())) || d != std::floor(d)) {
            return ArrayFail(L, "array index " + IndexText(L, 2) + " out of range [0, " +
                                    std::to_string(v.size()) + ")");
        }
        const T& e = v[static_cast<size_t>(d)];
        if (LuaConversion c = LuaStack<T>::Push(L, e); !c)
            return ArrayFail(L, c.message());
        return 1;
    }
    size_t n = 0;
    // The length is taken along so that a key with an embedded zero byte is compared whole.
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &n) : nullptr;
    std::string_view k = key ? std::string_view(key, n) : std::string_view();
    if (k == "Length") {
        lua_pushnumber(L, static_cast<lua_Number>(v.size()));
        return 1;
    }
    if (k == "ToTable") {
        // The function was stored as an upvalue when the metatable was built, so a lookup creates
        // no new closure.
        lua_pushvalue(L, lua_upvalueindex(1));
        return 1;
    }
    return ArrayFail(L, "array has no field '" + IndexText(L, 2) + "'");
}

template <class T>
int ArrayNewIndex(lua_State* L) {
    LuaArrayBox<T>* box = ToArrayBox<T>(L, 1);
    if (!box)
        return ArrayFail(L, std::string("array expected, got ") + luaL_typename(L, 1));
    std::vector<T>& v = *box->data;
    // A key that is not a number becomes -1 and fails the range test below.
    double d = lua_type(L, 2) == LUA_TNUMBER ? lua_tonumber(L, 2) : -1.0;
    if (!(d >= 0 && d < static_cast<double>(v.size())) || d != std::floor(d)) {
        return ArrayFail(L, "array index " + IndexText(L, 2) + " out of range [0, " +
                                std::to_string(v.size()) + ")");
    }
    // The value is converted before the store, so a failed conversion leaves the old element in
    // place. Writes cannot grow the array.
    T value{};
    if (LuaConversion c = ElementFrom<T>(L, 3, value); !c)
        return ArrayFail(L, "array element: " + c.message());
    v[static_cast<size_t>(d)] = std::move(value);
    return 0;
}

template <class T>
int ArrayLen(lua_State* L) {
    LuaArrayBox<T>* box = ToArrayBox<T>(L, 1);
    if (!box)
        return ArrayFail(L, std::string("array expected, got ") + luaL_typename(L, 1));
    lua_pushnumber(L, static_cast<lua_Number>(box->data->size()));
    return 1;
}

// Makes an independent Lua copy: later writes to the table do not reach the vector. Element 0
// becomes t[1].
template <class T>
int ArrayToTable(lua_State* L) {
    LuaArrayBox<T>* box = ToArrayBox<T>(L, 1);
    if (!box)
        return ArrayFail(L, "ToTable: array expected");
    const std::vector<T>& v = *box->data;
    int top = lua_gettop(L);
    lua_createtable(L, static_cast<int>(v.size()), 0);
    for (size_t k = 0; k < v.size(); ++k) {
        const T& e = v[k];
        if (LuaConversion c = LuaStack<T>::Push(L, e); !c) {
            // Drops the unfinished table and any partial element before the failure is reported.
            lua_settop(L, top);
            return ArrayFail(L, c.message());
        }
        lua_rawseti(L, -2, static_cast<int>(k + 1));
    }
    return 1;
}

template <class T>
int ArrayGc(lua_State* L) {
    LuaArrayBox<T>* box = ToArrayBox<T>(L, 1);
    if (!box)
        return 0;
    // Lua frees the block without running C++ destructors, so the box's share of the vector is
    // released here.
    box->~LuaArrayBox<T>();
    box->magic = 0;  // a second run (by hand, then by the collector) finds nothing to free
    return 0;
}

// Leaves the metatable on the stack on success and nothing on failure.
template <class T>
LuaConversion PushArrayMetatable(lua_State* L) {
    LuaState* s = LuaState::From(L);
    if (!s)
        return LuaConversion::Fail("no Lua state");
    int ref = s->ArrayMetatable(typeid(T));
    if (ref != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        return {};
    }
    lua_createtable(L, 0, 5);
    // This function becomes the upvalue of the __index closure, where ArrayIndex finds it for
    // "ToTable".
    lua_pushcfunction(L, &ArrayToTable<T>);
    lua_pushcclosure(L, &ArrayIndex<T>, 1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, &ArrayNewIndex<T>);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, &ArrayLen<T>);
    lua_setfield(L, -2, "__len");
    lua_pushcfunction(L, &ArrayGc<T>);
    lua_setfield(L, -2, "__gc");
    // luaL_ref pops one copy, and the other stays as the result.
    lua_pushvalue(L, -1);
    s->SetArrayMetatable(typeid(T), luaL_ref(L, LUA_REGISTRYINDEX));
    return {};
}

// Leaves one value on the stack in each outcome: the array, or nil for a null pointer or a
// failure.
template <class T>
LuaConversion PushArray(lua_State* L, LuaArray<T> data) {
    if (!data) {
        lua_pushnil(L);
        return {};
    }
    void* mem = lua_newuserdata(L, sizeof(LuaArrayBox<T>));
    auto* box = new (mem) LuaArrayBox<T>();
    box->data = std::move(data);
    if (LuaConversion c = PushArrayMetatable<T>(L); !c) {
        // Without a metatable no finalizer would run for this block, so the box is destroyed by
        // hand.
        box->~LuaArrayBox<T>();
        box->magic = 0;
        lua_pop(L, 1);
        lua_pushnil(L);
        return c;
    }
    lua_setmetatable(L, -2);
    return {};
}

// Reads elements 1 to n. If the second one fails, the message starts with "element #2: " and out
// keeps only the first.
template <class T>
LuaConversion ArrayFromTable(lua_State* L, int i, std::vector<T>& out) {
    size_t n = lua_objlen(L, i);
    out.clear();
    out.reserve(n);
    for (size_t k = 1; k <= n; ++k) {
        lua_rawgeti(L, i, static_cast<int>(k));
        T value{};
        LuaConversion c = ElementFrom<T>(L, -1, value);
        lua_pop(L, 1);
        if (!c)
            return std::move(c).Prefixed("element #" + std::to_string(k) + ": ");
        out.push_back(std::move(value));
    }
    return {};
}

}  // namespace detail

template <class T>
struct LuaStack<LuaArray<T>> {
    static bool Is(lua_State* L, int i) {
        return lua_isnil(L, i) || lua_istable(L, i) || detail::ToArrayBox<T>(L, i) != nullptr;
    }
    static LuaConversion Get(lua_State* L, int i, LuaArray<T>& out) {
        // Nil is accepted here as a null array. The specialization for a vector by value refuses
        // it.
        if (lua_isnil(L, i)) {
            out.reset();
            return {};
        }
        if (auto* box = detail::ToArrayBox<T>(L, i)) {
            out = box->data;
            return {};
        }
        // A table is copied into a new vector, so C++ writes to it do not show up in the script's
        // table.
        out = std::make_shared<std::vector<T>>();
        return detail::ArrayFromTable<T>(L, i < 0 ? lua_gettop(L) + i + 1 : i, *out);
    }
    static LuaConversion Push(lua_State* L, const LuaArray<T>& v) {
        return detail::PushArray<T>(L, v);
    }
    static const char* Name() { return "array"; }
};

// A vector by value: pushed as a fresh array, read from an array or a table.
template <class T>
struct LuaStack<std::vector<T>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> {
    static bool Is(lua_State* L, int i) {
        return lua_istable(L, i) || detail::ToArrayBox<T>(L, i) != nullptr;
    }
    static LuaConversion Get(lua_State* L, int i, std::vector<T>& out) {
        if (auto* box = detail::ToArrayBox<T>(L, i)) {
            out = *box->data;
            return {};
        }
        return detail::ArrayFromTable<T>(L, i < 0 ? lua_gettop(L) + i + 1 : i, out);
    }
    static LuaConversion Push(lua_State* L, const std::vector<T>& v) {
        // The copy separates the two sides: script writes to this array do not change v.
        return detail::PushArray<T>(L, std::make_shared<std::vector<T>>(v));
    }
    static const char* Name() { return "array"; }
};

}  // namespace engine
