// The asset-dependency table reader: raw bytes, and well-formed tables built from the input
// (which must read back whole and fail when cut short), folded into the ledger and counted
// up and down, cycles included.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "engine/app/Logger.h"
#include "resources/AbstractLoader.h"
#include "resources/ResRunTimeInfoMgr.h"
#include "tools/bundler/DependencyTable.h"

namespace {

using qov::ResRunTimeInfoMgr;

// Rows over a small key space, so keys meet and cycles form: [n] then per row
// [key][memory][count][deps...].
std::vector<qov::bundler::DependencyRow> RowsFrom(const uint8_t* data, size_t size) {
    std::vector<qov::bundler::DependencyRow> rows;
    size_t at = 1;
    const size_t n = size ? data[0] % 12 : 0;
    auto key = [](uint8_t b) { return "K" + std::to_string(b % 16) + "_T"; };
    while (rows.size() < n && at + 3 <= size) {
        qov::bundler::DependencyRow r;
        r.key = key(data[at]);
        r.memory = data[at + 1];
        const size_t deps = data[at + 2] % 6;
        at += 3;
        for (size_t i = 0; i < deps && at < size; ++i, ++at) {
            r.dependencies.push_back(key(data[at]));
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

void CheckLedger() {
    int64_t sum = 0;
    for (const auto& [k, rec] : ResRunTimeInfoMgr::Instance().Records()) {
        sum += rec.memory;
        if (rec.onPath) {
            std::abort();
        }
    }
    if (sum != ResRunTimeInfoMgr::Instance().currentAssetMemory()) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        engine::Logger::SetConsoleEcho(false);
        return true;
    }();
    (void)quiet;
    ResRunTimeInfoMgr::ResetAll();

    // Raw bytes: any answer, but a read dependency list never outgrows the input.
    if (auto raw = ResRunTimeInfoMgr::ReadAssetResDependencyFileData(std::span(data, size))) {
        for (const auto& [k, info] : *raw) {
            if (info.dependencies.size() > size / 2 || k.size() > size * 3) {
                std::abort();
            }
        }
    }

    // A written table reads back whole; any shorter prefix of it fails.
    const auto rows = RowsFrom(data, size);
    const std::vector<uint8_t> table = qov::bundler::DependencyTable::Write(rows);
    auto read = ResRunTimeInfoMgr::ReadAssetResDependencyFileData(table);
    if (!read) {
        std::abort();
    }
    for (const auto& r : rows) {
        if (!read->count(r.key)) {
            std::abort();
        }
    }
    const size_t cut = size > 1 ? data[size - 1] % table.size() : 0;
    if (!rows.empty() &&
        ResRunTimeInfoMgr::ReadAssetResDependencyFileData(std::span(table.data(), cut))) {
        std::abort();
    }

    // Counted up and evicted: every walk ends, and the memory sum stays the records' sum.
    ResRunTimeInfoMgr::MergeAssetDependencyData(*read);
    ResRunTimeInfoMgr& ledger = ResRunTimeInfoMgr::Instance();
    for (const auto& r : rows) {
        ledger.InitAssetRunTimeInfo("", r.key, typeid(qov::AbstractLoader), nullptr, false);
        ledger.AddRefCount(r.key);
    }
    CheckLedger();
    for (const auto& r : rows) {
        ledger.RemoveRefCount(r.key, false);
        ledger.TryReleaseAssetsAndDependencies(r.key);
        CheckLedger();
    }
    return 0;
}
