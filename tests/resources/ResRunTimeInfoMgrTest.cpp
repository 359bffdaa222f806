/*
 * Exercises the asset ledger from table bytes to eviction: dependency tables are decoded and
 * merged, records are made from them, and reference counts and memory sums are followed until the
 * records go. The malformed inputs are assembled by hand from Le, Cat and Key, while well-formed
 * tables come from DependencyTable::Write and usually pass through Table. Merged tables are static
 * data next to the ledger's records, so the order of merging, making and referencing decides what
 * a record knows. Eviction through TryReleaseAssetsAndDependencies follows once the root's count
 * is back at 0, and its result is compared with the memory given back.
 */
#include "resources/ResRunTimeInfoMgr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/resources/LoaderFixture.h"
#include "tools/bundler/DependencyTable.h"

namespace qov {
namespace {

using bundler::DependencyRow;
using bundler::DependencyTable;
using DependencyMap = ResRunTimeInfoMgr::DependencyMap;

// Matched against the start of logged lines, so it has to agree byte for byte with the reader's
// message; whatever follows the colon is left open.
constexpr const char* kParseError = "ResRunTimeInfoMgr: ReadAssetResDependencyFileData 解析失败: ";

// Writes the low `bytes` bytes of v, least significant first: Le(2, 4) gives 02 00 00 00 and
// Le(-5, 4) gives FB FF FF FF. A `bytes` below the value's width simply cuts it, which the
// truncated cases rely on.
std::vector<uint8_t> Le(int64_t v, int bytes) {
    std::vector<uint8_t> out;
    for (int i = 0; i < bytes; ++i) {
        // Going through uint64_t first makes the shift a plain bit move for negative values. A
        // count above 8 would shift by 64 or more, which is undefined.
        out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
    }
    return out;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// A two-byte length counted in bytes, not characters, then the raw bytes without a terminator:
// Key("K") is 01 00 4B. Nothing checks the text, so invalid UTF-8 can be passed in on purpose.
std::vector<uint8_t> Key(const std::string& k) {
    std::vector<uint8_t> out = Le(static_cast<int64_t>(k.size()), 2);
    out.insert(out.end(), k.begin(), k.end());
    return out;
}

class LedgerTest : public test::LoaderFixture {
protected:
    // Merges a table of (key, memory, deps) rows.
    static void Table(const std::vector<DependencyRow>& rows) {
        const std::vector<uint8_t> bytes = DependencyTable::Write(rows);
        auto data = ResRunTimeInfoMgr::ReadAssetResDependencyFileData(bytes);
        // ASSERT_TRUE returns from this helper only. After a failed read the test is marked
        // failed, but its body carries on without the merge.
        ASSERT_TRUE(data.has_value());
        ResRunTimeInfoMgr::MergeAssetDependencyData(*data);
    }
    // A record the way a loader makes it (with a loader class), not yet referenced.
    static void Make(const std::string& key) {
        Ledger().InitAssetRunTimeInfo("", key, typeid(test::FakeLoader),
                                      &engine::TextAsset::StaticType(), false);
    }
    static int64_t Memory() { return Ledger().currentAssetMemory(); }
};

TEST_F(LedgerTest, TableReading) {
    const std::vector<uint8_t> good = DependencyTable::Write(
        {{"A.png_Engine.Texture", 100, {}},
         {"M.mat_Engine.Material", 7, {"A.png_Engine.Texture", "S_Engine.Shader"}}});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
        DependencyMap expect;
    };
    std::vector<uint8_t> trailing = good;
    trailing.insert(trailing.end(), {1, 2, 3});
    // Shows the whole layout: a 4-byte entry count, then per entry an 8-byte memory size, the key,
    // a 4-byte dependency count and the dependency keys. K comes first with memory 1 and no
    // dependencies, then with memory 9 and D.
    const std::vector<uint8_t> twice =
        Cat({Le(2, 4), Le(1, 8), Key("K"), Le(0, 4), Le(9, 8), Key("K"), Le(1, 4), Key("D")});
    // The map's value holds the dependencies before the memory size, the reverse of a
    // DependencyRow, so the numbers of `good` appear here in swapped order.
    const DependencyMap both{
        {"A.png_Engine.Texture", {{}, 100}},
        {"M.mat_Engine.Material", {{"A.png_Engine.Texture", "S_Engine.Shader"}, 7}}};
    // A negative entry count reads as an empty table, while a negative dependency count is an
    // error. The cut cases stop at chosen places: Le(1, 5) supplies five of a memory size's eight
    // bytes, Le(40, 2) announces forty key bytes with one following, and 0x7fffffff dependencies
    // are claimed with a single key behind them.
    for (const Case& c : std::vector<Case>{
             {"two entries", good, true, both},
             {"bytes after the last entry are ignored", trailing, true, both},
             {"a later entry of a key replaces the earlier", twice, true, {{"K", {{"D"}, 9}}}},
             {"count 0", Le(0, 4), true, {}},
             {"negative count", Le(-5, 4), true, {}},
             {"invalid UTF-8 becomes U+FFFD",
              Cat({Le(1, 4), Le(1, 8), Key("a\xff"), Le(0, 4)}),
              true,
              {{"a\xEF\xBF\xBD", {{}, 1}}}},
             {"no count at all", {1, 0}, false, {}},
             {"cut inside the memory size", Cat({Le(1, 4), Le(1, 5)}), false, {}},
             {"key longer than the bytes left",
              Cat({Le(1, 4), Le(1, 8), Le(40, 2), {'a'}}),
              false,
              {}},
             {"negative dependency count",
              Cat({Le(1, 4), Le(1, 8), Key("K"), Le(-1, 4)}),
              false,
              {}},
             {"dependency count the bytes cannot hold",
              Cat({Le(1, 4), Le(1, 8), Key("K"), Le(0x7fffffff, 4), Key("D")}),
              false,
              {}},
             {"cut inside a dependency key",
              Cat({Le(1, 4), Le(1, 8), Key("K"), Le(1, 4), Le(3, 2), {'x'}}),
              false,
              {}},
             {"second entry missing", Cat({Le(2, 4), Le(1, 8), Key("K"), Le(0, 4)}), false, {}},
         }) {
        SCOPED_TRACE(c.name);
        // Emptied per case, because a refused table must log exactly one line with the prefix and
        // an accepted one none.
        ClearLogs();
        std::string error;
        auto data = ResRunTimeInfoMgr::ReadAssetResDependencyFileData(c.bytes, &error);
        // Guards the dereference below as well. A mismatch ends the whole test, not just this
        // case, and prints the reader's own message.
        ASSERT_EQ(data.has_value(), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(*data, c.expect);
            EXPECT_TRUE(LogsStartingWith(kParseError).empty());
        } else {
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(LogsStartingWith(kParseError).size(), 1u);
        }
    }
}

// Each proper prefix, from no bytes up to one byte short, has to be refused; otherwise a shortened
// table could pass for a smaller valid one.
TEST_F(LedgerTest, EveryCutOfAWrittenTableFailsAndTheWholeOneReadsBack) {
    std::vector<DependencyRow> rows;
    for (int i = 0; i < 5; ++i) {
        rows.push_back(
            {"K" + std::to_string(i) + "_T", i * 10, {"D" + std::to_string(i) + "_T", "E_T"}});
    }
    const std::vector<uint8_t> bytes = DependencyTable::Write(rows);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        const std::vector<uint8_t> part(bytes.begin(),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_FALSE(ResRunTimeInfoMgr::ReadAssetResDependencyFileData(part).has_value()) << cut;
    }
    auto all = ResRunTimeInfoMgr::ReadAssetResDependencyFileData(bytes);
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 5u);
    // Row i = 3 was written with memory 3 * 10 = 30 and the dependencies D3_T and E_T, in that
    // order.
    EXPECT_EQ(all->at("K3_T"), (AssetDependencyInfo{{"D3_T", "E_T"}, 30}));
}

// A later merge replaces a key's entry whole: K_T ends with B_T alone, not A_T and B_T. Keys the
// later table doesn't name, such as L_T, keep what they had.
TEST_F(LedgerTest, TheTableMergedLastWins) {
    Table({{"K_T", 1, {"A_T"}}, {"L_T", 2, {}}});
    Table({{"K_T", 5, {"B_T"}}});
    ASSERT_NE(ResRunTimeInfoMgr::GetAssetDependencies("K_T"), nullptr);
    EXPECT_EQ(*ResRunTimeInfoMgr::GetAssetDependencies("K_T"), (AssetDependencyInfo{{"B_T"}, 5}));
    EXPECT_EQ(ResRunTimeInfoMgr::GetAssetDependencies("L_T")->memorySize, 2);
    EXPECT_EQ(ResRunTimeInfoMgr::GetAssetDependencies("X_T"), nullptr);
}

TEST_F(LedgerTest, DependenciesAreCountedOncePerRecordLifeAndGivenBackAtEviction) {
    // Sizes of 10, 100 and 1000 let a wrong sum show which record was missed or added twice; each
    // counted once gives 1110.
    Table({{"M.mat_Material", 10, {"A.png_Texture", "S_Shader"}},
           {"A.png_Texture", 100, {}},
           {"S_Shader", 1000, {}}});
    // One call makes three records, the key's own and one for each dependency in the table. The
    // dependencies stay at count 0 until the key gets its first reference.
    Make("M.mat_Material");
    EXPECT_EQ(Ledger().Find("M.mat_Material")->url, "M.mat");
    EXPECT_EQ(Ledger().Find("S_Shader")->url, "S")
        << "a dependency's url is its key up to the last _";
    EXPECT_EQ(Memory(), 1110) << "the table's memory of the key and its dependencies";
    EXPECT_EQ(Count("A.png_Texture"), 0);

    Ledger().AddRefCount("M.mat_Material");
    EXPECT_EQ(Count("A.png_Texture"), 1);
    EXPECT_EQ(Count("S_Shader"), 1);
    // Dropping the last reference does not give the dependency counts back; a new first
    // reference does not count them again.
    Ledger().RemoveRefCount("M.mat_Material", false);
    Ledger().AddRefCount("M.mat_Material");
    Ledger().AddRefCount("M.mat_Material");
    EXPECT_EQ(Count("A.png_Texture"), 1);
    // Two removes answer the two adds above, so the record stands at 0 when the eviction is tried.
    Ledger().RemoveRefCount("M.mat_Material", false);
    Ledger().RemoveRefCount("M.mat_Material", false);

    ClearLogs();
    EXPECT_EQ(Ledger().TryReleaseAssetsAndDependencies("M.mat_Material"), 1110);
    EXPECT_EQ(Ledger().RecordCount(), 0u) << "dependency-only records that reach 0 go too";
    EXPECT_EQ(Memory(), 0);
    EXPECT_TRUE(Logs().empty());

    // A new life counts them again.
    Make("M.mat_Material");
    Ledger().AddRefCount("M.mat_Material");
    EXPECT_EQ(Count("S_Shader"), 1);
}

TEST_F(LedgerTest, ADependencyHeldElsewhereStaysAtEviction) {
    Table(
        {{"M_Material", 1, {"A_Texture"}}, {"N_Material", 1, {"A_Texture"}}, {"A_Texture", 4, {}}});
    Make("M_Material");
    Make("N_Material");
    Ledger().AddRefCount("M_Material");
    Ledger().AddRefCount("N_Material");
    EXPECT_EQ(Count("A_Texture"), 2);
    Ledger().RemoveRefCount("M_Material", false);
    // The sum stood at 1 + 1 + 4 = 6. Only M_Material's 1 is freed: A_Texture falls from 2 to 1
    // and keeps its record, which leaves 1 + 4 = 5.
    EXPECT_EQ(Ledger().TryReleaseAssetsAndDependencies("M_Material"), 1);
    EXPECT_EQ(Count("A_Texture"), 1);
    EXPECT_EQ(Memory(), 5);
}

TEST_F(LedgerTest, AKeyRecordedBeforeItsTableGetsItWhenItsBundleOpens) {
    struct Case {
        const char* name;
        bool referenced;
        int depCount;
    };
    for (const Case& c : {Case{"referenced", true, 1}, Case{"not referenced", false, 0}}) {
        SCOPED_TRACE(c.name);
        // Records and merged tables both have to go between the cases. With the first case's table
        // still there, K_T would start at 64 instead of 0.
        ResRunTimeInfoMgr::ResetAll();
        Make("K_T");
        if (c.referenced) {
            Ledger().AddRefCount("K_T");
        }
        EXPECT_EQ(Ledger().Find("K_T")->memory, 0);
        Table({{"K_T", 64, {"D_T"}}, {"D_T", 8, {}}});
        // Brings the merged row into a record that already exists: its memory goes from 0 to 64
        // and D_T joins with 8, making 72. D_T is counted now only if K_T already holds a
        // reference; otherwise it stays at 0.
        Ledger().UpdateRunTimeInfoDependency("K_T");
        EXPECT_EQ(Ledger().Find("K_T")->memory, 64);
        EXPECT_EQ(Count("D_T"), c.depCount);
        EXPECT_EQ(Memory(), 72);
        Ledger().UpdateRunTimeInfoDependency("K_T");
        EXPECT_EQ(Count("D_T"), c.depCount) << "counted once";
    }
}

TEST_F(LedgerTest, CyclesInTheTablesEndAndLeakNothing) {
    struct Case {
        const char* name;
        std::vector<DependencyRow> rows;
    };
    // In the first set C_T counts A_T, A_T counts B_T, and B_T's edge back to A_T is left out, so
    // A_T stands at 1. Were that edge counted, A_T would be at 2, evicting C_T would only lower it
    // to 1, and A_T and B_T would hold each other for good.
    for (const Case& c : std::vector<Case>{
             {"two dependency-only keys",
              {{"C_T", 1, {"A_T"}}, {"A_T", 2, {"B_T"}}, {"B_T", 4, {"A_T"}}}},
             {"back onto the root",
              {{"C_T", 1, {"A_T"}}, {"A_T", 2, {"B_T"}}, {"B_T", 4, {"C_T"}}}},
             {"onto itself", {{"C_T", 1, {"A_T"}}, {"A_T", 2, {"A_T", "B_T"}}, {"B_T", 4, {}}}},
         }) {
        SCOPED_TRACE(c.name);
        ResRunTimeInfoMgr::ResetAll();
        Table(c.rows);
        Make("C_T");
        Ledger().AddRefCount("C_T");
        EXPECT_EQ(Count("C_T"), 1) << "the edge closing the cycle is not counted";
        EXPECT_EQ(Count("A_T"), 1);
        EXPECT_EQ(Count("B_T"), 1);
        Ledger().RemoveRefCount("C_T", false);
        ClearLogs();
        // Each record freed once gives 1 + 2 + 4 = 7.
        EXPECT_EQ(Ledger().TryReleaseAssetsAndDependencies("C_T"), 7);
        EXPECT_EQ(Ledger().RecordCount(), 0u);
        EXPECT_EQ(Memory(), 0);
        // The streamed front() is evaluated only when the expectation fails, which means there is
        // a line to show, so an empty list is never accessed.
        EXPECT_TRUE(Logs().empty()) << Logs().front();
    }
}

TEST_F(LedgerTest, ADeepChainIsWalkedWithoutRecursion) {
    // Long enough that a walk spending one call frame per link would risk running out of stack,
    // both when counting and when evicting.
    constexpr int kDepth = 100000;
    DependencyMap data;
    for (int i = 0; i < kDepth; ++i) {
        // K0_T to K99999_T have rows of memory 1. The last one points at K100000_T, which has no
        // row, so there is one record more than kDepth while the memory sum is exactly kDepth.
        data["K" + std::to_string(i) + "_T"] = {{"K" + std::to_string(i + 1) + "_T"}, 1};
    }
    ResRunTimeInfoMgr::MergeAssetDependencyData(data);
    Make("K0_T");
    EXPECT_EQ(Ledger().RecordCount(), static_cast<size_t>(kDepth) + 1);
    Ledger().AddRefCount("K0_T");
    EXPECT_EQ(Count("K" + std::to_string(kDepth) + "_T"), 1);
    Ledger().RemoveRefCount("K0_T", false);
    EXPECT_EQ(Ledger().TryReleaseAssetsAndDependencies("K0_T"), kDepth);
    EXPECT_EQ(Ledger().RecordCount(), 0u);
}

// The stray release takes D_T from 1 to 0 before its parent gives its count back. The eviction
// then logs once instead of taking D_T to -1, and still removes both records, freeing 1 + 2 = 3.
TEST_F(LedgerTest, ADependencyAlreadyAtZeroIsReportedAndLeftAsItIs) {
    Table({{"P_T", 1, {"D_T"}}, {"D_T", 2, {}}});
    Make("P_T");
    Ledger().AddRefCount("P_T");
    Ledger().RemoveRefCount("D_T", false);  // a stray release
    ClearLogs();
    EXPECT_EQ(Ledger().TryReleaseAssetsAndDependencies("P_T"), 3);
    EXPECT_EQ(LogsContaining("TryReleaseAssetsAndDependencies: dep refCount 已为 0，不再扣减，dep: "
                             "D_T，parent: P_T")
                  .size(),
              1u);
    EXPECT_EQ(Ledger().RecordCount(), 0u);
}

TEST_F(LedgerTest, UnknownKeysAndKeysWithoutUrl) {
    ClearLogs();
    EXPECT_EQ(Ledger().GetRefCount("nope_T"), -1);
    EXPECT_EQ(LogsContaining("nope_T不存在RuntimeInfo").size(), 1u);
    // None of these calls may create a record as a side effect, which the RecordCount of 0
    // confirms.
    Ledger().AddRefCount("nope_T");
    EXPECT_FALSE(Ledger().RemoveRefCount("nope_T", true).has_value());
    Ledger().SetMemorySize("nope_T", 5);
    EXPECT_EQ(Ledger().TryReleaseAssetsAndDependencies("nope_T"), 0);
    EXPECT_EQ(Ledger().RecordCount(), 0u);

    Table({{"K_T", 0, {"nounderscore"}}});
    Make("K_T");
    EXPECT_EQ(LogsContaining("this urlPlusType has no url: nounderscore").size(), 1u);
    EXPECT_EQ(Ledger().Find("nounderscore")->url, "nounderscore");

    // Counts are not clamped.
    Ledger().RemoveRefCount("K_T", false);
    // Here -1 is a real count, though GetRefCount answers the same number for an unknown key; the
    // value alone doesn't tell the two apart.
    EXPECT_EQ(Count("K_T"), -1);
}

TEST_F(LedgerTest, MemorySizesReplaceTheTablesFigure) {
    Table({{"K_T", 100, {}}});
    Make("K_T");
    Make("L_T");
    EXPECT_EQ(Memory(), 100);
    // Setting a size swaps the old figure out of the sum instead of adding to it: K_T goes from
    // 100 to 30 and L_T, which has no row, from 0 to 5, giving 35. ClearMemory then takes off the
    // 30 and drops the record too.
    Ledger().SetMemorySize("K_T", 30);
    Ledger().SetMemorySize("L_T", 5);
    EXPECT_EQ(Memory(), 35);
    Ledger().ClearMemory("K_T");
    EXPECT_EQ(Memory(), 5);
    EXPECT_EQ(Ledger().Find("K_T"), nullptr);
}

TEST_F(LedgerTest, TheRestartForgetsRecordsSumsAndTablesReadButKeepsTheData) {
    Table({{"K_T", 100, {}}});
    Make("K_T");
    // Tells whether the bundle was already marked, not whether marking worked: the first call
    // marks it and gives false, the second gives true. After Reset the answer is false again, so
    // the table would be read anew.
    EXPECT_FALSE(ResRunTimeInfoMgr::TryMarkAssetBundleDependenciesLoaded("ui_icons"));
    EXPECT_TRUE(ResRunTimeInfoMgr::TryMarkAssetBundleDependenciesLoaded("ui_icons"));
    Ledger().Reset();
    EXPECT_EQ(Ledger().RecordCount(), 0u);
    EXPECT_EQ(Memory(), 0);
    EXPECT_FALSE(ResRunTimeInfoMgr::TryMarkAssetBundleDependenciesLoaded("ui_icons"));
    EXPECT_NE(ResRunTimeInfoMgr::GetAssetDependencies("K_T"), nullptr);
}

}  // namespace
}  // namespace qov
