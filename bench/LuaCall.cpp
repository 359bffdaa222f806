// A framework call into a script global by dotted name, beside the same call written by
// hand on the raw Lua C API.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/base/QOVDef.h"
#include "engine/app/Application.h"
#include "engine/app/Logger.h"
#include "engine/native/PackageLibrary.h"
#include "engine/object/SceneObject.h"
#include "engine/runtime/Runtime.h"
#include "script/LuaManager.h"

namespace {

const char* kScript = R"(
a = {b = {}}
total = 0
function a.b.f(x, y, z) total = total + x + y + z end
)";

struct Host {
    Host() {
        engine::Logger::SetConsoleEcho(false);
        char pattern[] = "/tmp/qov-bench-XXXXXX";
        const char* made = mkdtemp(pattern);
        folder = made ? made : "/tmp";
        std::filesystem::create_directories(folder / "src");
        std::ofstream(folder / "src/main.lua") << kScript;
        // A new runtime resets the engine's facts and the roots: set them after it.
        runtime = std::make_unique<engine::Runtime>();
        engine::Application::SetPersistentDataPath((folder / "data").string());
        engine::PackageLibrary::SetPackageFolder(folder.string());
        qov::QOVDef::InitResSetting();
        host = engine::SceneObject::Create("Host")->AddComponent<qov::LuaManager>();
        host->StartInit();
    }
    ~Host() {
        runtime.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    std::filesystem::path folder;
    std::unique_ptr<engine::Runtime> runtime;
    qov::LuaManager* host = nullptr;
};

Host& Shared() {
    static Host h;
    return h;
}

void BM_CallFunctionDotted_Host(benchmark::State& st) {
    qov::LuaManager* host = Shared().host;
    const qov::LuaArgs args{1, 2.5, 3};
    for (auto _ : st) {
        benchmark::DoNotOptimize(host->CallFunction("a.b.f", args));
    }
}

int Traceback(lua_State* L) {
    luaL_traceback(L, L, lua_tostring(L, 1), 1);
    return 1;
}

void BM_CallFunctionDotted_Raw(benchmark::State& st) {
    lua_State* L = Shared().host->GetLuaState()->L();
    lua_pushcfunction(L, &Traceback);
    const int handler = lua_gettop(L);
    for (auto _ : st) {
        lua_getglobal(L, "a");
        lua_getfield(L, -1, "b");
        lua_getfield(L, -1, "f");
        lua_remove(L, -2);
        lua_remove(L, -2);
        lua_pushnumber(L, 1);
        lua_pushnumber(L, 2.5);
        lua_pushnumber(L, 3);
        if (lua_pcall(L, 3, 0, handler) != 0) {
            lua_pop(L, 1);
        }
    }
    lua_settop(L, handler - 1);
}

BENCHMARK(BM_CallFunctionDotted_Host);
BENCHMARK(BM_CallFunctionDotted_Raw);

}  // namespace
