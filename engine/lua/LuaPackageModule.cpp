/*
 * Gives scripts existence, size and content lookups on the application package through C functions
 * registered in one table. The functions take their arguments through Args and, when the first is
 * not a string, leave by BadName, which picks an error text by index and fails the call. Read
 * leaves its work to ReadImpl, so the byte buffer is already destroyed when an error is raised.
 */
#include "engine/lua/LuaPackageModule.h"

#include <cstdint>
#include <string>

#include "engine/lua/LuaCall.h"
#include "engine/native/PackageLibrary.h"

namespace {

bool Args(lua_State* L, const char** name, int32_t* isLua) {
    // The exact type test also refuses numbers, which lua_tostring would otherwise convert in
    // place. A missing second argument reads as false.
    if (lua_type(L, 1) != LUA_TSTRING)
        return false;
    *name = lua_tostring(L, 1);
    *isLua = lua_toboolean(L, 2) ? 1 : 0;
    return true;
}

int BadName(lua_State* L, int which) {
    // Static texts: nothing with a destructor is alive if the error is raised.
    static const std::string kTexts[] = {
        "bad argument #1 to 'apkio.exists' (string expected)",
        "bad argument #1 to 'apkio.size' (string expected)",
        "bad argument #1 to 'apkio.read' (string expected)",
        "string length overflow",
    };
    return engine::LuaCall::FailFromLua(L, lua_gettop(L), kTexts[which]);
}

int Exists(lua_State* L) {
    const char* name = nullptr;
    int32_t isLua = 0;
    if (!Args(L, &name, &isLua))
        return BadName(L, 0);
    lua_pushboolean(L, DllAUIsFileExist(name, isLua) != 0);
    return 1;
}

int Size(lua_State* L) {
    const char* name = nullptr;
    int32_t isLua = 0;
    if (!Args(L, &name, &isLua))
        return BadName(L, 1);
    lua_pushnumber(L, static_cast<lua_Number>(DllAUGetFileSize(name, isLua)));
    return 1;
}

// Negative results are error codes for Read to translate; otherwise the result is the number of
// values pushed.
int ReadImpl(lua_State* L) {
    const char* name = nullptr;
    int32_t isLua = 0;
    if (!Args(L, &name, &isLua))
        return -1;
    if (!DllAUIsFileExist(name, isLua)) {
        lua_pushnil(L);
        return 1;
    }
    uint32_t size = DllAUGetFileSize(name, isLua);
    if (!engine::LuaState::StringLengthFits(size))
        return -2;
    // Read with an explicit capacity: the file may change between the size and the read.
    std::string bytes(size, '\0');
    size_t n = engine::PackageLibrary::ReadInto(
        name, isLua != 0, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    // The length is n and not size, so a shorter read does not hand the script trailing zeros.
    lua_pushlstring(L, bytes.data(), n);
    return 1;
}

int Read(lua_State* L) {
    int n = ReadImpl(L);
    if (n == -1)
        return BadName(L, 2);
    if (n == -2)
        return BadName(L, 3);
    return n;
}

const luaL_Reg kFunctions[] = {
    {"exists", &Exists},
    {"size", &Size},
    {"read", &Read},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int luaopen_apkio(lua_State* L) {
    luaL_register(L, "apkio", kFunctions);
    return 1;
}
