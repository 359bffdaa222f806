#pragma once

#include <lua.hpp>

#include <type_traits>
#include <utility>

#include "engine/lua/LuaError.h"
#include "engine/lua/LuaRef.h"
#include "engine/lua/LuaStack.h"
#include "engine/lua/LuaState.h"

namespace engine {

template <class Sig>
class LuaCallback;

namespace detail {
// An argument that cannot cross: restores the stack, reports, and words the outcome.
[[gnu::cold, gnu::noinline]] inline LuaStatus CallbackPushFailed(lua_State* L, int top,
                                                                 LuaError* error) {
    lua_settop(L, top);
    LuaError e = LuaState::MakeError(L, TakePushError());
    bool raise = LuaState::ReportError(e);
    if (error)
        *error = std::move(e);
    return raise ? LuaStatus::Raised : LuaStatus::Failed;
}
}  // namespace detail

// A script function, or a (table, function) pair called with the table first, as a typed
// C++ callable. Copies share their references; callbacks made from the same function (and
// table) compare equal. Once the state is gone a call does nothing and gives R{}; a script
// error inside is reported and control returns here.
template <class R, class... A>
class LuaCallback<R(A...)> {
public:
    using Result = std::conditional_t<std::is_void_v<R>, LuaResult, LuaValueResult<R>>;

    LuaCallback() = default;
    explicit LuaCallback(LuaRef function, LuaRef self = {})
        : fn_(std::move(function)), self_(std::move(self)) {}

    bool IsAlive() const { return fn_.IsAlive(); }
    explicit operator bool() const { return IsAlive(); }
    const LuaRef& function() const { return fn_; }
    const LuaRef& self() const { return self_; }

    R operator()(A... args) const {
        if constexpr (std::is_void_v<R>) {
            Call(nullptr, nullptr, args...);
        } else {
            R value{};
            Call(&value, nullptr, args...);
            return value;
        }
    }

    // The call with its outcome (raised errors included).
    Result Invoke(A... args) const {
        Result out;
        if constexpr (std::is_void_v<R>) {
            out.status = Call(nullptr, &out.error, args...);
        } else {
            out.status = Call(&out.value, &out.error, args...);
        }
        return out;
    }

    friend bool operator==(const LuaCallback& a, const LuaCallback& b) {
        return a.fn_ == b.fn_ && a.self_ == b.self_;
    }

private:
    using Value = std::conditional_t<std::is_void_v<R>, int, std::remove_cvref_t<R>>;

    LuaStatus Call(Value* value, LuaError* error, const A&... args) const {
        LuaState* s = fn_.state();
        // Refused before anything touches the stack of a state owned by another thread.
        if (!s || !s->usable()) [[unlikely]]
            return LuaStatus::Failed;
        lua_State* L = s->L();
        // Indices stay relative to the top, so the success path needs no lua_gettop. Every
        // Push leaves exactly one value, nil on failure.
        s->PushHandler();
        lua_rawgeti(L, LUA_REGISTRYINDEX, fn_.id());
        int extra = 0;
        if (!self_.empty()) {
            self_.Push(L);
            extra = 1;
        }
        int pushed = 0;
        if (!((++pushed, LuaStack<std::remove_cvref_t<A>>::Push(L, args)) && ...)) [[unlikely]] {
            return detail::CallbackPushFailed(L, lua_gettop(L) - pushed - extra - 2, error);
        }
        constexpr int kResults = std::is_void_v<R> ? 0 : 1;
        LuaStatus st = s->PCallTop(static_cast<int>(sizeof...(A)) + extra, kResults, error);
        if (st != LuaStatus::Ok) [[unlikely]]
            return st;
        if constexpr (!std::is_void_v<R>) {
            if (value && LuaStack<Value>::Is(L, -1)) [[likely]] {
                LuaStack<Value>::Get(L, -1, *value);
            }
        }
        lua_pop(L, kResults + 1);
        return st;
    }

    LuaRef fn_;
    LuaRef self_;
};

// From scripts: a function, or a two-element table {self, function}; nil gives an empty
// callback.
template <class R, class... A>
struct LuaStack<LuaCallback<R(A...)>> {
    static bool IsPair(lua_State* L, int i) {
        if (!lua_istable(L, i))
            return false;
        lua_rawgeti(L, i, 1);
        lua_rawgeti(L, i, 2);
        bool pair = lua_istable(L, -2) && lua_isfunction(L, -1);
        lua_pop(L, 2);
        return pair;
    }
    static bool Is(lua_State* L, int i) {
        return lua_isnil(L, i) || lua_isfunction(L, i) || IsPair(L, i);
    }
    static bool Get(lua_State* L, int i, LuaCallback<R(A...)>& out) {
        if (lua_isnil(L, i)) {
            out = {};
            return true;
        }
        LuaState* s = LuaState::From(L);
        if (!s) {
            detail::SetConvertError("no Lua state");
            return false;
        }
        if (lua_isfunction(L, i)) {
            out = LuaCallback<R(A...)>(s->MakeRef(L, i));
            return true;
        }
        int abs = i < 0 ? lua_gettop(L) + i + 1 : i;
        lua_rawgeti(L, abs, 1);
        lua_rawgeti(L, abs, 2);
        out = LuaCallback<R(A...)>(s->MakeRef(L, -1), s->MakeRef(L, -2));
        lua_pop(L, 2);
        return true;
    }
    static bool Push(lua_State* L, const LuaCallback<R(A...)>& v) {
        v.function().Push(L);
        return true;
    }
    static const char* Name() { return "function"; }
};

}  // namespace engine
