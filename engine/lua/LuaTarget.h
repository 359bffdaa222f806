#pragma once

#include <lua.hpp>

#include <string_view>

#include "engine/lua/LuaRef.h"

namespace engine {

// How a lookup by name treats a miss: a warning "Lua function {0} not exists", or nothing.
enum class LuaMiss { Log, Silent };

// What a call reaches: a function reference (with `self` passed first when given), a global
// function by dotted path, a function field of a table called with the table first, or a
// C function. A target only points at its parts: it lives for the call expression.
class LuaTarget {
public:
    enum Kind { kFunction, kGlobal, kMethod, kNative };

    LuaTarget(const LuaRef& function) : kind_(kFunction), ref_(&function) {}
    LuaTarget(const LuaRef& function, const LuaRef& self)
        : kind_(kFunction), ref_(&function), self_(self.empty() ? nullptr : &self) {}

    // "a.b.f": each dot steps into a nested table (metamethods on the way apply).
    static LuaTarget Global(std::string_view path, LuaMiss miss = LuaMiss::Log) {
        LuaTarget t(kGlobal);
        t.name_ = path;
        t.miss_ = miss;
        return t;
    }
    // table[name](table, ...); a field that is not a function is a reported error.
    static LuaTarget Method(const LuaRef& table, std::string_view name) {
        LuaTarget t(kMethod);
        t.ref_ = &table;
        t.name_ = name;
        return t;
    }
    static LuaTarget Native(lua_CFunction function) {
        LuaTarget t(kNative);
        t.native_ = function;
        return t;
    }

    Kind kind() const { return kind_; }
    const LuaRef* ref() const { return ref_; }
    const LuaRef* self() const { return self_; }
    std::string_view name() const { return name_; }
    LuaMiss miss() const { return miss_; }
    lua_CFunction native() const { return native_; }

private:
    explicit LuaTarget(Kind kind) : kind_(kind) {}

    Kind kind_;
    const LuaRef* ref_ = nullptr;
    const LuaRef* self_ = nullptr;
    std::string_view name_;
    LuaMiss miss_ = LuaMiss::Log;
    lua_CFunction native_ = nullptr;
};

}  // namespace engine
