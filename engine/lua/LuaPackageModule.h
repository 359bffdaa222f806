#pragma once

#include <lua.hpp>

// The script module "apkio" over the application package:
//   apkio.exists(name[, isLua]) -> boolean
//   apkio.size(name[, isLua])   -> number of bytes (0 when missing)
//   apkio.read(name[, isLua])   -> byte string, or nil when missing
// `isLua` (default false) selects the script lookup. Also sets the global `apkio`.
extern "C" int luaopen_apkio(lua_State* L);
