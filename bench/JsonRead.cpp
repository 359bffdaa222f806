// Reading objects of many members through the lenient reader and the native answers file,
// beside the plain JSON library reading the same text (its sorted object; the reader keeps
// member order). Growth from 10k to 40k members shows whether reading stays linear.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "core/base/JsonReader.h"
#include "engine/app/Logger.h"
#include "engine/native/NativeBridge.h"

namespace {

// {"method00000": 0, "method00001": "1", ...}: answers the way a native file spells them.
std::string ObjectOf(int n) {
    std::string text = "{";
    for (int i = 0; i < n; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "\"method%05d\":", i);
        text += key;
        text += i % 2 ? "\"" + std::to_string(i) + "\"" : std::to_string(i);
        text += i + 1 < n ? "," : "}";
    }
    return text;
}

void BM_JsonReaderParse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string text = ObjectOf(n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(qov::JsonReader::Parse(text));
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_JsonReaderParse)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_JsonLibraryParse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string text = ObjectOf(n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(nlohmann::json::parse(text, nullptr, false));
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_JsonLibraryParse)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_NativeAnswersLoad(benchmark::State& state) {
    engine::Logger::SetConsoleEcho(false);
    const int n = static_cast<int>(state.range(0));
    const std::string text = ObjectOf(n);
    for (auto _ : state) {
        engine::NativeBridge bridge;
        benchmark::DoNotOptimize(bridge.LoadAnswersJson(text));
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_NativeAnswersLoad)
    ->Arg(10000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// The same answers table filled from the library's own reading.
void BM_JsonLibraryAnswersLoad(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string text = ObjectOf(n);
    for (auto _ : state) {
        std::map<std::string, std::variant<int32_t, std::string>> answers;
        const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
        for (const auto& [key, value] : root.items()) {
            if (value.is_string()) {
                answers[key] = value.get<std::string>();
            } else {
                answers[key] = value.get<int32_t>();
            }
        }
        benchmark::DoNotOptimize(answers.size());
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_JsonLibraryAnswersLoad)
    ->Arg(10000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
