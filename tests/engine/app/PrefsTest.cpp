/*
 * Tests a static key-value store that lives in memory and reaches its JSON file only through Save
 * and Load. The fixture points the store at a fresh folder and collects error lines, so tests can
 * check the values, the bytes on disk and the number of errors together. Several tests write the
 * file directly and then call Load, playing the part of another writer or a damaged disk. The
 * allocation operators at the end are replaced for the whole program, and one test uses them to
 * make a load run out of memory.
 */
#include "engine/app/Prefs.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <new>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include "engine/app/Application.h"
#include "engine/app/Logger.h"
#include "tests/support/TempDir.h"

namespace engine::test {

// Allocations above this many bytes fail while set (0: none), as on a device that lacks
// the memory; the replaced operator new below reads it.
std::atomic<size_t> failAllocationsAbove{0};

namespace {

namespace fs = std::filesystem;

// Holds the allocation limit for one scope. The limit is one global value that applies to all
// threads, and the destructor sets it to 0 instead of the previous value, so these objects do not
// nest.
class AllocationLimit {
public:
    explicit AllocationLimit(size_t bytes) { failAllocationsAbove = bytes; }
    ~AllocationLimit() { failAllocationsAbove = 0; }
};

class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Logger::SetConsoleEcho(false);
        listener_ =
            Logger::AddLogListener([this](const std::string& c, const std::string&, LogType t) {
                if (t == LogType::Error) {
                    errors.push_back(c);
                }
            });
        Application::SetPersistentDataPath(dir.path());
        // The folder is new, so there is no file yet and Load must still succeed. It also drops
        // values an earlier test left in the static store.
        ASSERT_TRUE(Prefs::Load());
    }
    void TearDown() override {
        // The listener captures this fixture, so it has to be removed before the fixture is
        // destroyed.
        Logger::RemoveLogListener(listener_);
        Logger::SetConsoleEcho(true);
    }
    std::string FileText() { return ReadAll(dir.At(Prefs::kFileName)); }
    // A file that cannot be opened reads as an empty string.
    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Goes straight to disk and leaves the values in memory alone until the next Load. Truncating
    // keeps the inode of an existing file.
    void WriteFile(const std::string& bytes) {
        std::ofstream out(dir.At(Prefs::kFileName), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // A replace gives the file a new inode; an untouched file keeps its own.
    ino_t FileInode() {
        struct stat st {};
        // 0 stands for a file that is not there.
        return ::stat(dir.At(Prefs::kFileName).c_str(), &st) == 0 ? st.st_ino : 0;
    }
    std::vector<std::string> Entries() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    qov::test::TempDir dir{"qov-prefs"};
    std::vector<std::string> errors;

private:
    int listener_ = -1;
};

TEST_F(PrefsTest, ValuesRoundTripThroughSaveAndLoadKeepingTypes) {
    // Mixes UTF-8 characters of two, three and four bytes with a quote, a backslash and control
    // characters that JSON must escape.
    const std::string text = "h\xC3\xA9llo \xE4\xB8\x96\xE7\x95\x8C \xF0\x9F\x98\x80 \"q\" \\ \n\t";
    Prefs::SetString("s", text);
    Prefs::SetString("empty", "");
    Prefs::SetInt("i", -2147483647 - 1);
    Prefs::SetFloat("f", 0.1f);
    // JSON has no number for NaN or infinity, so these two need a form of their own in the file.
    Prefs::SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
    Prefs::SetFloat("inf", -std::numeric_limits<float>::infinity());
    Prefs::SetString("__version__", "1.2.3");
    ASSERT_TRUE(Prefs::Save());

    // Clears memory only. The values found after the Load can therefore come only from the file.
    Prefs::DeleteAll();
    EXPECT_FALSE(Prefs::HasKey("s"));
    ASSERT_TRUE(Prefs::Load());
    EXPECT_EQ(Prefs::GetString("s"), text);
    EXPECT_TRUE(Prefs::HasKey("empty"));
    EXPECT_EQ(Prefs::GetInt("i"), -2147483647 - 1);
    EXPECT_EQ(Prefs::GetFloat("f"), 0.1f);  // exact, not approximately
    EXPECT_TRUE(std::isnan(Prefs::GetFloat("nan")));
    EXPECT_EQ(Prefs::GetFloat("inf"), -std::numeric_limits<float>::infinity());
    // A value read as another type gives the fallback.
    EXPECT_EQ(Prefs::GetInt("s", 5), 5);
    EXPECT_EQ(Prefs::GetString("i", "x"), "x");
    // An int is not converted to float: "i" exists, yet the float read returns 2.5.
    EXPECT_EQ(Prefs::GetFloat("i", 2.5f), 2.5f);
    EXPECT_EQ(Prefs::GetInt("missing", 9), 9);
}

TEST_F(PrefsTest, FileChangesOnlyOnSaveAndCountsSaves) {
    // The counter belongs to the process, not to the test, so only its increase is compared.
    const int before = Prefs::SaveCount();
    Prefs::SetInt("a", 1);
    EXPECT_FALSE(fs::exists(dir.At(Prefs::kFileName)));
    ASSERT_TRUE(Prefs::Save());
    const std::string saved = FileText();
    Prefs::SetInt("a", 2);
    Prefs::DeleteKey("a");
    EXPECT_EQ(FileText(), saved);
    // The file still holds a = 1 while the store is now empty, so this save has something to write
    // and is counted.
    ASSERT_TRUE(Prefs::Save());
    EXPECT_EQ(Prefs::SaveCount(), before + 2);
    // No temporary files are left beside it.
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(PrefsTest, FailedSaveKeepsOldFileAndIsNotCounted) {
    if (::geteuid() == 0) {
        // Root ignores folder permissions; make the target a folder instead.
        Prefs::SetInt("a", 1);
        // A folder at the file's path cannot be replaced by a rename, so the save fails for root
        // too.
        fs::create_directory(dir.At(Prefs::kFileName));
        const int before = Prefs::SaveCount();
        EXPECT_FALSE(Prefs::Save());
        EXPECT_EQ(Prefs::SaveCount(), before);
        EXPECT_TRUE(fs::is_directory(dir.At(Prefs::kFileName)));
    } else {
        Prefs::SetInt("a", 1);
        ASSERT_TRUE(Prefs::Save());
        const std::string saved = FileText();
        ::chmod(dir.path().c_str(), 0500);
        Prefs::SetInt("a", 2);
        const int before = Prefs::SaveCount();
        // Mode 0500 forbids creating or renaming files in the folder. The check is not fatal,
        // because an early return would leave the folder read-only and hinder its removal.
        EXPECT_FALSE(Prefs::Save());
        ::chmod(dir.path().c_str(), 0700);
        EXPECT_EQ(Prefs::SaveCount(), before);
        EXPECT_EQ(FileText(), saved);
    }
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(PrefsTest, UnreadableFileLoadsEmptyWithOneLogLine) {
    // Three ways to be unreadable: text that is not JSON, a root that is not an object, and
    // "values" that is not an object.
    for (const char* bad : {"{not json", "[1,2]", "{\"values\": 3}"}) {
        errors.clear();
        dir.Write(Prefs::kFileName, bad);
        // Put in memory before the load to show that a failed load empties the store and does not
        // keep the old values.
        Prefs::SetInt("stale", 1);
        EXPECT_FALSE(Prefs::Load()) << bad;
        EXPECT_FALSE(Prefs::HasKey("stale")) << bad;
        EXPECT_EQ(errors.size(), 1u) << bad;
    }
    // Entries of unknown shape are skipped, the rest loads.
    dir.Write(
        Prefs::kFileName,
        R"({"version":1,"values":{"ok":{"int":3},"odd":{"bool":true},"big":{"int":99999999999}}})");
    EXPECT_TRUE(Prefs::Load());
    EXPECT_EQ(Prefs::GetInt("ok"), 3);
    EXPECT_FALSE(Prefs::HasKey("odd"));
    // 99999999999 does not fit in 32 bits; the entry reads as absent, neither clamped nor wrapped.
    EXPECT_FALSE(Prefs::HasKey("big"));
}

TEST_F(PrefsTest, InvalidUtf8IsStoredAsReplacementInsteadOfFailing) {
    // The literal is split because a hex escape takes every hex digit that follows, and b is one:
    // "\xFFb" would be a single escape too large for a char.
    Prefs::SetString("bad", std::string("a\xFF"
                                        "b"));
    ASSERT_TRUE(Prefs::Save());
    ASSERT_TRUE(Prefs::Load());
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character. The valid bytes around it
    // are kept.
    EXPECT_EQ(Prefs::GetString("bad"),
              "a\xEF\xBF\xBD"
              "b");
}

TEST_F(PrefsTest, ForeignFileValuesLoadSafely) {
    struct Case {
        const char* name;
        std::string file;
        std::string key;
        bool present;
    };
    // Leaves the "values" object open. Each case adds one entry and closes the three levels, so
    // "keep" shows that an odd neighbour does not spoil the rest.
    const std::string head = "{\"version\": 1, \"values\": {\"keep\": {\"int\": 5}, ";
    // Cut down to 32 bits, both 18446744073709551615 and 4294967295 would become -1, so those keys
    // must be absent. The oversized float is kept and reads as infinity.
    const std::vector<Case> cases = {
        {"invalid UTF-8 in a string", head + "\"s\": {\"string\": \"ok\xFF\"}}}", "s", true},
        {"unsigned beyond int64", head + "\"i\": {\"int\": 18446744073709551615}}}", "i", false},
        {"unsigned beyond int32", head + "\"i\": {\"int\": 4294967295}}}", "i", false},
        {"float beyond float range", head + "\"f\": {\"float\": 1e300}}}", "f", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::ofstream out(dir.At(Prefs::kFileName), std::ios::binary | std::ios::trunc);
            out << c.file;
        }
        EXPECT_TRUE(Prefs::Load());
        EXPECT_EQ(Prefs::GetInt("keep"), 5);
        EXPECT_EQ(Prefs::HasKey(c.key), c.present);
    }
    // Reads what the last case loaded, so the float case has to stay at the end of the table.
    EXPECT_EQ(Prefs::GetFloat("f"), std::numeric_limits<float>::infinity());
    // Odd single values are not errors; the log line is kept for files that cannot be read as a
    // whole.
    EXPECT_TRUE(errors.empty());
}

TEST_F(PrefsTest, InvalidUtf8FromAnotherWriterReadsAsReplacement) {
    {
        std::ofstream out(dir.At(Prefs::kFileName), std::ios::binary | std::ios::trunc);
        out << "{\"version\": 1, \"values\": {\"s\": {\"string\": \"ok\xFF\"}}}";
    }
    ASSERT_TRUE(Prefs::Load());
    EXPECT_EQ(Prefs::GetString("s"), "ok\xEF\xBF\xBD");
}

// Files this store cannot read are kept aside, one copy, before anything can overwrite them,
// and the run goes on with no values.
TEST_F(PrefsTest, UnreadableFilesAreKeptAsideAndTheRunGoesOn) {
    Prefs::SetString("Vorsk.Lang", "en_us");
    Prefs::SetInt("__version__", 3);
    ASSERT_TRUE(Prefs::Save());
    const std::string saved = FileText();
    std::string binary;
    // 7 is odd, so i * 7 passes through all 256 byte values, twice over in 512 steps, zero bytes
    // included.
    for (int i = 0; i < 512; ++i) {
        binary.push_back(static_cast<char>(i * 7));
    }
    struct Case {
        const char* what;
        std::string bytes;
    };
    // "null" is valid JSON but not an object, so parsing alone does not make a file readable.
    const std::vector<Case> cases = {
        {"truncated", saved.substr(0, saved.size() / 2)},
        {"binary", binary},
        {"empty", ""},
        {"null", "null"},
    };
    const std::string bad = dir.At(std::string(Prefs::kFileName) + ".bad");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        WriteFile(c.bytes);
        Prefs::SetInt("stale", 1);
        EXPECT_FALSE(Prefs::Load());
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("kept as " + bad), std::string::npos) << errors[0];
        EXPECT_FALSE(Prefs::HasKey("stale"));
        // The bad file was moved, not copied, since nothing else remains. From the second round on
        // this also shows that a new bad file replaces the earlier kept one.
        EXPECT_EQ(Entries(), (std::vector<std::string>{"prefs.json.bad"}));
        EXPECT_EQ(ReadAll(bad), c.bytes);

        Prefs::SetInt("fresh", 7);
        ASSERT_TRUE(Prefs::Save());
        ASSERT_TRUE(Prefs::Load());
        EXPECT_EQ(Prefs::GetInt("fresh"), 7);
        EXPECT_EQ(ReadAll(bad), c.bytes) << "the save went beside the kept copy";
        EXPECT_EQ(errors.size(), 1u);
    }
}

// A stored value too big for the device must not make every start fail.
TEST_F(PrefsTest, AllocationFailureWhileLoadingIsAnUnreadableFile) {
    // 4 MiB, well above the 1 MiB limit set below, so holding this value during the load needs an
    // allocation that fails.
    Prefs::SetString("huge", std::string(4 << 20, 'x'));
    Prefs::SetInt("small", 1);
    ASSERT_TRUE(Prefs::Save());
    const std::string saved = FileText();
    bool loaded = true;
    {
        // The scope ends before the checks, because reading the kept file back needs more than 1
        // MiB as well.
        AllocationLimit limit(1 << 20);
        loaded = Prefs::Load();
    }
    EXPECT_FALSE(loaded);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("out of memory"), std::string::npos) << errors[0];
    EXPECT_FALSE(Prefs::HasKey("small"));
    EXPECT_EQ(ReadAll(dir.At("prefs.json.bad")), saved);
    Prefs::SetInt("small", 2);
    EXPECT_TRUE(Prefs::Save());
}

// Entries of shapes this store does not hold read as absent, and go back into the file as
// they came when the store is saved; setting or deleting the key replaces them.
TEST_F(PrefsTest, ForeignEntriesAreKeptOnSave) {
    // The entry "two" has a usable int but also a member the store does not know. Reading it as an
    // int would lose the note on the next save, so it counts as foreign.
    const nlohmann::ordered_json foreign = nlohmann::ordered_json::parse(R"({
        "bool": {"bool": true},
        "big": {"int": 99999999999},
        "two": {"int": 1, "note": "x"},
        "bare": 5,
        "deep": {"list": [1, {"z": 1, "a": [null]}]},
        "oddFloat": {"float": "many"}
    })");
    nlohmann::ordered_json doc = {{"version", 1}, {"values", foreign}};
    doc["values"]["mine"] = {{"int", 1}};
    // Foreign like the others, but these two keys are set or deleted below and must not come back
    // from the preserved data.
    doc["values"]["replaced"] = {{"bool", false}};
    doc["values"]["deleted"] = {{"bool", false}};
    WriteFile(doc.dump());
    ASSERT_TRUE(Prefs::Load());
    for (const auto& [key, entry] : foreign.items()) {
        EXPECT_FALSE(Prefs::HasKey(key)) << key;
    }
    Prefs::SetInt("mine", 2);
    Prefs::SetString("replaced", "now a string");
    Prefs::DeleteKey("deleted");
    ASSERT_TRUE(Prefs::Save());

    const auto saved = nlohmann::ordered_json::parse(FileText());
    for (const auto& [key, entry] : foreign.items()) {
        ASSERT_TRUE(saved["values"].contains(key)) << key;
        // Comparing the dumped text makes member order count, also inside the nested entry.
        EXPECT_EQ(saved["values"][key].dump(), entry.dump()) << key;
    }
    EXPECT_EQ(saved["values"]["mine"], (nlohmann::ordered_json{{"int", 2}}));
    EXPECT_EQ(saved["values"]["replaced"], (nlohmann::ordered_json{{"string", "now a string"}}));
    EXPECT_FALSE(saved["values"].contains("deleted"));
    EXPECT_TRUE(errors.empty());
}

// Other readers of the file (earlier builds among them) see the same bytes as before.
TEST_F(PrefsTest, FileLayoutIsStable) {
    // Set in the order c, b, a, d, while the expected text lists a to d: the file is sorted by
    // key. The float 0.1f appears as 0.10000000149011612, its exact value written as a double.
    Prefs::SetString("c", "x\"y");
    Prefs::SetFloat("b", 0.1f);
    Prefs::SetInt("a", -3);
    Prefs::SetFloat("d", std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE(Prefs::Save());
    EXPECT_EQ(FileText(),
              "{\n\t\"version\": 1,\n\t\"values\": {\n"
              "\t\t\"a\": {\n\t\t\t\"int\": -3\n\t\t},\n"
              "\t\t\"b\": {\n\t\t\t\"float\": 0.10000000149011612\n\t\t},\n"
              "\t\t\"c\": {\n\t\t\t\"string\": \"x\\\"y\"\n\t\t},\n"
              "\t\t\"d\": {\n\t\t\t\"float\": \"nan\"\n\t\t}\n\t}\n}");
}

// Saving what the file already holds (quit does it every run) leaves the file untouched.
TEST_F(PrefsTest, UnchangedValuesLeaveTheFileUntouched) {
    // Compact, as another writer might leave it: an untouched file keeps these bytes.
    const std::string compact =
        R"({"version":1,"values":{"f":{"float":0.5},"i":{"int":1},"nan":{"float":"nan"},)"
        R"("s":{"string":"a"}}})";
    struct Case {
        const char* what;
        std::function<void()> act;
        bool changes;
    };
    // NaN is not equal to itself, so "same NaN" fails with a plain float comparison. Going from 1
    // to 5 and back to 1 still counts as a change, so Save goes by what the setters did and not by
    // comparing final values with the file.
    const std::vector<Case> cases = {
        {"nothing", [] {}, false},
        {"same int", [] { Prefs::SetInt("i", 1); }, false},
        {"same float", [] { Prefs::SetFloat("f", 0.5f); }, false},
        {"same NaN", [] { Prefs::SetFloat("nan", std::nanf("")); }, false},
        {"same string", [] { Prefs::SetString("s", "a"); }, false},
        {"missing key deleted", [] { Prefs::DeleteKey("none"); }, false},
        {"other int", [] { Prefs::SetInt("i", 2); }, true},
        {"same number as another type", [] { Prefs::SetFloat("i", 1.0f); }, true},
        {"negative zero", [] { Prefs::SetFloat("f", 0.5f), Prefs::SetFloat("f", -0.0f); }, true},
        {"changed and changed back", [] { Prefs::SetInt("i", 5), Prefs::SetInt("i", 1); }, true},
        {"new key", [] { Prefs::SetString("t", ""); }, true},
        {"key deleted", [] { Prefs::DeleteKey("s"); }, true},
        {"all deleted", [] { Prefs::DeleteAll(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(compact);
        ASSERT_TRUE(Prefs::Load());
        const ino_t before = FileInode();
        const int saves = Prefs::SaveCount();
        c.act();
        // Save returns true even when it had nothing to write; only the inode, the counter and the
        // bytes tell the two outcomes apart.
        ASSERT_TRUE(Prefs::Save());
        EXPECT_EQ(FileInode() != before, c.changes);
        EXPECT_EQ(Prefs::SaveCount() != saves, c.changes);
        // A written file has the indented layout, so it differs from the compact text even when
        // the values end up the same.
        EXPECT_EQ(FileText() != compact, c.changes);
        // Once saved, the next save has nothing to write.
        const ino_t saved = FileInode();
        ASSERT_TRUE(Prefs::Save());
        EXPECT_EQ(FileInode(), saved);
    }
    // An empty store with no file writes none.
    fs::remove(dir.At(Prefs::kFileName));
    ASSERT_TRUE(Prefs::Load());
    // Deleting everything from a store that is already empty is not a change, so no file appears.
    Prefs::DeleteAll();
    ASSERT_TRUE(Prefs::Save());
    EXPECT_FALSE(fs::exists(dir.At(Prefs::kFileName)));
}

}  // namespace
}  // namespace engine::test

// GCC sees malloc'd memory reach free through inlined operator delete and warns of a
// mismatch that these replacements make impossible.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Replaced for the whole binary, so that AllocationLimit can fail large allocations the way
// a device without the memory does. Every non-aligned form is replaced, so that each pair of
// allocation and release meets (malloc and free).
void* operator new(std::size_t size) {
    // The atomic is initialised at compile time, so allocations made before main already read a
    // valid 0, meaning no limit.
    const size_t limit = engine::test::failAllocationsAbove.load(std::memory_order_relaxed);
    // A request of exactly the limit still passes. With a limit of 1048576 bytes, 1048577 is the
    // first size refused.
    if (limit != 0 && size > limit) {
        throw std::bad_alloc();
    }
    // malloc may return null for size 0, but operator new must return a real pointer, so at least
    // one byte is requested.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
// Passes through the single-object form, so the limit covers arrays too.
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // This form reports failure as null, and as it is noexcept, an exception that escaped would
    // end the program.
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return operator new(size, std::nothrow);
}
// free accepts null, as deleting a null pointer requires.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
// The size can be ignored, because free finds the block from its pointer alone.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
// Called when a constructor throws after a nothrow allocation.
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
