#pragma once

#include <lua.hpp>

// The native script modules the host opens into its states, linked from their own archives:
// C symbols that the Debian headers declare without C linkage, or not at all. The optional
// ones exist only where a provider library is linked (QOV_HAVE_*).
extern "C" {
int luaopen_lpeg(lua_State* L);
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
int luaopen_cjson(lua_State* L);
int luaopen_cjson_safe(lua_State* L);
int luaopen_pb(lua_State* L);
int luaopen_sproto_core(lua_State* L);
int luaopen_protobuf_c(lua_State* L);
int luaopen_lsqlite3(lua_State* L);
}
