#pragma once

#include <lua.hpp>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/lua/LuaClass.h"
#include "engine/lua/LuaState.h"

// Conversions between C++ values and the Lua stack. Each LuaStack<T> offers:
//   Is(L, i)          exact script type test used for overload choice (no coercion)
//   Get(L, i, out)    conversion after Is held; false with detail::SetConvertError on failure
//   Push(L, v)        false (with detail::SetPushError) when the value cannot cross
//   Name()            the expected script type, for argument errors
namespace engine {

namespace detail {

inline bool PushString(lua_State* L, const char* data, size_t size) {
    if (!LuaState::StringLengthFits(size)) {
        SetPushError("string length overflow");
        lua_pushnil(L);
        return false;
    }
    lua_pushlstring(L, data, size);
    return true;
}

[[gnu::cold, gnu::noinline]] inline void IntegerRangeFail() {
    SetConvertError("number has no integer representation");
}

template <class T>
inline bool NumberToInteger(double d, T& out) {
    // Truncates toward zero; NaN and values outside T are refused instead of overflowing.
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
    if (!(d >= lo && d < hi + 1.0)) [[unlikely]] {
        IntegerRangeFail();
        return false;
    }
    // For 64-bit types hi + 1.0 rounds to 2^63 / 2^64 exactly, still the right bound.
    out = static_cast<T>(d);
    return true;
}

}  // namespace detail

template <>
struct LuaStack<bool> {
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
    static bool Get(lua_State* L, int i, bool& out) {
        out = lua_toboolean(L, i) != 0;
        return true;
    }
    static bool Push(lua_State* L, bool v) {
        lua_pushboolean(L, v ? 1 : 0);
        return true;
    }
    static const char* Name() { return "boolean"; }
};

template <class T>
struct LuaStack<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static bool Get(lua_State* L, int i, T& out) {
        return detail::NumberToInteger<T>(lua_tonumber(L, i), out);
    }
    static bool Push(lua_State* L, T v) {
        lua_pushnumber(L, static_cast<lua_Number>(v));
        return true;
    }
    static const char* Name() { return "number"; }
};

template <class T>
struct LuaStack<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static bool Get(lua_State* L, int i, T& out) {
        double d = lua_tonumber(L, i);
        if constexpr (sizeof(T) < sizeof(double)) {
            // Out-of-range narrowing is undefined: saturate to infinity as IEEE would.
            if (d > static_cast<double>(std::numeric_limits<T>::max())) {
                out = std::numeric_limits<T>::infinity();
                return true;
            }
            if (d < -static_cast<double>(std::numeric_limits<T>::max())) {
                out = -std::numeric_limits<T>::infinity();
                return true;
            }
        }
        out = static_cast<T>(d);
        return true;
    }
    static bool Push(lua_State* L, T v) {
        lua_pushnumber(L, static_cast<lua_Number>(v));
        return true;
    }
    static const char* Name() { return "number"; }
};

template <class T>
struct LuaStack<T, std::enable_if_t<std::is_enum_v<T>>> {
    using U = std::underlying_type_t<T>;
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static bool Get(lua_State* L, int i, T& out) {
        U u{};
        if (!LuaStack<U>::Get(L, i, u))
            return false;
        out = static_cast<T>(u);
        return true;
    }
    static bool Push(lua_State* L, T v) { return LuaStack<U>::Push(L, static_cast<U>(v)); }
    static const char* Name() { return "number"; }
};

template <>
struct LuaStack<std::string> {
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static bool Get(lua_State* L, int i, std::string& out) {
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        out.assign(s, n);
        return true;
    }
    static bool Push(lua_State* L, const std::string& v) {
        return detail::PushString(L, v.data(), v.size());
    }
    static const char* Name() { return "string"; }
};

// Views point into the Lua string, valid while it stays on the stack (the bound call).
template <>
struct LuaStack<std::string_view> {
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static bool Get(lua_State* L, int i, std::string_view& out) {
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        out = std::string_view(s, n);
        return true;
    }
    static bool Push(lua_State* L, std::string_view v) {
        return detail::PushString(L, v.data(), v.size());
    }
    static const char* Name() { return "string"; }
};

template <>
struct LuaStack<const char*> {
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static bool Get(lua_State* L, int i, const char*& out) {
        out = lua_tostring(L, i);
        return true;
    }
    static bool Push(lua_State* L, const char* v) {
        if (!v) {
            lua_pushnil(L);
            return true;
        }
        return detail::PushString(L, v, std::char_traits<char>::length(v));
    }
    static const char* Name() { return "string"; }
};

template <size_t N>
struct LuaStack<char[N]> {
    static bool Push(lua_State* L, const char (&v)[N]) {
        return detail::PushString(L, v, std::char_traits<char>::length(v));
    }
};

// A byte buffer crosses as a Lua string of the same bytes (embedded zeros kept).
using LuaBytes = std::vector<uint8_t>;

template <>
struct LuaStack<LuaBytes> {
    static bool Is(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static bool Get(lua_State* L, int i, LuaBytes& out) {
        size_t n = 0;
        const char* s = lua_tolstring(L, i, &n);
        out.assign(reinterpret_cast<const uint8_t*>(s), reinterpret_cast<const uint8_t*>(s) + n);
        return true;
    }
    static bool Push(lua_State* L, const LuaBytes& v) {
        return detail::PushString(L, reinterpret_cast<const char*>(v.data()), v.size());
    }
    static const char* Name() { return "string"; }
};

template <>
struct LuaStack<std::span<const uint8_t>> {
    static bool Push(lua_State* L, std::span<const uint8_t> v) {
        return detail::PushString(L, reinterpret_cast<const char*>(v.data()), v.size());
    }
    static const char* Name() { return "string"; }
};

// Any script value, kept alive by reference; nil gives an empty reference.
template <>
struct LuaStack<LuaRef> {
    static bool Is(lua_State* L, int i) { return lua_type(L, i) != LUA_TNONE; }
    static bool Get(lua_State* L, int i, LuaRef& out) {
        LuaState* s = LuaState::From(L);
        if (!s) {
            detail::SetConvertError("no Lua state");
            return false;
        }
        out = s->MakeRef(L, i);
        return true;
    }
    static bool Push(lua_State* L, const LuaRef& v) {
        v.Push(L);
        return true;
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
    static bool Get(lua_State* L, int i, T*& out) {
        out = lua_isnil(L, i) ? nullptr : detail::BoxObject<C>(L, i);
        return true;
    }
    static bool Push(lua_State* L, T* v) {
        return detail::PushEngineObject<C>(L, const_cast<C*>(v));
    }
    static const char* Name() { return detail::ClassName<C>(); }
};

template <class T>
struct LuaStack<Handle<T>> {
    static bool Is(lua_State* L, int i) { return lua_isnil(L, i) || detail::BoxIsA<T>(L, i); }
    static bool Get(lua_State* L, int i, Handle<T>& out) {
        out = Handle<T>(lua_isnil(L, i) ? nullptr : detail::BoxObject<T>(L, i));
        return true;
    }
    static bool Push(lua_State* L, const Handle<T>& v) {
        return detail::PushEngineObject<T>(L, v.Get());
    }
    static const char* Name() { return detail::ClassName<T>(); }
};

template <class T>
struct LuaStack<std::shared_ptr<T>> {
    static_assert(!kLuaIsEngineObject<T>, "engine objects cross as pointers or handles");
    static bool Is(lua_State* L, int i) { return lua_isnil(L, i) || detail::BoxIsA<T>(L, i); }
    static bool Get(lua_State* L, int i, std::shared_ptr<T>& out) {
        out = lua_isnil(L, i) ? nullptr : detail::BoxShared<T>(L, i);
        return true;
    }
    static bool Push(lua_State* L, const std::shared_ptr<T>& v) {
        return detail::PushShared<T>(L, v);
    }
    static const char* Name() { return detail::ClassName<T>(); }
};

// Arrays: shared, indexable userdata (0-based like C++, with # and ToTable()).
template <class T>
using LuaArray = std::shared_ptr<std::vector<T>>;

namespace detail {

template <class T>
struct LuaArrayBox {
    uint32_t magic = kLuaArrayMagic;
    LuaArray<T> data;
};

int ArrayFail(lua_State* L, std::string message);

template <class T>
LuaArrayBox<T>* ToArrayBox(lua_State* L, int i) {
    if (lua_type(L, i) != LUA_TUSERDATA || lua_objlen(L, i) != sizeof(LuaArrayBox<T>)) {
        return nullptr;
    }
    LuaState* s = LuaState::From(L);
    if (!s || !lua_getmetatable(L, i))
        return nullptr;
    lua_rawgeti(L, LUA_REGISTRYINDEX, s->ArrayMetatable(typeid(T)));
    bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    auto* box = same ? static_cast<LuaArrayBox<T>*>(lua_touserdata(L, i)) : nullptr;
    // A box whose finalizer already ran (called by hand through its metatable) is gone.
    return box && box->magic == kLuaArrayMagic ? box : nullptr;
}

// The metamethods are reachable through getmetatable(), so `self` is checked, not trusted.
template <class T>
LuaArrayBox<T>* ArraySelf(lua_State* L) {
    LuaArrayBox<T>* box = ToArrayBox<T>(L, 1);
    if (!box)
        SetConvertError(std::string("array expected, got ") + luaL_typename(L, 1));
    return box;
}

template <class T>
bool ElementFrom(lua_State* L, int i, T& out) {
    using S = LuaStack<T>;
    if (!S::Is(L, i)) {
        SetConvertError(std::string(S::Name()) + " expected, got " + luaL_typename(L, i));
        return false;
    }
    return S::Get(L, i, out);
}

template <class T>
int ArrayIndex(lua_State* L) {
    LuaArrayBox<T>* box = ArraySelf<T>(L);
    if (!box)
        return ArrayFail(L, TakeConvertError());
    const std::vector<T>& v = *box->data;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        double d = lua_tonumber(L, 2);
        if (!(d >= 0 && d < static_cast<double>(v.size())) || d != std::floor(d)) {
            return ArrayFail(L, "array index " + std::string(lua_tostring(L, 2)) +
                                    " out of range [0, " + std::to_string(v.size()) + ")");
        }
        const T& e = v[static_cast<size_t>(d)];
        if (!LuaStack<T>::Push(L, e))
            return ArrayFail(L, TakePushError());
        return 1;
    }
    size_t n = 0;
    const char* key = lua_tolstring(L, 2, &n);
    std::string_view k = key ? std::string_view(key, n) : std::string_view();
    if (k == "Length") {
        lua_pushnumber(L, static_cast<lua_Number>(v.size()));
        return 1;
    }
    if (k == "ToTable") {
        lua_pushvalue(L, lua_upvalueindex(1));
        return 1;
    }
    return ArrayFail(L, "array has no field '" + std::string(k) + "'");
}

template <class T>
int ArrayNewIndex(lua_State* L) {
    LuaArrayBox<T>* box = ArraySelf<T>(L);
    if (!box)
        return ArrayFail(L, TakeConvertError());
    std::vector<T>& v = *box->data;
    double d = lua_type(L, 2) == LUA_TNUMBER ? lua_tonumber(L, 2) : -1.0;
    if (!(d >= 0 && d < static_cast<double>(v.size())) || d != std::floor(d)) {
        const char* k = lua_tostring(L, 2);
        return ArrayFail(L, "array index " + std::string(k ? k : luaL_typename(L, 2)) +
                                " out of range [0, " + std::to_string(v.size()) + ")");
    }
    T value{};
    if (!ElementFrom<T>(L, 3, value))
        return ArrayFail(L, "array element: " + TakeConvertError());
    v[static_cast<size_t>(d)] = std::move(value);
    return 0;
}

template <class T>
int ArrayLen(lua_State* L) {
    LuaArrayBox<T>* box = ArraySelf<T>(L);
    if (!box)
        return ArrayFail(L, TakeConvertError());
    lua_pushnumber(L, static_cast<lua_Number>(box->data->size()));
    return 1;
}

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
        if (!LuaStack<T>::Push(L, e)) {
            lua_settop(L, top);
            return ArrayFail(L, TakePushError());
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
    box->~LuaArrayBox<T>();
    box->magic = 0;  // a second run (by hand, then by the collector) finds nothing to free
    return 0;
}

template <class T>
bool PushArrayMetatable(lua_State* L) {
    LuaState* s = LuaState::From(L);
    if (!s) {
        SetPushError("no Lua state");
        return false;
    }
    int ref = s->ArrayMetatable(typeid(T));
    if (ref != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        return true;
    }
    lua_createtable(L, 0, 5);
    lua_pushcfunction(L, &ArrayToTable<T>);
    lua_pushcclosure(L, &ArrayIndex<T>, 1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, &ArrayNewIndex<T>);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, &ArrayLen<T>);
    lua_setfield(L, -2, "__len");
    lua_pushcfunction(L, &ArrayGc<T>);
    lua_setfield(L, -2, "__gc");
    lua_pushvalue(L, -1);
    s->SetArrayMetatable(typeid(T), luaL_ref(L, LUA_REGISTRYINDEX));
    return true;
}

template <class T>
bool PushArray(lua_State* L, LuaArray<T> data) {
    if (!data) {
        lua_pushnil(L);
        return true;
    }
    void* mem = lua_newuserdata(L, sizeof(LuaArrayBox<T>));
    auto* box = new (mem) LuaArrayBox<T>();
    box->data = std::move(data);
    if (!PushArrayMetatable<T>(L)) {
        box->~LuaArrayBox<T>();
        lua_pop(L, 1);
        lua_pushnil(L);
        return false;
    }
    lua_setmetatable(L, -2);
    return true;
}

template <class T>
bool ArrayFromTable(lua_State* L, int i, std::vector<T>& out) {
    size_t n = lua_objlen(L, i);
    out.clear();
    out.reserve(n);
    for (size_t k = 1; k <= n; ++k) {
        lua_rawgeti(L, i, static_cast<int>(k));
        T value{};
        bool ok = ElementFrom<T>(L, -1, value);
        lua_pop(L, 1);
        if (!ok) {
            SetConvertError("element #" + std::to_string(k) + ": " + TakeConvertError());
            return false;
        }
        out.push_back(std::move(value));
    }
    return true;
}

}  // namespace detail

template <class T>
struct LuaStack<LuaArray<T>> {
    static bool Is(lua_State* L, int i) {
        return lua_isnil(L, i) || lua_istable(L, i) || detail::ToArrayBox<T>(L, i) != nullptr;
    }
    static bool Get(lua_State* L, int i, LuaArray<T>& out) {
        if (lua_isnil(L, i)) {
            out.reset();
            return true;
        }
        if (auto* box = detail::ToArrayBox<T>(L, i)) {
            out = box->data;
            return true;
        }
        out = std::make_shared<std::vector<T>>();
        return detail::ArrayFromTable<T>(L, i < 0 ? lua_gettop(L) + i + 1 : i, *out);
    }
    static bool Push(lua_State* L, const LuaArray<T>& v) { return detail::PushArray<T>(L, v); }
    static const char* Name() { return "array"; }
};

// A vector by value: pushed as a fresh array, read from an array or a table.
template <class T>
struct LuaStack<std::vector<T>, std::enable_if_t<!std::is_same_v<T, uint8_t>>> {
    static bool Is(lua_State* L, int i) {
        return lua_istable(L, i) || detail::ToArrayBox<T>(L, i) != nullptr;
    }
    static bool Get(lua_State* L, int i, std::vector<T>& out) {
        if (auto* box = detail::ToArrayBox<T>(L, i)) {
            out = *box->data;
            return true;
        }
        return detail::ArrayFromTable<T>(L, i < 0 ? lua_gettop(L) + i + 1 : i, out);
    }
    static bool Push(lua_State* L, const std::vector<T>& v) {
        return detail::PushArray<T>(L, std::make_shared<std::vector<T>>(v));
    }
    static const char* Name() { return "array"; }
};

}  // namespace engine
