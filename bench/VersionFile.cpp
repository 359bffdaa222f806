// Loading a 20,000-record version file and looking up every path, beside the JSON parser
// on the same bytes: parse only, and parse plus the same table and lookups.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/app/QOVCore.h"

namespace {

constexpr int kRecords = 20000;

// Writes the slashes escaped, as they stand in the file's text. Record 100 becomes
// ui\/atlas_3\/sprite_100.bytes, since 100 % 97 is 3. The record number makes every path unique.
std::string PathOf(int i) {
    return "ui\\/atlas_" + std::to_string(i % 97) + "\\/sprite_" + std::to_string(i) + ".bytes";
}

// The canonical layout: one record per line, as the build step writes it.
const std::string& Text() {
    static const std::string text = [] {
        std::string t = "{\"version\":\"1.4.2\",\"resources\":[\n";
        for (int i = 0; i < kRecords; ++i) {
            // Every record but the last ends in a comma, so the text is also valid JSON and both
            // loaders can read the same bytes.
            t += "{\"path\":\"" + PathOf(i) + "\",\"res\":\"res_" + std::to_string(i) +
                 "\",\"md5\":\"0123456789abcdef0123456789abcdef\",\"type\":" +
                 std::to_string(i % 5) + ",\"size\":" + std::to_string(1000 + i) + "}" +
                 (i + 1 < kRecords ? ",\n" : "\n");
        }
        return t + "]}\n";
    }();
    return text;
}

// The paths as a loader should store them, with the escaping backslashes dropped:
// ui\/atlas_3\/sprite_100.bytes becomes ui/atlas_3/sprite_100.bytes. Looking these up therefore
// also checks that the loader undid the escapes.
const std::vector<std::string>& Paths() {
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> p;
        for (int i = 0; i < kRecords; ++i) {
            std::string s = PathOf(i);
            std::string plain;
            for (size_t k = 0; k < s.size(); ++k) {
                if (s[k] == '\\') {
                    continue;
                }
                plain += s[k];
            }
            p.push_back(plain);
        }
        return p;
    }();
    return paths;
}

void BM_VersionLinesLoadAndLookup(benchmark::State& state) {
    const std::string& text = Text();
    for (auto _ : state) {
        // Table, version and error list are new on each pass, so their growth and destruction are
        // part of the time.
        qov::QOVCore::VersionTable table;
        std::optional<std::string> version;
        std::vector<std::string> errors;
        auto failure = qov::QOVCore::ReadVersionLines(text, table, version, &errors);
        size_t found = 0;
        for (const std::string& p : Paths()) {
            // The comparison adds 1 for each path found, so a complete table ends at 20,000.
            found += table.find(p) != table.end();
        }
        // A loader that drops records would look fast; this turns such a run into an error instead
        // of a time.
        if (failure || found != Paths().size()) {
            state.SkipWithError("table incomplete");
        }
        benchmark::DoNotOptimize(found);
    }
    // Bytes handled over all iterations, from which the library reports throughput.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_VersionLinesLoadAndLookup)->Unit(benchmark::kMillisecond);

void BM_JsonParseOnly(benchmark::State& state) {
    const std::string& text = Text();
    for (auto _ : state) {
        nlohmann::json j = nlohmann::json::parse(text);
        // Keeps the parsed document from being optimised away. It is destroyed at the end of each
        // pass, so freeing it is timed too.
        benchmark::DoNotOptimize(j);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonParseOnly)->Unit(benchmark::kMillisecond);

// Owns copies of a record's values, so an entry does not depend on the parsed document.
struct Node {
    std::string res, md5;
    int size = 0;
    int type = 0;
};

void BM_JsonParseTableAndLookup(benchmark::State& state) {
    const std::string& text = Text();
    for (auto _ : state) {
        nlohmann::json j = nlohmann::json::parse(text);
        std::unordered_map<std::string, Node> table;
        table.reserve(j["resources"].size());
        for (const auto& r : j["resources"]) {
            // emplace keeps the first entry when a key comes twice, but the generated paths are
            // all different, so the table gets one entry per record.
            table.emplace(r["path"].get<std::string>(),
                          Node{r["res"].get<std::string>(), r["md5"].get<std::string>(),
                               r["size"].get<int>(), r["type"].get<int>()});
        }
        size_t found = 0;
        for (const std::string& p : Paths()) {
            found += table.find(p) != table.end();
        }
        // The same completeness check as for the line reader, so both times stand for equal work.
        if (found != Paths().size()) {
            state.SkipWithError("table incomplete");
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonParseTableAndLookup)->Unit(benchmark::kMillisecond);

}  // namespace
