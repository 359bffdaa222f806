#pragma once

#include <string>

namespace qov {

// Static settings of the script host.
class LuaConst {
public:
    static constexpr const char* osDir = "Android";
    static constexpr bool openLuaSocket = true;
    // No remote script debugger is attached.
    static constexpr bool openLuaDebugger = false;

    // "<DataPath>/<osDir>/Lua", formed on first use.
    static const std::string& luaResDir();
};

}  // namespace qov
