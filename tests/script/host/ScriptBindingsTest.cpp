/*
 * Checks the bridge between scripts and the framework's C++ classes in both directions. A chunk
 * run with Do reads, calls or assigns bound members, and the test compares the result on the C++
 * side or through Lua globals. The fixture starts the host with an empty main, so each test adds
 * only its own chunk. The flags and the string cache are static and outlive a single test, so they
 * are reset before and after each one.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/app/QOVApp.h"
#include "core/base/QOVDef.h"
#include "core/diag/MainThreadWatchdog.h"
#include "script/StringMappingData.h"
#include "tests/script/host/HostFixture.h"

namespace qov::test {
namespace {

using ::testing::ElementsAre;

class ScriptBindingsTest : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        QOVApp::ResetFlags();
        StringMappingData::Reset();
        // The entry script has to be in place before StartInit, which otherwise reports a missing
        // chunk.
        Package("src/main.lua", "function main() end");
        host_->StartInit();
    }
    void TearDown() override {
        QOVApp::ResetFlags();
        StringMappingData::Reset();
        HostFixture::TearDown();
    }
};

TEST_F(ScriptBindingsTest, EveryBoundClassHasItsTable) {
    for (const char* cls :
         {"QOVApp", "QOVDef", "FileUtils", "QOVUtils", "QOVCo", "MainThreadWatchdog", "LuaManager",
          "StringMappingData", "DontDestroyOnLoad", "Bidi", "SensitiveFilter", "qov"}) {
        EXPECT_EQ(Global(cls), "table") << cls;
    }
}

TEST_F(ScriptBindingsTest, StaticFlagsAndTextsCrossBothWays) {
    // The first assignment goes from Lua to C++ and is checked on the C++ flag; the other three
    // values travel the opposite way.
    ASSERT_TRUE(
        Do("QOVApp.NeedRestart = true ssub = QOVApp.UseSafeSubstring"
           " dataPath = QOVDef.DataPath lang = QOVDef.LangKR"));
    EXPECT_TRUE(QOVApp::NeedRestart);
    EXPECT_EQ(Global("ssub"), "false");
    EXPECT_EQ(Global("dataPath"), QOVDef::DataPath());
    EXPECT_EQ(Global("lang"), "ko_kr");
}

TEST_F(ScriptBindingsTest, FileBytesKeepZerosAndMissingReadsAsNil) {
    ASSERT_TRUE(Do(R"(
        wrote = FileUtils.WriteFile("bind/f.bin", "a\0b")
        back = FileUtils.ReadFileBytesInData("bind/f.bin")
        missing = FileUtils.ReadFileBytesInData("bind/none.bin") == nil)"));
    EXPECT_EQ(Global("wrote"), "true");
    lua_getglobal(L(), "back");
    size_t n = 0;
    // Global builds its text from a C string and would stop at the zero byte, so the value is read
    // here with its length.
    const char* s = lua_tolstring(L(), -1, &n);
    EXPECT_EQ(std::string(s, n), std::string("a\0b", 3));
    lua_pop(L(), 1);
    EXPECT_EQ(Global("missing"), "true");
}

TEST_F(ScriptBindingsTest, FilesByFullPathReadBytesAndSize) {
    const std::string path = data_.Write("full/f.bin", std::string("x\0yz", 4));
    ASSERT_TRUE(Do("local p = '" + path + "'" +
                   " bytes = FileUtils.ReadFileBytesByPath(p)"
                   " size = FileUtils.GetFileSizeByPath(p)"
                   " none = FileUtils.ReadFileBytesByPath(p .. '.missing') == nil"
                   " noSize = FileUtils.GetFileSizeByPath(p .. '.missing')"));
    EXPECT_EQ(Global("size"), "4");
    EXPECT_EQ(Global("none"), "true");
    // A missing file reads as nil but has size 0, so the size alone does not tell it from an empty
    // file.
    EXPECT_EQ(Global("noSize"), "0");
    ASSERT_TRUE(Do("ok = bytes == 'x\\0yz'"));
    EXPECT_EQ(Global("ok"), "true");
}

TEST_F(ScriptBindingsTest, StringCacheIsSharedWithTheFramework) {
    ASSERT_TRUE(
        Do("StringMappingData.AddLuaCacheString('child/path')"
           " got = StringMappingData.GetLuaCacheString(0)"
           " outside = StringMappingData.GetLuaCacheString(5)"));
    // SetUp has reset the cache, so the first string added gets index 0. Index 5 is out of range
    // and gives an empty text, not an error.
    EXPECT_EQ(StringMappingData::GetString(0), "child/path");
    EXPECT_EQ(Global("got"), "child/path");
    EXPECT_EQ(Global("outside"), "");
}

// Scripts see the cache's own list: what either side writes, the other reads.
TEST_F(ScriptBindingsTest, StringCacheListIsALiveViewBothWays) {
    StringMappingData::AddLuaCacheString("a");
    StringMappingData::AddLuaCacheString("b");
    // The list counts from 0, unlike a Lua table. list is local to this chunk, so held keeps the
    // view as a global for the chunks below.
    ASSERT_TRUE(
        Do("local list = StringMappingData.luaCacheStrings"
           " first = list[0]"
           " list[1] = 'written'"
           " held = list"));
    EXPECT_EQ(Global("first"), "a");
    EXPECT_EQ(StringMappingData::GetLuaCacheString(1), "written");
    StringMappingData::AddLuaCacheString("c");
    ASSERT_TRUE(Do("count = #held third = held[2]"));
    EXPECT_EQ(Global("count"), "3");
    EXPECT_EQ(Global("third"), "c");
    // Assigning a table replaces the contents, and held, fetched earlier, must see the new length
    // 2. The table's second element, 'y', lands at index 1.
    ASSERT_TRUE(Do("StringMappingData.luaCacheStrings = {'x', 'y'} n = #held"));
    EXPECT_EQ(StringMappingData::GetLuaCacheString(1), "y");
    EXPECT_EQ(Global("n"), "2");
}

// The host's per-object tables are the scripts' to read and write, entries included.
TEST_F(ScriptBindingsTest, ScriptsReadAndWriteTheHostsPerObjectTables) {
    auto entry = std::make_shared<LuaManager::QOVLuaTable>();
    entry->functionNames = {"Awake"};
    // The test keeps its own shared pointer to the entry, so the script's edits must show up in
    // entry itself and not in a copy.
    host_->qovLuaTables[3] = entry;
    ASSERT_TRUE(Do(R"(
        local tables = LuaManager.Instance.qovLuaTables
        local e = tables[3]
        firstName = e.functionNames[0]
        e.functionNames[0] = 'Start'
        e.isStaticFunction = true
        local made = LuaManager.QOVLuaTable.New()
        made.luaTable = {tag = 'mine'}
        made.functionNames = {'OnEnable', 'OnDisable'}
        tables[9] = made
        count = tables.Count
        absent = tables[4] == nil)"));
    EXPECT_EQ(Global("firstName"), "Awake");
    EXPECT_THAT(entry->functionNames, ElementsAre("Start"));
    EXPECT_TRUE(entry->isStaticFunction);
    // This has to stop the test if key 9 is missing, because operator[] below would insert a null
    // pointer and then dereference it.
    ASSERT_EQ(host_->qovLuaTables.count(9), 1u);
    EXPECT_THAT(host_->qovLuaTables[9]->functionNames, ElementsAre("OnEnable", "OnDisable"));
    EXPECT_TRUE(host_->qovLuaTables[9]->luaTable.IsTable());
    EXPECT_EQ(Global("count"), "2");
    EXPECT_EQ(Global("absent"), "true");
}

TEST_F(ScriptBindingsTest, BreadcrumbsTakeTheKindsByName) {
    MainThreadWatchdog::SetCheckInterval(60000);
    MainThreadWatchdog::Start();
    ASSERT_TRUE(
        Do("MainThreadWatchdog.SetLastFuncName(ThreadDetectRecordFuncType.LoadFromFile, 2, 'p')"
           " last = MainThreadWatchdog.LastFuncName()"));
    // The breadcrumb was already copied into the global last, so the watchdog can be reset before
    // the check.
    MainThreadWatchdog::Reset();
    // The text puts the third argument before the second: kind LoadFromFile, 2 and 'p' give
    // "LoadFromFile==p==2".
    EXPECT_EQ(Global("last"), "LoadFromFile==p==2");
}

}  // namespace
}  // namespace qov::test
