// A platform operation called by a script through the bound bridge, beside the same native
// call of the stand-in made directly from C++: what the bridge and the binding add per call.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/app/Logger.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaCallback.h"
#include "engine/lua/LuaState.h"
#include "engine/native/NativeBridge.h"
#include "engine/object/SceneObject.h"
#include "engine/runtime/Runtime.h"
#include "platform/PlatformBindings.h"
#include "platform/QOVSDK.h"

namespace {

// Calls per iteration on both sides. A script benchmark enters Lua once for all 1000, so that
// entry is spread thin.
constexpr int kLoop = 1000;

class Fixture {
public:
    Fixture() {
        engine::Logger::SetConsoleEcho(false);
        engine::NativeBridge::Default().Reset();
        // The fixed answer that both GetDeviceID benchmarks ask for.
        engine::NativeBridge::Default().SetAnswer("getDeviceID", std::string("device-0123456789"));
        engine::SceneObject::Create("QOVSDK")->AddComponent<qov::QOVSDK>();
        state.Start();
        engine::EngineBindings::Register(state);
        qov::PlatformBindings::Register(state);
        // The chunk reads QOVSDK.Instance once, as it runs, so the component and the bindings must
        // be in place before it. The functions keep the instance as an upvalue and do not look it
        // up again per call.
        state.DoString(R"(
            local sdk = QOVSDK.Instance
            function bind(n) for i = 1, n do sdk:TpBind("fb") end end
            function deviceId(n) local s for i = 1, n do s = sdk:GetDeviceID() end return s end
        )");
        bind = engine::LuaCallback<void(int)>(state.GetFunction("bind"));
        deviceId = engine::LuaCallback<std::string(int)>(state.GetFunction("deviceId"));
    }

    // Members are destroyed in reverse order: the callbacks go before the Lua state they refer to,
    // and the state before the runtime.
    engine::Runtime runtime;
    engine::LuaState state;
    engine::LuaCallback<void(int)> bind;
    engine::LuaCallback<std::string(int)> deviceId;
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

void BM_TpBind_ScriptThroughBridge(benchmark::State& st) {
    Fixture& f = Shared();
    for (auto _ : st) {
        // One call into the script, which makes kLoop calls of sdk:TpBind itself.
        f.bind(kLoop);
    }
    st.SetItemsProcessed(st.iterations() * kLoop);
}
BENCHMARK(BM_TpBind_ScriptThroughBridge);

void BM_TpBind_DirectStandIn(benchmark::State& st) {
    // Called only for its set-up, so the bridge is in the same state whichever benchmark runs
    // first.
    Shared();
    engine::NativeBridge& bridge = engine::NativeBridge::Default();
    for (auto _ : st) {
        for (int i = 0; i < kLoop; ++i) {
            // The argument string and its list are built anew for each call, so their cost is part
            // of the direct figure.
            bridge.Call("tpBind", {std::string("fb")});
        }
    }
    st.SetItemsProcessed(st.iterations() * kLoop);
}
BENCHMARK(BM_TpBind_DirectStandIn);

void BM_GetDeviceID_ScriptThroughBridge(benchmark::State& st) {
    Fixture& f = Shared();
    for (auto _ : st) {
        // The script returns only the last of the 1000 strings, so one string per iteration comes
        // back to C++ through the callback.
        benchmark::DoNotOptimize(f.deviceId(kLoop));
    }
    st.SetItemsProcessed(st.iterations() * kLoop);
}
BENCHMARK(BM_GetDeviceID_ScriptThroughBridge);

void BM_GetDeviceID_DirectStandIn(benchmark::State& st) {
    Shared();
    engine::NativeBridge& bridge = engine::NativeBridge::Default();
    for (auto _ : st) {
        for (int i = 0; i < kLoop; ++i) {
            // Here each of the 1000 results reaches DoNotOptimize, so the calls cannot be dropped
            // as unused.
            benchmark::DoNotOptimize(bridge.CallString("getDeviceID"));
        }
    }
    st.SetItemsProcessed(st.iterations() * kLoop);
}
BENCHMARK(BM_GetDeviceID_DirectStandIn);

}  // namespace
