/*
 * Reports a failed array operation through LuaCall, giving it the current stack top.
 */
#include "engine/lua/LuaArray.h"

#include "engine/lua/LuaCall.h"

namespace engine {
namespace detail {

int ArrayFail(lua_State* L, const std::string& message) {
    return LuaCall::FailFromLua(L, lua_gettop(L), message);
}

}  // namespace detail
}  // namespace engine
