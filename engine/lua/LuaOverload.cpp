/*
 * Runs calls to bound names through the general path and words the errors of bound calls.
 * FunctionThunk takes the record from its upvalue, Dispatch settles self and the argument range,
 * picks an overload and invokes it, and a negative result sends the reason in `failure` on to
 * FailedCall. ResolveSelf, CountFail and FailedCall also serve SingleThunk in the header, so both
 * paths give the same messages.
 */
#include "engine/lua/LuaOverload.h"

#include <string>

#include "engine/lua/LuaCall.h"

namespace engine {
namespace detail {

namespace {

std::string ArgTypes(lua_State* L, int argBase, int nargs) {
    std::string s;
    for (int i = 0; i < nargs; ++i) {
        if (i)
            s += ", ";
        s += luaL_typename(L, argBase + i);
    }
    return s;
}

// Slot 1 is self for a method, so obj:Move(3, 4) has top 3, argBase 2 and nargs 2. For a static
// call the arguments start at slot 1.
int Dispatch(lua_State* L, const LuaFunctionRecord* rec, int top, LuaConversion& failure) {
    void* self = nullptr;
    int argBase = 1;
    int nargs = top;
    if (rec->cls) {
        self = ResolveSelf(L, rec, failure);
        if (!self)
            return kLuaFailed;
        argBase = 2;
        nargs = top - 1;
    }
    const auto& overloads = rec->overloads;
    // A lone overload skips Match so that Invoke can name the argument at fault; a failed search
    // can only list the types it was given.
    if (overloads.size() == 1) {
        const LuaOverload* o = overloads[0].get();
        if (nargs < o->minArgs || nargs > o->maxArgs) {
            failure = CountFail(rec, o, nargs);
            return kLuaFailed;
        }
        return o->Invoke(L, self, argBase, nargs, failure);
    }
    // The first match in vector order wins, so a broad overload placed early hides later ones. If
    // the chosen one then fails, the others are not tried.
    for (const auto& o : overloads) {
        if (o->Match(L, argBase, nargs))
            return o->Invoke(L, self, argBase, nargs, failure);
    }
    failure = LuaConversion::Fail("no overload of '" + rec->name + "' takes (" +
                                  ArgTypes(L, argBase, nargs) + ")");
    return kLuaFailed;
}

}  // namespace

// Accepts the bound class and classes derived from it. A null from BoxPointer is reported as a
// destroyed object, apart from a value of the wrong class.
void* ResolveSelf(lua_State* L, const LuaFunctionRecord* rec, LuaConversion& failure) {
    const LuaObjectBox* box = ToBox(L, 1);
    if (!box || !box->cls->DerivesFrom(rec->cls)) {
        failure = LuaConversion::Fail("calling '" + rec->name + "' on bad self (" + rec->cls->name +
                                      " expected, got " +
                                      (box ? box->cls->name : luaL_typename(L, 1)) + ")");
        return nullptr;
    }
    void* self = BoxPointer(box, rec->cls);
    if (!self)
        failure =
            LuaConversion::Fail("calling '" + rec->name + "' on a destroyed " + box->cls->name);
    return self;
}

// With limits 1 and 3 and four arguments the text ends in "takes 1 to 3 argument(s), got 4". self
// is not in the count.
LuaConversion CountFail(const LuaFunctionRecord* rec, const LuaOverload* o, int nargs) {
    std::string want = o->minArgs == o->maxArgs
                           ? std::to_string(o->minArgs)
                           : std::to_string(o->minArgs) + " to " + std::to_string(o->maxArgs);
    return LuaConversion::Fail("'" + rec->name + "' takes " + want + " argument(s), got " +
                               std::to_string(nargs));
}

int FailedCall(lua_State* L, int base, const LuaConversion& failure) {
    return LuaCall::FailFromLua(L, base, failure.message());
}

int FunctionThunk(lua_State* L) {
    auto* rec = static_cast<const LuaFunctionRecord*>(lua_touserdata(L, lua_upvalueindex(1)));
    int top = lua_gettop(L);
    LuaConversion failure;
    int n = Dispatch(L, rec, top, failure);
    if (n >= 0) {
        // The arguments still lie below the results, so two arguments and one result should make a
        // height of 3.
        if (LuaState::stackChecks())
            LuaState::CheckStack(L, top + n, rec->name.c_str());
        return n;
    }
    return FailedCall(L, top, failure);
}

// `idx` is a stack slot, so in a method call self is #1 and the first argument in the parentheses
// is #2.
std::string ArgTypeError(lua_State* L, int idx, const std::string& fn, const char* expected) {
    return "bad argument #" + std::to_string(idx) + " to '" + fn + "' (" + expected +
           " expected, got " + luaL_typename(L, idx) + ")";
}

LuaConversion ArgTypeFail(lua_State* L, int idx, const std::string& fn, const char* expected,
                          bool destroyed) {
    std::string text = ArgTypeError(L, idx, fn, expected);
    if (destroyed)
        text += " (object destroyed)";
    return LuaConversion::Fail(std::move(text));
}

LuaConversion ConvertFail(int idx, const std::string& fn, const LuaConversion& why) {
    return LuaConversion::Fail("bad argument #" + std::to_string(idx) + " to '" + fn + "' (" +
                               (why.message().empty() ? "conversion failed" : why.message()) + ")");
}

LuaConversion MissingArgFail(const std::string& fn) {
    return LuaConversion::Fail("missing argument to '" + fn + "'");
}

LuaConversion ExceptionFail(const std::string& fn, const char* what) {
    return LuaConversion::Fail(what ? "C++ exception in '" + fn + "': " + what
                                    : "C++ exception in '" + fn + "'");
}

}  // namespace detail
}  // namespace engine
