#pragma once

#include <lua.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "engine/lua/LuaStack.h"

// Arguments whose number and kinds are known only at run time (a framework call of a script
// global by name). A nested list crosses as a Lua table.
namespace engine {

struct LuaArg;
using LuaArgs = std::vector<LuaArg>;

struct LuaArg {
    using Value = std::variant<std::nullptr_t, bool, int, double, std::string, LuaRef, LuaArgs>;
    Value value;

    LuaArg() : value(nullptr) {}
    LuaArg(std::nullptr_t) : value(nullptr) {}
    LuaArg(bool v) : value(v) {}
    LuaArg(int v) : value(v) {}
    LuaArg(float v) : value(static_cast<double>(v)) {}
    LuaArg(double v) : value(v) {}
    LuaArg(const char* v) : value(std::string(v ? v : "")) {}
    LuaArg(std::string v) : value(std::move(v)) {}
    LuaArg(std::string_view v) : value(std::string(v)) {}
    LuaArg(LuaRef v) : value(std::move(v)) {}
    LuaArg(LuaArgs v) : value(std::move(v)) {}
};

// The elements of a list passed as separate arguments of one call.
struct LuaSpread {
    const LuaArgs& args;
};

namespace detail {

// Deeper lists are refused: each level costs a Lua stack slot and a C++ frame.
inline constexpr int kMaxArgDepth = 100;

LuaConversion PushArg(lua_State* L, const LuaArg& arg, int depth);
LuaConversion PushArgList(lua_State* L, const LuaArgs& args, int depth);

}  // namespace detail

template <>
struct LuaStack<LuaArg> {
    static LuaConversion Push(lua_State* L, const LuaArg& v) { return detail::PushArg(L, v, 0); }
    static const char* Name() { return "value"; }
};

template <>
struct LuaStack<LuaArgs> {
    static LuaConversion Push(lua_State* L, const LuaArgs& v) {
        return detail::PushArgList(L, v, 0);
    }
    static const char* Name() { return "table"; }
};

// Pushes every element, one value each. A failure leaves the stack part-filled: the call
// that pushes it restores the stack.
template <>
struct LuaStack<LuaSpread> {
    static LuaConversion Push(lua_State* L, const LuaSpread& v) {
        if (!lua_checkstack(L, static_cast<int>(v.args.size()) + 1))
            return LuaConversion::Fail("stack overflow (too many arguments)");
        for (const LuaArg& a : v.args) {
            if (LuaConversion c = detail::PushArg(L, a, 0); !c)
                return c;
        }
        return {};
    }
    // How many values Push leaves.
    static int Count(const LuaSpread& v) { return static_cast<int>(v.args.size()); }
};

}  // namespace engine
