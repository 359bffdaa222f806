// A frame while many named waits are pending and none is due, beside a frame with none: the
// pending ones should cost next to nothing.
#include <benchmark/benchmark.h>

#include <string>

#include "core/waits/QOVCo.h"
#include "core/waits/QOVScheduler.h"
#include "engine/app/Logger.h"
#include "engine/object/SceneObject.h"
#include "engine/runtime/Runtime.h"

namespace {

void BM_FrameWithPendingNamedWaits(benchmark::State& state) {
    engine::Logger::SetConsoleEcho(false);
    engine::Runtime runtime;
    engine::SceneObject::Create("QOVApp")->AddComponent<qov::QOVScheduler>();
    const int count = static_cast<int>(state.range(0));
    int fired = 0;
    for (int i = 0; i < count; ++i) {
        // Alternate the kinds that wait across frames: scaled time and frame counts.
        if (i % 2 == 0) {
            qov::QOVCo::WaitForTime(
                1e6f, [&fired] { ++fired; }, "t" + std::to_string(i));
        } else {
            qov::QOVCo::WaitForFrame(
                1 << 30, [&fired] { ++fired; }, "f" + std::to_string(i));
        }
    }
    runtime.Step(0.02f);
    for (auto _ : state) {
        runtime.Step(0.02f);
    }
    if (fired != 0) {
        state.SkipWithError("a wait fired");
    }
    qov::QOVCo::Reset();
}
BENCHMARK(BM_FrameWithPendingNamedWaits)->Arg(0)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
