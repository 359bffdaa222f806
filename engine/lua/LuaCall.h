#pragma once

#include <lua.hpp>

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/lua/LuaConversion.h"
#include "engine/lua/LuaStackGuard.h"
#include "engine/lua/LuaState.h"

namespace engine {

// Protected calls and error reporting: the path every call into the scripts takes.
//
// A call checks the thread, the nesting depth (LuaState::kMaxCallDepth) and the stack room,
// pushes the traceback handler, then either
// pushes the function and arguments itself and runs lua_pcall (when nothing it pushes or
// reads can allocate in the state), or runs all of that inside a protected trampoline,
// because any allocation may run a collection step whose finalizer raises. A failure takes
// the error object's text (its __tostring too) and the handler's traceback, and goes to the
// state's reporter once. A scoped guard restores the stack on every way out.
class LuaCall {
public:
    // An error at the running script position of `L` with its traceback.
    static LuaError MakeError(lua_State* L, std::string message);
    // The text of the error object at `idx`: a string or number as it is, an object with
    // __tostring by that text, anything else named by its type.
    static std::string ErrorText(lua_State* L, int idx);
    // Reports an error met inside a C function called from Lua. Returns the number of
    // results to return (0) when swallowed; raises a Lua error when the reporter asks for it.
    static int FailFromLua(lua_State* L, int base, const std::string& message);
    // lua_call from inside a C function called by a script, counted against the nesting cap
    // (past it: the error "stack overflow").
    static void CallFromLua(lua_State* L, int nargs, int nresults);

    // Building blocks of LuaState::Call and LuaState::Protect.
    using Run = void (*)(lua_State* L, void* context);
    // True when a call may start; otherwise the refusal is in `out` (reported when it is an
    // error).
    static bool Enter(LuaState& s, int slots, LuaResult& out);
    // Enter with the common case inline.
    static bool EnterFast(LuaState& s, int slots, LuaResult& out) {
        if (s.L_ && s.OnOwnThread() && s.callDepth_ < s.depthLimit_ && lua_checkstack(s.L_, slots))
            [[likely]] {
            return true;
        }
        return Enter(s, slots, out);
    }
    // lua_pcall of [handler at `handler`, function, args]; on failure `out` holds the
    // reported error.
    static bool PCall(LuaState& s, int handler, int nargs, int nresults, LuaResult& out) {
        ++s.callDepth_;
        const int status = lua_pcall(s.L_, nargs, nresults, handler);
        --s.callDepth_;
        if (status == 0) [[likely]]
            return true;
        Failure(s, handler, out);
        return false;
    }
    // Runs run(L, context) protected. `input` (an absolute index, 0 for none) is passed in
    // as the body's stack index 1.
    static void RunProtected(LuaState& s, Run run, void* context, LuaResult& out, int input = 0);
    // Pushes the target's function (and `self`); the number pushed, or -1 when a global is
    // missing. Inside a protected body.
    static int PushTarget(lua_State* L, const LuaTarget& target);
    [[gnu::cold]] static void Fail(LuaState& s, LuaResult& out, LuaError error);
    [[gnu::cold]] static void Missing(const LuaTarget& target, LuaResult& out);
    static void PushHandler(LuaState& s) { lua_rawgeti(s.L_, LUA_REGISTRYINDEX, s.handlerRef_); }
    // The references a target names belong to `s` and are alive.
    static bool OwnFunction(LuaState& s, const LuaTarget& t) {
        if (t.kind() != LuaTarget::kFunction && t.kind() != LuaTarget::kMethod)
            return true;
        return t.ref()->state() == &s && (!t.self() || t.self()->state() == &s);
    }

    // The installs of SetupState.
    static int ErrorHandler(lua_State* L);
    static int Trampoline(lua_State* L);
    // Raises an error whose report already ran, so the enclosing call does not report it
    // again.
    [[noreturn]] static void RaiseReported(lua_State* L, const LuaError& error);
    // The script library's protected call of one handler: call(fn, ...) runs fn(...) under
    // the traceback handler; an error is reported and the caller goes on.
    static int ProtectedCallFromLua(lua_State* L);

    // How many values one push of `a` leaves (a spread list leaves its elements).
    template <class A>
    static int Count(const A& a) {
        if constexpr (std::is_same_v<std::remove_cvref_t<A>, LuaSpread>) {
            return LuaStack<std::remove_cvref_t<A>>::Count(a);
        } else {
            (void)a;
            return 1;
        }
    }

    template <class R>
    static void ReadResult(lua_State* L, LuaCallResult<R>& out, LuaConversion* failure) {
        if constexpr (!std::is_void_v<R>) {
            using V = std::remove_cvref_t<R>;
            if (LuaStack<V>::Is(L, -1)) [[likely]] {
                *failure = LuaStack<V>::Get(L, -1, out.value);
            }
        } else {
            (void)L;
            (void)out;
            (void)failure;
        }
    }

    // Nothing pushed or read touches the state's allocator.
    template <class R, class... A>
    static constexpr bool kPlain = (LuaPlainPush<A> && ...) &&
                                   (std::is_void_v<R> || LuaPlainGet<R>);

    template <class R, class... A>
    static void Direct(LuaState& s, const LuaTarget& t, LuaCallResult<R>& out, const A&... args) {
        constexpr int kResults = std::is_void_v<R> ? 0 : 1;
        const int nargs = static_cast<int>(sizeof...(A)) + (t.self() ? 1 : 0);
        if (!EnterFast(s, nargs + 3, out)) [[unlikely]]
            return;
        lua_State* L = s.L_;
        // Indices stay relative to the top: the success path needs no lua_gettop.
        LuaStackGuard guard(L, LuaStackGuard::Relative{});
        PushHandler(s);
        lua_rawgeti(L, LUA_REGISTRYINDEX, t.ref()->id());
        if (t.self())
            t.self()->Push(L);
        int left = nargs - static_cast<int>(sizeof...(A)) + 2;
        LuaConversion pushed;
        (void)((pushed = LuaStack<std::remove_cvref_t<A>>::Push(L, args), ++left, pushed.ok()) &&
               ...);
        guard.Left(left);
        if (!pushed) [[unlikely]] {
            Fail(s, out, {pushed.message(), ""});
            return;
        }
        ++s.callDepth_;
        const int status = lua_pcall(L, nargs, kResults, -(nargs + 2));
        --s.callDepth_;
        if (status != 0) [[unlikely]] {
            // The failure path removes everything from the handler up.
            Failure(s, lua_gettop(L) - 1, out);
            guard.Left(0);
            return;
        }
        guard.Left(kResults + 1);
        LuaConversion read;
        ReadResult<R>(L, out, &read);
        if (!read) [[unlikely]]
            Fail(s, out, {"bad result (" + read.message() + ")", ""});
    }

    template <class R, class... A>
    static void Protected(LuaState& s, const LuaTarget& t, LuaCallResult<R>& out,
                          const A&... args) {
        struct Frame {
            const LuaTarget& target;
            std::tuple<const A&...> args;
            LuaCallResult<R>& out;
            bool missing = false;
            bool badResult = false;
            LuaConversion failure;
            std::string trace;
        } frame{t, std::tuple<const A&...>(args...), out, false, false, {}, {}};
        RunProtected(
            s,
            [](lua_State* L, void* context) {
                Frame& f = *static_cast<Frame*>(context);
                if (!lua_checkstack(L, static_cast<int>(sizeof...(A)) + 4)) {
                    f.failure = LuaConversion::Fail("stack overflow (too many arguments)");
                    return;
                }
                const int fn = PushTarget(L, f.target);
                if (fn < 0) {
                    f.missing = true;
                    return;
                }
                int nargs = fn - 1;
                std::apply(
                    [&](const auto&... a) {
                        (void)((f.failure = LuaStack<std::remove_cvref_t<decltype(a)>>::Push(L, a),
                                nargs += Count(a), f.failure.ok()) &&
                               ...);
                    },
                    f.args);
                if (!f.failure) {
                    f.trace = MakeError(L, {}).traceback;
                    return;
                }
                lua_call(L, nargs, std::is_void_v<R> ? 0 : 1);
                ReadResult<R>(L, f.out, &f.failure);
                f.badResult = !f.failure.ok();
            },
            &frame, out);
        if (!out.ok())
            return;
        if (frame.missing) {
            Missing(t, out);
        } else if (frame.badResult) {
            Fail(s, out, {"bad result (" + frame.failure.message() + ")", ""});
        } else if (!frame.failure) {
            Fail(s, out, {frame.failure.message(), std::move(frame.trace)});
        }
    }

private:
    [[gnu::cold]] static void Failure(LuaState& s, int handler, LuaResult& out);
};

template <class R, class... A>
LuaCallResult<R> LuaState::Call(const LuaTarget& target, const A&... args) {
    LuaCallResult<R> out;
    // A reference into another (or a dead) state calls nothing and reports nothing.
    if (!LuaCall::OwnFunction(*this, target)) [[unlikely]] {
        out.status = LuaStatus::Failed;
        return out;
    }
    if constexpr (LuaCall::kPlain<R, A...>) {
        if (target.kind() == LuaTarget::kFunction) [[likely]] {
            LuaCall::Direct<R>(*this, target, out, args...);
            return out;
        }
    }
    LuaCall::Protected<R>(*this, target, out, args...);
    return out;
}

template <class F>
LuaResult LuaState::Protect(F&& body) {
    LuaResult out;
    using B = std::remove_reference_t<F>;
    LuaCall::RunProtected(
        *this,
        [](lua_State* L, void* context) {
            B& b = *static_cast<B*>(context);
            if constexpr (std::is_invocable_v<B&, lua_State*>) {
                b(L);
            } else {
                (void)L;
                b();
            }
        },
        const_cast<void*>(static_cast<const void*>(&body)), out);
    return out;
}

template <class V>
bool LuaState::SetField(const LuaRef& table, std::string_view key, const V& value) {
    if (!table.IsAlive() || table.state() != this)
        return false;
    bool isTable = true;
    LuaConversion pushed;
    LuaResult r = Protect([&](lua_State* L) {
        table.Push(L);
        if (!lua_istable(L, -1)) {
            isTable = false;
            return;
        }
        lua_pushlstring(L, key.data(), key.size());
        pushed = LuaStack<V>::Push(L, value);
        if (pushed)
            lua_settable(L, -3);
    });
    if (!r.ok() || !isTable)
        return false;
    if (!pushed) {
        LuaResult failed;
        LuaCall::Fail(*this, failed, {pushed.message(), ""});
        return false;
    }
    return true;
}

}  // namespace engine
