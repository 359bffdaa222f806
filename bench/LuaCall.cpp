// A framework call into a script global by dotted name, beside the same call written by
// hand on the raw Lua C API: both fetch the traceback handler from the registry for each
// call, look the name up inside the protected call (a lookup allocates its key strings, and
// any allocation may run a finalizer that raises) and pass three numbers.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/app/FrameworkHooks.h"
#include "core/base/QOVDef.h"
#include "engine/app/Application.h"
#include "engine/app/Logger.h"
#include "engine/native/PackageLibrary.h"
#include "engine/object/SceneObject.h"
#include "engine/runtime/Runtime.h"
#include "script/LuaManager.h"
#include "script/StringMappingData.h"

namespace {

const char* kScript = R"(
a = {b = {}}
total = 0
function a.b.f(x, y, z) total = total + x + y + z end
function readCached(n, index)
    local s
    for i = 1, n do s = StringMappingData.luaCacheStrings[index] end
    return s
end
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
        qov::InstallFrameworkHooks();
        host = engine::SceneObject::Create("Host")->AddComponent<qov::LuaManager>();
        host->StartInit();

        lua_State* L = host->GetLuaState()->L();
        lua_pushcfunction(L, &Traceback);
        handlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_pushcfunction(L, &CallByName);
        callerRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    ~Host() {
        runtime.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    static int Traceback(lua_State* L) {
        luaL_traceback(L, L, lua_tostring(L, 1), 1);
        return 1;
    }

    // [x, y, z] -> a.b.f(x, y, z), run inside the caller's protected call.
    static int CallByName(lua_State* L) {
        lua_getglobal(L, "a");
        lua_getfield(L, -1, "b");
        lua_getfield(L, -1, "f");
        lua_replace(L, -3);
        lua_pop(L, 1);
        lua_insert(L, 1);
        lua_call(L, 3, 0);
        return 0;
    }

    std::filesystem::path folder;
    std::unique_ptr<engine::Runtime> runtime;
    qov::LuaManager* host = nullptr;
    int handlerRef = LUA_NOREF;
    int callerRef = LUA_NOREF;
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

void BM_CallFunctionDotted_Raw(benchmark::State& st) {
    Host& h = Shared();
    lua_State* L = h.host->GetLuaState()->L();
    for (auto _ : st) {
        const int top = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, h.handlerRef);
        lua_rawgeti(L, LUA_REGISTRYINDEX, h.callerRef);
        lua_pushnumber(L, 1);
        lua_pushnumber(L, 2.5);
        lua_pushnumber(L, 3);
        benchmark::DoNotOptimize(lua_pcall(L, 3, 0, top + 1));
        lua_settop(L, top);
    }
}

// One element of the string cache read by a script: the cost must not grow with the list.
void BM_StringCacheElementRead(benchmark::State& st) {
    Host& h = Shared();
    qov::StringMappingData::ClearLuaCacheString();
    for (int i = 0; i < st.range(0); ++i) {
        qov::StringMappingData::AddLuaCacheString("name/" + std::to_string(i));
    }
    constexpr int kReads = 100;
    const engine::LuaRef read = h.host->GetLuaState()->GetFunction("readCached");
    for (auto _ : st) {
        benchmark::DoNotOptimize(
            h.host->GetLuaState()->Call<std::string>(read, kReads, st.range(0) / 2).value);
    }
    st.SetItemsProcessed(st.iterations() * kReads);
    qov::StringMappingData::ClearLuaCacheString();
}

BENCHMARK(BM_CallFunctionDotted_Host);
BENCHMARK(BM_CallFunctionDotted_Raw);
BENCHMARK(BM_StringCacheElementRead)->Arg(10)->Arg(1000);

}  // namespace
