#pragma once

#include <lua.hpp>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/lua/LuaClass.h"
#include "engine/lua/LuaConversion.h"
#include "engine/lua/LuaState.h"

// Conversions between C++ values and the Lua stack. Each LuaStack<T> offers:
//   Is(L, i)          exact script type test used for overload choice (no coercion)
//   Get(L, i, out)    conversion after Is held; a failure carries its reason
//   Push(L, v)        pushes exactly one value (nil on failure, with the reason)
//   Name()            the expected script type, for argument errors
// and may declare `kPlainPush` / `kPlainGet` when pushing or reading never allocates in
// the state, so a call may do it outside a protected call (a collection step could run a
// finalizer that raises).
namespace engine {

namespace detail {

inline LuaConversion PushString(lua_State* L, const char* data, size_t size) {
    if (!LuaState::StringLengthFits(size)) [[unlikely]] {
        lua_pushnil(L);
        return LuaConversion::Fail("string length overflow");
    }
    lua_pushlstring(L, data, size);
    return {};
}

template <class T>
inline LuaConversion NumberToInteger(double d, T& out) {
    // Truncates toward zero; NaN and values outside T are refused instead of overflowing.
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
    if (!(d >= lo && d < hi + 1.0)) [[unlikely]] {
        return LuaConversion::Fail("number has no integer representation");
    }
    // For 64-bit types hi + 1.0 rounds to 2^63 / 2^64 exactly, still the right bound.
    out = static_cast<T>(d);
    return {};
}

}  // namespace detail

template <>
struct LuaStack<bool> {
    static constexpr bool kPlainPush = true;
    static constexpr bool kPlainGet = true;
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
    static LuaConversion Get(lua_State* L, int i, bool& out) {
        out = lua_toboolean(L, i) != 0;
        return {};
    }
    static LuaConversion Push(lua_State* L, bool v) {
        lua_pushboolean(L, v ? 1 : 0);
        return {};
    }
    static const char* Name() { return "boolean"; }
};

template <class T>
struct LuaStack<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static constexpr bool kPlainPush = true;
    static constexpr bool kPlainGet = true;
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static LuaConversion Get(lua_State* L, int i, T& out) {
        return detail::NumberToInteger<T>(lua_tonumber(L, i), out);
    }
    static LuaConversion Push(lua_State* L, T v) {
        lua_pushnumber(L, static_cast<lua_Number>(v));
        return {};
    }
    static const char* Name() { return "number"; }
};

template <class T>
struct LuaStack<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static constexpr bool kPlainPush = true;
    static constexpr bool kPlainGet = true;
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static LuaConversion Get(lua_State* L, int i, T& out) {
        double d = lua_tonumber(L, i);
        if constexpr (sizeof(T) < sizeof(double)) {
            // Out-of-range narrowing is undefined: saturate to infinity as IEEE would.
            if (d > static_cast<double>(std::numeric_limits<T>::max())) {
                out = std::numeric_limits<T>::infinity();
                return {};
            }
            if (d < -static_cast<double>(std::numeric_limits<T>::max())) {
                out = -std::numeric_limits<T>::infinity();
                return {};
            }
        }
        out = static_cast<T>(d);
        return {};
    }
    static LuaConversion Push(lua_State* L, T v) {
        lua_pushnumber(L, static_cast<lua_Number>(v));
        return {};
    }
    static const char* Name() { return "number"; }
};

template <class T>
struct LuaStack<T, std::enable_if_t<std::is_enum_v<T>>> {
    using U = std::underlying_type_t<T>;
    static constexpr bool kPlainPush = true;
    static constexpr bool kPlainGet = true;
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static LuaConversion Get(lua_State* L, int i, T& out) {
        U u{};
        LuaConversion c = LuaStack<U>::Get(L, i, u);
        if (c)
            out = static_cast<T>(u);
        return c;
    }
    static LuaConversion Push(lua_State* L, T v) { return LuaStack<U>::Push(L, static_cast<U>(v)); }
    static const char* Name() { return "number"; }
};

template <>
struct LuaStack<std::nullptr_t> {
    static constexpr bool kPlainPush = true;
    static bool Is(lua_State* L, int i) { return lua_isnil(L, i); }
    static LuaConversion Push(lua_State* L, std::nullptr_t) {
        lua_pushnil(L);
        return {};
    }
    static const char* Name() { return "nil"; }
};

template <>
struct LuaStack<std::string> {
    // Reading copies into C++ memory only: the Lua string is not converted.
    static constexpr bool kPlainGet = true;
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static LuaConversion Get(lua_State* L, int i, std::string& out) {
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        out.assign(s, n);
        return {};
    }
    static LuaConversion Push(lua_State* L, const std::string& v) {
        return detail::PushString(L, v.data(), v.size());
    }
    static const char* Name() { return "string"; }
};

// Views point into the Lua string, valid while it stays on the stack (the bound call).
template <>
struct LuaStack<std::string_view> {
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static LuaConversion Get(lua_State* L, int i, std::string_view& out) {
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        out = std::string_view(s, n);
        return {};
    }
    static LuaConversion Push(lua_State* L, std::string_view v) {
        return detail::PushString(L, v.data(), v.size());
    }
    static const char* Name() { return "string"; }
};

template <>
struct LuaStack<const char*> {
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static LuaConversion Get(lua_State* L, int i, const char*& out) {
        out = lua_tostring(L, i);
        return {};
    }
    static LuaConversion Push(lua_State* L, const char* v) {
        if (!v) {
            lua_pushnil(L);
            return {};
        }
        return detail::PushString(L, v, std::char_traits<char>::length(v));
    }
    static const char* Name() { return "string"; }
};

template <size_t N>
struct LuaStack<char[N]> {
    static LuaConversion Push(lua_State* L, const char (&v)[N]) {
        return detail::PushString(L, v, std::char_traits<char>::length(v));
    }
};

// A byte buffer crosses as a Lua string of the same bytes (embedded zeros kept).
using LuaBytes = std::vector<uint8_t>;

template <>
struct LuaStack<LuaBytes> {
    static constexpr bool kPlainGet = true;
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static LuaConversion Get(lua_State* L, int i, LuaBytes& out) {
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        out.assign(reinterpret_cast<const uint8_t*>(s), reinterpret_cast<const uint8_t*>(s) + n);
        return {};
    }
    static LuaConversion Push(lua_State* L, const LuaBytes& v) {
        return detail::PushString(L, reinterpret_cast<const char*>(v.data()), v.size());
    }
    static const char* Name() { return "string"; }
};

template <>
struct LuaStack<std::span<const uint8_t>> {
    static LuaConversion Push(lua_State* L, std::span<const uint8_t> v) {
        return detail::PushString(L, reinterpret_cast<const char*>(v.data()), v.size());
    }
    static const char* Name() { return "string"; }
};

// An empty optional crosses as nil.
template <class T>
struct LuaStack<std::optional<T>> {
    static bool Is(lua_State* L, int i) { return lua_isnil(L, i) || LuaStack<T>::Is(L, i); }
    static LuaConversion Get(lua_State* L, int i, std::optional<T>& out) {
        if (lua_isnil(L, i)) {
            out.reset();
            return {};
        }
        T value{};
        LuaConversion c = LuaStack<T>::Get(L, i, value);
        if (c)
            out = std::move(value);
        return c;
    }
    static LuaConversion Push(lua_State* L, const std::optional<T>& v) {
        if (!v) {
            lua_pushnil(L);
            return {};
        }
        return LuaStack<T>::Push(L, *v);
    }
    static const char* Name() {
        static const std::string name = std::string(LuaStack<T>::Name()) + " or nil";
        return name.c_str();
    }
};

// Any script value, kept alive by reference; nil gives an empty reference.
template <>
struct LuaStack<LuaRef> {
    // Pushing reads the registry; reading makes a registry slot (allocates).
    static constexpr bool kPlainPush = true;
    static bool Is(lua_State* L, int i) { return lua_type(L, i) != LUA_TNONE; }
    static LuaConversion Get(lua_State* L, int i, LuaRef& out) {
        LuaState* s = LuaState::From(L);
        if (!s)
            return LuaConversion::Fail("no Lua state");
        out = s->MakeRef(L, i);
        return {};
    }
    static LuaConversion Push(lua_State* L, const LuaRef& v) {
        v.Push(L);
        return {};
    }
    static const char* Name() { return "value"; }
};

// Engine objects (pointers, handles) and shared plain objects; see LuaClass.h.
template <class T>
struct LuaStack<T*, std::enable_if_t<std::is_class_v<T>>> {
    using C = std::remove_const_t<T>;
    static_assert(kLuaIsEngineObject<C>,
                  "plain classes cross as std::shared_ptr; raw pointers only for engine objects");
    static bool Is(lua_State* L, int i) { return lua_isnil(L, i) || detail::BoxIsA<C>(L, i); }
    static LuaConversion Get(lua_State* L, int i, T*& out) {
        out = lua_isnil(L, i) ? nullptr : detail::BoxObject<C>(L, i);
        return {};
    }
    static LuaConversion Push(lua_State* L, T* v) {
        return detail::PushEngineObject<C>(L, const_cast<C*>(v));
    }
    static const char* Name() { return detail::ClassName<C>(); }
};

template <class T>
struct LuaStack<Handle<T>> {
    static bool Is(lua_State* L, int i) { return lua_isnil(L, i) || detail::BoxIsA<T>(L, i); }
    static LuaConversion Get(lua_State* L, int i, Handle<T>& out) {
        out = Handle<T>(lua_isnil(L, i) ? nullptr : detail::BoxObject<T>(L, i));
        return {};
    }
    static LuaConversion Push(lua_State* L, const Handle<T>& v) {
        return detail::PushEngineObject<T>(L, v.Get());
    }
    static const char* Name() { return detail::ClassName<T>(); }
};

template <class T>
struct LuaStack<std::shared_ptr<T>> {
    static_assert(!kLuaIsEngineObject<T>, "engine objects cross as pointers or handles");
    static bool Is(lua_State* L, int i) { return lua_isnil(L, i) || detail::BoxIsA<T>(L, i); }
    static LuaConversion Get(lua_State* L, int i, std::shared_ptr<T>& out) {
        out = lua_isnil(L, i) ? nullptr : detail::BoxShared<T>(L, i);
        return {};
    }
    static LuaConversion Push(lua_State* L, const std::shared_ptr<T>& v) {
        return detail::PushShared<T>(L, v);
    }
    static const char* Name() { return detail::ClassName<T>(); }
};

}  // namespace engine

#include "engine/lua/LuaArgs.h"
#include "engine/lua/LuaArray.h"
