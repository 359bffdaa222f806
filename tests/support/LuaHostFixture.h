#pragma once

#include <string>

#include <lua.hpp>

#include "core/app/FrameworkHooks.h"
#include "core/base/QOVLog.h"
#include "core/diag/QOVReporter.h"
#include "core/waits/QOVCo.h"
#include "core/waits/QOVScheduler.h"
#include "engine/lua/LuaState.h"
#include "engine/object/SceneObject.h"
#include "script/LuaManager.h"
#include "tests/support/RuntimeFixture.h"

namespace qov::test {

// The scheduler and the script host on one object of a fresh runtime, with the reporter
// installed. The package holds no scripts, so a state holds only what a test runs.
class LuaHostFixture : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        InstallFrameworkHooks();
        QOVReporter::Init();
        QOVReporter::ThrowErrorOnce = false;
        QOVReporter::OnFrameworkError = nullptr;
        // Installs the log hook that queues engine errors for the reporter.
        logCallback_ =
            QOVLog::AddLogCallback([](const std::string&, const std::string&, QOVLogLevel) {});
        object_ = engine::SceneObject::Create("QOVApp");
        scheduler_ = object_->AddComponent<QOVScheduler>();
        host_ = object_->AddComponent<LuaManager>();
    }
    void TearDown() override {
        if (host_ && LuaManager::Instance() == host_) {
            host_->ClearLua();
        }
        DrainErrors();
        QOVLog::RemoveLogCallback(logCallback_);
        QOVReporter::ThrowErrorOnce = false;
        RuntimeFixture::TearDown();
    }

    // A fresh state; what its start reported is drained and forgotten.
    void StartLua() {
        host_->StartInit();
        ASSERT_NE(state(), nullptr);
        DrainErrors();
        host_->luaCallHasError = false;
        host_->luaCallTranslateHasError = false;
        ClearLogs();
    }
    void DrainErrors() {
        while (QOVLog::HasPendingErrors()) {
            QOVLog::FlushPendingErrors();
        }
    }

    engine::LuaState* state() const { return host_ ? host_->GetLuaState() : nullptr; }
    engine::LuaResult Run(const std::string& code) { return state()->DoString(code, "=test"); }
    lua_State* L() const { return state()->L(); }

    double Number(const char* name) {
        lua_getglobal(L(), name);
        double v = lua_tonumber(L(), -1);
        lua_pop(L(), 1);
        return v;
    }
    std::string String(const char* name) {
        lua_getglobal(L(), name);
        size_t n = 0;
        const char* s = lua_tolstring(L(), -1, &n);
        std::string v = s ? std::string(s, n) : "<nil>";
        lua_pop(L(), 1);
        return v;
    }
    bool Bool(const char* name) {
        lua_getglobal(L(), name);
        bool v = lua_toboolean(L(), -1) != 0;
        lua_pop(L(), 1);
        return v;
    }
    QOVCo::ScriptFunction Function(const char* name) {
        return QOVCo::ScriptFunction(state()->GetFunction(name));
    }

    engine::SceneObject* object_ = nullptr;
    QOVScheduler* scheduler_ = nullptr;
    LuaManager* host_ = nullptr;

private:
    int logCallback_ = -1;
};

}  // namespace qov::test
