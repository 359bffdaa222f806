#include "script/LuaManager.h"

#include <cstdlib>
#include <string>

#include "engine/app/Log.h"
#include "engine/native/PackageLibrary.h"

namespace qov {

engine::Handle<LuaManager> LuaManager::instance_;

LuaManager* LuaManager::Instance() {
    return instance_.Get();
}

void LuaManager::OnCreate() {
    instance_ = engine::Handle<LuaManager>(this);
}

void LuaManager::OnDestroy() {
    if (instance_.Get() == this) {
        instance_ = {};
    }
}

void LuaManager::Run() {
    static const char* kBanner =
        "=============================== LUA STATUS ===============================";
    std::string status;
    if (char* text = DllAUGetLuaStatus()) {
        status = text;
        std::free(text);
    }
    engine::Debug::Log(kBanner);
    engine::Debug::Log(status);
    engine::Debug::Log(kBanner);
}

void LuaManager::StartInit() {
    ClearLua();
}

void LuaManager::ClearLua() {}

}  // namespace qov
