/*
 * Converts engine value types to and from the script library's tables. Each LuaStack
 * specialisation holds little more than the field names and their order. The table work sits in
 * two shared helpers, PushValueFields on the way out and ReadValueFields on the way in. A pushed
 * table takes its metatable from the LuaState that owns the stack, while reading goes by fields
 * alone, so a plain {x=1, y=2, z=3} reads as a Vector3. Touch has only the outward direction.
 */
#pragma once

#include <lua.hpp>

#include <initializer_list>

#include "engine/app/Input.h"
#include "engine/lua/LuaStack.h"
#include "engine/lua/LuaState.h"
#include "engine/object/Color.h"
#include "engine/object/Quaternion.h"
#include "engine/object/Vector2.h"
#include "engine/object/Vector3.h"

// Engine value types cross as the script library's tables ({x, y, z} with the Vector3 class
// table as metatable, ...). Later code adds its own types with the two helpers.
namespace engine {

namespace detail {

// Pushes a table of the given number fields with the value type's metatable.
inline LuaConversion PushValueFields(lua_State* L, LuaValueType type,
                                     std::initializer_list<std::pair<const char*, double>> fields) {
    // Presizes the hash part for the named fields, three for a Vector3, so filling them in needs
    // no rehash.
    lua_createtable(L, 0, static_cast<int>(fields.size()));
    for (const auto& [name, value] : fields) {
        lua_pushnumber(L, value);
        lua_setfield(L, -2, name);
    }
    // On a stack with no owning LuaState the table keeps its fields but goes out without a
    // metatable.
    if (LuaState* s = LuaState::From(L)) {
        s->PushValueTypeMetatable(L, type);
        if (lua_istable(L, -1)) {
            lua_setmetatable(L, -2);
        } else {
            // What was pushed is no table, such as nil before Start. Dropping it leaves the value
            // table on top as the single result.
            lua_pop(L, 1);
        }
    }
    return {};
}

// Reads number fields of a table (raw: no metamethods run); fails when one is not a number.
inline LuaConversion ReadValueFields(lua_State* L, int idx,
                                     std::initializer_list<const char*> names, float* out) {
    if (!lua_istable(L, idx))
        return LuaConversion::Fail("table expected");
    // The key pushed in the loop would shift a relative index, so it is made absolute first: with
    // five values on the stack, -1 becomes 5 - 1 + 1 = 5.
    int abs = idx < 0 ? lua_gettop(L) + idx + 1 : idx;
    for (const char* name : names) {
        lua_pushstring(L, name);
        lua_rawget(L, abs);
        // lua_type is strict where lua_isnumber would also take a numeric string, so x = "1" fails
        // here. The failing path pops the fetched value too, which keeps the stack balanced.
        if (lua_type(L, -1) != LUA_TNUMBER) {
            lua_pop(L, 1);
            return LuaConversion::Fail(std::string("field '") + name + "' is not a number");
        }
        *out++ = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    return {};
}

}  // namespace detail

template <>
struct LuaStack<Vector3> {
    // Any table passes, so a Color table also answers yes here; the fields are checked by Get.
    static bool Is(lua_State* L, int i) { return lua_istable(L, i); }
    static LuaConversion Get(lua_State* L, int i, Vector3& out) {
        // Fields are read into a scratch array and copied once all of them succeed, so a bad z
        // leaves the caller's value untouched.
        float v[3];
        LuaConversion c = detail::ReadValueFields(L, i, {"x", "y", "z"}, v);
        if (c)
            out = {v[0], v[1], v[2]};
        return c;
    }
    static LuaConversion Push(lua_State* L, const Vector3& v) {
        return detail::PushValueFields(L, LuaValueType::Vector3,
                                       {{"x", v.x}, {"y", v.y}, {"z", v.z}});
    }
    static const char* Name() { return "Vector3"; }
};

template <>
struct LuaStack<Quaternion> {
    static bool Is(lua_State* L, int i) { return lua_istable(L, i); }
    static LuaConversion Get(lua_State* L, int i, Quaternion& out) {
        float v[4];
        LuaConversion c = detail::ReadValueFields(L, i, {"x", "y", "z", "w"}, v);
        if (c)
            out = {v[0], v[1], v[2], v[3]};
        return c;
    }
    static LuaConversion Push(lua_State* L, const Quaternion& q) {
        return detail::PushValueFields(L, LuaValueType::Quaternion,
                                       {{"x", q.x}, {"y", q.y}, {"z", q.z}, {"w", q.w}});
    }
    static const char* Name() { return "Quaternion"; }
};

// Value types that cross as the script library's tables.
template <>
struct LuaStack<Vector2> {
    static bool Is(lua_State* L, int i) { return lua_istable(L, i); }
    static LuaConversion Get(lua_State* L, int i, Vector2& out) {
        float v[2];
        LuaConversion c = detail::ReadValueFields(L, i, {"x", "y"}, v);
        if (c)
            out = {v[0], v[1]};
        return c;
    }
    static LuaConversion Push(lua_State* L, const Vector2& v) {
        return detail::PushValueFields(L, LuaValueType::Vector2, {{"x", v.x}, {"y", v.y}});
    }
    static const char* Name() { return "Vector2"; }
};

template <>
struct LuaStack<Color> {
    static bool Is(lua_State* L, int i) { return lua_istable(L, i); }
    static LuaConversion Get(lua_State* L, int i, Color& out) {
        float v[4];
        LuaConversion c = detail::ReadValueFields(L, i, {"r", "g", "b", "a"}, v);
        if (c)
            out = {v[0], v[1], v[2], v[3]};
        return c;
    }
    static LuaConversion Push(lua_State* L, const Color& c) {
        return detail::PushValueFields(L, LuaValueType::Color,
                                       {{"r", c.r}, {"g", c.g}, {"b", c.b}, {"a", c.a}});
    }
    static const char* Name() { return "Color"; }
};

// Touches go to scripts only (the host feeds them from C++).
template <>
struct LuaStack<Touch> {
    // Builds the table with its number fields first, then hangs the vectors on it as nested
    // Vector2 tables.
    static LuaConversion Push(lua_State* L, const Touch& t) {
        (void)detail::PushValueFields(L, LuaValueType::Touch,
                                      {{"fingerId", t.fingerId},
                                       {"deltaTime", t.deltaTime},
                                       {"tapCount", t.tapCount},
                                       {"phase", static_cast<double>(static_cast<int>(t.phase))}});
        for (auto [field, value] :
             {std::pair{"position", t.position}, std::pair{"rawPosition", t.position},
              std::pair{"deltaPosition", t.deltaPosition}}) {
            (void)LuaStack<Vector2>::Push(L, value);
            // Push left the Vector2 table above the touch table; storing it pops it, so the next
            // round finds the touch table on top again.
            lua_setfield(L, -2, field);
        }
        return {};
    }
    static const char* Name() { return "Touch"; }
};

}  // namespace engine
