// Loading and saving stored preferences of many keys (a long-played game collects them),
// beside the plain JSON library doing the same work: read the file, check its UTF-8, parse,
// fill a keyed store; or build the document from the store, write it out and replace the
// file. Both sides write through the same atomic replace.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "engine/app/AtomicFile.h"
#include "engine/app/Logger.h"
#include "engine/app/Prefs.h"
#include "engine/app/Utf8.h"

namespace {

namespace fs = std::filesystem;

// A temporary directory that lives as long as one benchmark run and is deleted with everything in
// it.
class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "qov-bench-XXXXXX").string();
        // mkdtemp puts the real name into pattern itself, so pattern is the path once the call
        // succeeds. On failure the path is empty.
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~Folder() {
        // With an error code remove_all reports trouble without throwing, which a destructor must
        // not do.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    // The preferences file inside the folder. The plain JSON side reads and replaces this same
    // file.
    std::string File() const { return path_ + "/" + engine::Prefs::kFileName; }

private:
    std::string path_;
};

std::string Key(int i) {
    char text[32];
    // Padding to six digits makes text order equal number order up to 999999, and keeps keys of
    // one length: 42 ends in 000042.
    std::snprintf(text, sizeof text, "Vorsk.Key.%06d", i);
    return text;
}

// A third each of ints, floats and strings, saved through the store.
void Fill(const Folder& folder, int n) {
    engine::Logger::SetConsoleEcho(false);
    // Save takes no path, so the store is loaded from this folder first. DeleteAll then clears any
    // values before the fill.
    engine::Prefs::Load(folder.path());
    engine::Prefs::DeleteAll();
    for (int i = 0; i < n; ++i) {
        // For n = 10000 this gives 3334 ints, 3333 floats and 3333 strings. Key 0 holds the int 0,
        // key 1 the float 0.25 and key 2 the string "value 2".
        switch (i % 3) {
            case 0:
                engine::Prefs::SetInt(Key(i), i);
                break;
            case 1:
                engine::Prefs::SetFloat(Key(i), static_cast<float>(i) * 0.25f);
                break;
            default:
                engine::Prefs::SetString(Key(i), "value " + std::to_string(i));
                break;
        }
    }
    engine::Prefs::Save();
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void BM_PrefsLoad(benchmark::State& state) {
    Folder folder;
    const int n = static_cast<int>(state.range(0));
    // Writes the file before timing starts, so the loop measures loading alone.
    Fill(folder, n);
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine::Prefs::Load(folder.path()));
    }
    // Gives the library n for its growth estimate, which Complexity() fits over the 10000 and
    // 100000 runs.
    state.SetComplexityN(n);
}
BENCHMARK(BM_PrefsLoad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_PrefsSave(benchmark::State& state) {
    Folder folder;
    const int n = static_cast<int>(state.range(0));
    Fill(folder, n);
    int round = 0;
    for (auto _ : state) {
        // Key 0 already holds the int 0 and round starts at 1, so the value differs every time
        // while the number of keys stays n.
        engine::Prefs::SetInt(Key(0), ++round);  // one change, so the save writes
        benchmark::DoNotOptimize(engine::Prefs::Save());
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_PrefsSave)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

// The baseline's store: the same typed values by key.
using Value = std::variant<int, float, std::string>;
using Store = std::map<std::string, Value, std::less<>>;

void BM_JsonLibraryLoad(benchmark::State& state) {
    Folder folder;
    const int n = static_cast<int>(state.range(0));
    Fill(folder, n);
    for (auto _ : state) {
        Store store;
        // With exceptions off, text that does not parse gives a discarded value and does not
        // throw.
        const nlohmann::json doc =
            nlohmann::json::parse(engine::Utf8::Sanitized(ReadAll(folder.File())), nullptr, false);
        // Each entry is an object whose member name tells the type: key 1 is stored as {"float":
        // 0.25}. The names are tried in turn, and a "float" that is not a number falls through to
        // the string test.
        for (const auto& [key, e] : doc["values"].items()) {
            if (auto v = e.find("int"); v != e.end()) {
                store.emplace(key, v->get<int>());
            } else if (auto f = e.find("float"); f != e.end() && f->is_number()) {
                store.emplace(key, f->get<float>());
            } else if (auto s = e.find("string"); s != e.end()) {
                store.emplace(key, s->get<std::string>());
            }
        }
        benchmark::DoNotOptimize(store.size());
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_JsonLibraryLoad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_JsonLibrarySave(benchmark::State& state) {
    Folder folder;
    const int n = static_cast<int>(state.range(0));
    Store store;
    // The same keys and values as Fill makes, held in memory. Fill has already written the file,
    // so every timed write replaces an existing one.
    for (int i = 0; i < n; ++i) {
        store.emplace(Key(i), i % 3 == 0   ? Value(i)
                              : i % 3 == 1 ? Value(static_cast<float>(i) * 0.25f)
                                           : Value("value " + std::to_string(i)));
    }
    int round = 0;
    for (auto _ : state) {
        // The same single change as in BM_PrefsSave; the variant stays an int.
        store[Key(0)] = ++round;
        nlohmann::json values = nlohmann::json::object();
        for (const auto& [key, value] : store) {
            // A new key starts as null, and the first assignment by name below turns it into an
            // object.
            nlohmann::json& e = values[key];
            if (const int* i = std::get_if<int>(&value)) {
                e["int"] = *i;
            } else if (const float* f = std::get_if<float>(&value)) {
                e["float"] = static_cast<double>(*f);
            } else {
                e["string"] = std::get<std::string>(value);
            }
        }
        // The document is built again from the store in every iteration, so that work is part of
        // the measured time.
        nlohmann::json doc = {{"version", 1}, {"values", std::move(values)}};
        // Output is indented by one tab per level. The replace handler swaps invalid UTF-8 for the
        // replacement character, where the default handler would throw.
        benchmark::DoNotOptimize(engine::AtomicFile::Write(
            folder.File(), doc.dump(1, '\t', false, nlohmann::json::error_handler_t::replace)));
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_JsonLibrarySave)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
