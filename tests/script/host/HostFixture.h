#pragma once

#include <string>

#include "core/app/FrameworkHooks.h"
#include "core/base/QOVDef.h"
#include "core/diag/QOVReporter.h"
#include "engine/lua/LuaState.h"
#include "engine/native/PackageLibrary.h"
#include "engine/object/SceneObject.h"
#include "script/LuaManager.h"
#include "tests/support/RuntimeFixture.h"

namespace qov::test {

// A host component on a fresh runtime, with the test's package and data folders as the
// script roots and the real error reporter installed.
class HostFixture : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();  // the globals' resets have run
        engine::PackageLibrary::SetPackageFolder(package_.path());
        QOVDef::InitResSetting();
        InstallFrameworkHooks();
        QOVReporter::Init();
        hostObject_ = engine::SceneObject::Create("Host");
        host_ = hostObject_->AddComponent<LuaManager>();
    }

    // A script in the package ("src/..." relative to the package root).
    void Package(const std::string& relative, const std::string& source) {
        packageBuilder_.File(relative, source);
    }
    // A downloaded script in the data folder's bundle root.
    void Data(const std::string& relative, const std::string& source) {
        data_.Write("Bundles/" + QOVDef::GetBuildPlatformName() + "/" + relative, source);
    }

    lua_State* L() const { return host_->GetLuaState()->L(); }

    // A global of the running state as text ("<nil>" when nil, type name otherwise).
    std::string Global(const std::string& name) const {
        lua_State* l = L();
        lua_getglobal(l, name.c_str());
        std::string v;
        if (lua_isnil(l, -1)) {
            v = "<nil>";
        } else if (lua_type(l, -1) == LUA_TSTRING || lua_type(l, -1) == LUA_TNUMBER) {
            v = lua_tostring(l, -1);
        } else if (lua_type(l, -1) == LUA_TBOOLEAN) {
            v = lua_toboolean(l, -1) ? "true" : "false";
        } else {
            v = luaL_typename(l, -1);
        }
        lua_pop(l, 1);
        return v;
    }

    // Runs code in the running state.
    bool Do(const std::string& code) const {
        return host_->GetLuaState()->DoString(code, "=test").ok();
    }

    // Reported script errors as the default handler prints them.
    std::vector<std::string> LuaErrors() const { return LogsContaining("LUA ERROR: "); }

    engine::SceneObject* hostObject_ = nullptr;
    LuaManager* host_ = nullptr;
};

}  // namespace qov::test
