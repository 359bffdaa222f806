/*
 * Runs code under lua_pcall and turns Lua errors into a LuaResult, without reporting an error
 * again when it crosses nested calls. RunProtected hands native work to Trampoline through a Body
 * pointer, while PushTarget resolves what a script call should run. ErrorHandler saves the
 * traceback in the LuaState, and Failure joins it with the message. An error that must travel on
 * is recorded by RaiseReported, which lets an outer Failure recognise it. callDepth_ is compared
 * with depthLimit_ before a call goes deeper.
 */
#include "engine/lua/LuaCall.h"

#include <algorithm>

#include "engine/app/Logger.h"

namespace engine {

namespace {

constexpr const char* kStackOverflow = "stack overflow (script calls nested too deeply)";

// Lives on the C++ stack of the caller and crosses lua_pcall as a light userdata, which is sound
// because the pcall ends before that frame does.
struct Body {
    LuaCall::Run run;
    void* context;
};

// Keeps the nesting count right when a Lua error unwinds through the frame.
struct DepthScope {
    explicit DepthScope(LuaState* s) : s_(s) {
        if (s_)
            s_->EnterCall();
    }
    ~DepthScope() {
        if (s_)
            s_->LeaveCall();
    }
    // A copy would call LeaveCall a second time for one EnterCall.
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;
    LuaState* s_;
};

std::string TypeText(lua_State* L, int idx) {
    return std::string("(error object is a ") + luaL_typename(L, idx) + " value)";
}

// Body of ErrorText for values that need the state: [value] -> text into *out.
struct TextRequest {
    std::string* out;
};

// Expects [request, value] on the stack. If __tostring is absent or gives a non-string, the text
// falls back to the type name.
int TextBody(lua_State* L) {
    auto* req = static_cast<TextRequest*>(lua_touserdata(L, 1));
    size_t n = 0;
    if (lua_type(L, 2) == LUA_TNUMBER) {
        // lua_tolstring turns a number into a string in place, so it works on a copy.
        lua_pushvalue(L, 2);
        const char* s = lua_tolstring(L, -1, &n);
        req->out->assign(s, n);
        return 0;
    }
    if (luaL_callmeta(L, 2, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
        const char* s = lua_tolstring(L, -1, &n);
        req->out->assign(s, n);
        return 0;
    }
    *req->out = TypeText(L, 2);
    return 0;
}

}  // namespace

LuaError LuaCall::MakeError(lua_State* L, std::string message) {
    LuaState* s = LuaState::From(L);
    // Outside a call there is no script position, and a traceback would allocate unprotected.
    if (!s || !s->inCall())
        return {std::move(message), "stack traceback:"};
    // Level 1 starts the traceback at the caller of the running function, leaving out the C
    // function itself.
    luaL_traceback(L, L, nullptr, 1);
    std::string t = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return {std::move(message), std::move(t)};
}

std::string LuaCall::ErrorText(lua_State* L, int idx) {
    // Makes a relative index absolute, since the pushes below would shift it: with 5 values, -1
    // becomes 5. Pseudo-indices such as the registry stay as they are.
    if (idx < 0 && idx > LUA_REGISTRYINDEX)
        idx = lua_gettop(L) + idx + 1;
    const int t = lua_type(L, idx);
    if (t == LUA_TSTRING) {
        size_t n = 0;
        const char* s = lua_tolstring(L, idx, &n);
        return std::string(s, n);
    }
    LuaState* s = LuaState::From(L);
    // Other types have no text beyond their type name. The same fallback applies when a protected
    // call cannot be made: no trampoline, nesting at the limit, or no stack room.
    if ((t != LUA_TNUMBER && t != LUA_TTABLE && t != LUA_TUSERDATA) || !s ||
        s->trampolineRef_ == LUA_NOREF || s->callDepth_ >= s->depthLimit_ ||
        !lua_checkstack(L, 4)) {
        return TypeText(L, idx);
    }
    // Converting a number or running __tostring allocates and may raise: protected, and a
    // failure there falls back to the type.
    std::string text;
    TextRequest req{&text};
    Body body{[](lua_State* l, void* context) {
                  auto* r = static_cast<TextRequest*>(context);
                  // Trampoline has removed the Body, so the value sits at index 1; the request
                  // goes beneath it to give TextBody its layout.
                  lua_pushlightuserdata(l, r);
                  lua_insert(l, 1);
                  TextBody(l);
              },
              &req};
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, s->trampolineRef_);
    lua_pushlightuserdata(L, &body);
    lua_pushvalue(L, idx);
    int status;
    {
        DepthScope depth(s);
        // No message handler here, so a failing __tostring does not itself overwrite
        // pendingTraceback_, which Failure moves out after ErrorText returns.
        status = lua_pcall(L, 2, 0, 0);
    }
    lua_settop(L, top);
    return status == 0 ? text : TypeText(L, idx);
}

// Fails a native function called by a script. When Report asks for a raise this does not return;
// otherwise the stack is cut to base and the script gets no results.
int LuaCall::FailFromLua(lua_State* L, int base, const std::string& message) {
    luaL_where(L, 1);
    std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
    text += message;
    lua_settop(L, base);
    LuaError error = MakeError(L, std::move(text));
    LuaState* s = LuaState::From(L);
    if (s && s->Report(error))
        RaiseReported(L, error);
    if (LuaState::stackChecks())
        LuaState::CheckStack(L, base, "error path");
    return 0;
}

// Keeps a registry reference to the message and a copy of the full error, so the Failure that
// catches it can return the original traceback. An earlier reference is released first, or its
// registry slot would leak.
void LuaCall::RaiseReported(lua_State* L, const LuaError& error) {
    lua_pushlstring(L, error.message.data(), error.message.size());
    if (LuaState* s = LuaState::From(L)) {
        if (s->raisedRef_ != LUA_NOREF)
            luaL_unref(L, LUA_REGISTRYINDEX, s->raisedRef_);
        lua_pushvalue(L, -1);
        s->raisedRef_ = luaL_ref(L, LUA_REGISTRYINDEX);
        s->raisedError_ = error;
    }
    lua_error(L);
    __builtin_unreachable();
}

// Unprotected: an error in the callee passes through to the enclosing pcall.
void LuaCall::CallFromLua(lua_State* L, int nargs, int nresults) {
    LuaState* s = LuaState::From(L);
    if (s && s->callDepth_ >= s->depthLimit_)
        luaL_error(L, "%s", kStackOverflow);
    DepthScope depth(s);
    lua_call(L, nargs, nresults);
}

// Writes to out when it refuses. With depthLimit_ 3, a call is refused once callDepth_ is 3.
bool LuaCall::Enter(LuaState& s, int slots, LuaResult& out) {
    if (!s.usable()) {
        out.status = LuaStatus::Failed;
        return false;
    }
    if (s.callDepth_ >= s.depthLimit_) {
        // No traceback: the stack this deep is what the report must not grow.
        Fail(s, out, {kStackOverflow, "stack traceback:"});
        return false;
    }
    if (!lua_checkstack(s.L_, slots)) {
        Fail(s, out, {"stack overflow (no room for the call)", "stack traceback:"});
        return false;
    }
    return true;
}

void LuaCall::RunProtected(LuaState& s, Run run, void* context, LuaResult& out, int input) {
    if (!EnterFast(s, 5, out))
        return;
    lua_State* L = s.L_;
    LuaStackGuard guard(L);
    // The slot where the handler lands, below the trampoline and its arguments.
    const int h = guard.top() + 1;
    Body body{run, context};
    PushHandler(s);
    lua_rawgeti(L, LUA_REGISTRYINDEX, s.trampolineRef_);
    lua_pushlightuserdata(L, &body);
    if (input != 0)
        lua_pushvalue(L, input);
    PCall(s, h, input != 0 ? 2 : 1, 0, out);
}

int LuaCall::Trampoline(lua_State* L) {
    auto* body = static_cast<Body*>(lua_touserdata(L, 1));
    // Leaves run with just the input, if any, at index 1. No results go back, so run delivers them
    // through its context.
    lua_remove(L, 1);
    body->run(L, body->context);
    return 0;
}

// Returns how many values it pushed, 1 for a function or 2 with self, or -1 with the stack
// unchanged when a global is not found. The method case can raise, so it needs a protected caller.
int LuaCall::PushTarget(lua_State* L, const LuaTarget& t) {
    switch (t.kind()) {
        case LuaTarget::kFunction:
            t.ref()->Push(L);
            if (t.self()) {
                t.self()->Push(L);
                return 2;
            }
            return 1;
        case LuaTarget::kNative:
            lua_pushcfunction(L, t.native());
            return 1;
        case LuaTarget::kMethod: {
            t.ref()->Push(L);
            const int table = lua_gettop(L);
            lua_pushlstring(L, t.name().data(), t.name().size());
            lua_gettable(L, table);
            if (!lua_isfunction(L, -1)) {
                lua_pushfstring(L, "Lua function %s not exists", std::string(t.name()).c_str());
                lua_error(L);
            }
            // Turns [table, function] into [function, table], making the table the self argument.
            lua_insert(L, table);
            return 2;
        }
        // Walks a dotted path in one stack slot: for "A.B.f" it fetches A, replaces it with B,
        // then with f. A step whose parent is not a table ends the search before indexing could
        // raise.
        case LuaTarget::kGlobal: {
            const char* p = t.name().data();
            const char* end = p + t.name().size();
            int from = LUA_GLOBALSINDEX;
            char small[64];
            std::string large;
            while (true) {
                if (from != LUA_GLOBALSINDEX && !lua_istable(L, -1)) {
                    lua_pop(L, 1);
                    return -1;
                }
                const char* dot = std::find(p, end, '.');
                // lua_getfield takes a terminated key.
                const size_t n = static_cast<size_t>(dot - p);
                const char* key = small;
                // Keys up to 63 characters fit with their terminator; longer ones go to the heap
                // string.
                if (n < sizeof small) {
                    std::copy(p, dot, small);
                    small[n] = '\0';
                } else {
                    large.assign(p, n);
                    key = large.c_str();
                }
                lua_getfield(L, from, key);
                if (from != LUA_GLOBALSINDEX)
                    lua_replace(L, -2);
                from = -1;
                if (dot == end)
                    break;
                p = dot + 1;
            }
            if (!lua_isfunction(L, -1)) {
                lua_pop(L, 1);
                return -1;
            }
            return 1;
        }
    }
    return -1;
}

// Report decides whether the error must go on to the calling script (Raised) or ends here
// (Failed). The error is moved out after Report has read it.
void LuaCall::Fail(LuaState& s, LuaResult& out, LuaError error) {
    const bool raise = s.Report(error);
    out.status = raise ? LuaStatus::Raised : LuaStatus::Failed;
    out.error = std::move(error);
}

void LuaCall::Missing(const LuaTarget& target, LuaResult& out) {
    out.status = LuaStatus::Missing;
    if (target.miss() == LuaMiss::Log)
        Logger::LogWarning("Lua function " + std::string(target.name()) + " not exists");
}

// Expects the error object on top and removes everything from the handler up.
void LuaCall::Failure(LuaState& s, int handler, LuaResult& out) {
    lua_State* L = s.L_;
    bool alreadyReported = false;
    if (s.raisedRef_ != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, s.raisedRef_);
        // Strings compare by content, so a script that catches the message and rethrows the same
        // text still matches.
        alreadyReported = lua_rawequal(L, -1, -2) != 0;
        lua_pop(L, 1);
    }
    LuaError error{ErrorText(L, -1), std::move(s.pendingTraceback_)};
    s.pendingTraceback_.clear();
    lua_settop(L, handler - 1);
    // A match consumes the record and returns the first report's error. At depth 0 no enclosing
    // call can still be waiting for it, so an unmatched record is dropped too.
    if (alreadyReported || s.callDepth_ == 0) {
        LuaError raised = std::move(s.raisedError_);
        if (s.raisedRef_ != LUA_NOREF)
            luaL_unref(L, LUA_REGISTRYINDEX, s.raisedRef_);
        s.raisedRef_ = LUA_NOREF;
        s.raisedError_ = {};
        if (alreadyReported) {
            out.status = LuaStatus::Raised;
            out.error = std::move(raised);
            return;
        }
    }
    Fail(s, out, std::move(error));
}

// Runs before the stack unwinds, while the failing frames can still be traced. The error object is
// returned unchanged, which keeps the comparison in Failure working.
int LuaCall::ErrorHandler(lua_State* L) {
    auto* self = static_cast<LuaState*>(lua_touserdata(L, lua_upvalueindex(1)));
    luaL_traceback(L, L, nullptr, 1);
    const char* t = lua_tostring(L, -1);
    self->pendingTraceback_ = t ? t : "";
    lua_pop(L, 1);
    return 1;
}

// Script-side protected call: argument 1 is the function and the rest are its arguments. It gives
// no results, whether the call succeeds or its failure was reported without a raise.
int LuaCall::ProtectedCallFromLua(lua_State* L) {
    LuaState* s = LuaState::From(L);
    const int n = lua_gettop(L);
    if (!s || n == 0 || !lua_isfunction(L, 1))
        return FailFromLua(L, n, "bad argument #1 to 'call' (function expected)");
    if (s->callDepth_ >= s->depthLimit_)
        return FailFromLua(L, n, kStackOverflow);
    PushHandler(*s);
    // The handler must lie below the function: call(f, 1, 2) becomes [handler, f, 1, 2], with n -
    // 1 = 2 arguments.
    lua_insert(L, 1);
    LuaResult out;
    if (PCall(*s, 1, n - 1, 0, out) || !out.raised())
        return 0;
    // Failure has cleared the record, so raising again stores a new one for the next outer call to
    // match.
    RaiseReported(L, out.error);
}

}  // namespace engine
