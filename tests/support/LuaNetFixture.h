#pragma once

#include <lua.hpp>

#include <string>

#include "core/app/FrameworkHooks.h"
#include "core/base/QOVLog.h"
#include "core/diag/QOVReporter.h"
#include "engine/lua/LuaState.h"
#include "engine/native/PackageLibrary.h"
#include "engine/object/SceneObject.h"
#include "script/LuaManager.h"
#include "tests/support/NetFixture.h"

namespace qov::test {

// A loopback server and a script host with every subsystem's bindings, for the script-facing
// network classes. The package's main does nothing: a state holds what a test runs.
class LuaNetFixture : public NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        packageBuilder_.MainLua("function main() end");
        engine::PackageLibrary::SetPackageFolder(package_.path());
        InstallFrameworkHooks();
        QOVReporter::Init();
        QOVReporter::ThrowErrorOnce = false;
        logCallback_ =
            QOVLog::AddLogCallback([](const std::string&, const std::string&, QOVLogLevel) {});
        host_ = engine::SceneObject::Create("Host")->AddComponent<LuaManager>();
        host_->StartInit();
        DrainErrors();
        ClearLogs();
    }
    void TearDown() override {
        if (host_ && LuaManager::Instance() == host_) {
            host_->ClearLua();
        }
        DrainErrors();
        QOVLog::RemoveLogCallback(logCallback_);
        NetFixture::TearDown();
        engine::PackageLibrary::SetPackageFolder("");
    }

    void DrainErrors() {
        while (QOVLog::HasPendingErrors()) {
            QOVLog::FlushPendingErrors();
        }
    }
    engine::LuaState* state() const { return host_->GetLuaState(); }
    // Runs a chunk; false when it failed (the error is in the log).
    bool Run(const std::string& code) { return state()->DoString(code, "=test").ok(); }
    // A global as text: "<nil>", a number or string as Lua prints it, "true"/"false".
    std::string Global(const std::string& name) {
        lua_State* L = state()->L();
        lua_getglobal(L, name.c_str());
        std::string v = "<nil>";
        if (lua_type(L, -1) == LUA_TBOOLEAN) {
            v = lua_toboolean(L, -1) ? "true" : "false";
        } else if (lua_type(L, -1) == LUA_TNUMBER || lua_type(L, -1) == LUA_TSTRING) {
            size_t n = 0;
            const char* s = lua_tolstring(L, -1, &n);
            v.assign(s, n);
        } else if (!lua_isnil(L, -1)) {
            v = luaL_typename(L, -1);
        }
        lua_pop(L, 1);
        return v;
    }
    bool GlobalIs(const std::string& name, const std::string& value) {
        return Global(name) == value;
    }

    LuaManager* host_ = nullptr;

private:
    int logCallback_ = -1;
};

}  // namespace qov::test
