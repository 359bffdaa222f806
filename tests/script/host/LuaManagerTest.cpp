/*
 * Drives a LuaManager through its whole life on the fixture's runtime. Scripts are written to the
 * package or data folder first, StartInit then loads the entry chunk and runs its main, C++ calls
 * go in through CallFunction and InvokeFunction, and ClearLua, Destroy or a quit ends the state.
 * Results come back as Lua globals read as text and as captured log lines, so several tests clear
 * the logs after the start to see only what their own calls report.
 */
#include "script/LuaManager.h"

#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/lua/LuaBeatForwarder.h"
#include "engine/lua/LuaCallback.h"
#include "script/LuaConst.h"
#include "tests/script/host/HostFixture.h"

namespace qov::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class LuaManagerTest : public HostFixture {};

// --- start, patterns and restart -----------------------------------------------------

TEST_F(LuaManagerTest, EachStateHasBothPatternsOnceAndRestartDropsTheOldState) {
    Package("src/main.lua", "function main() end");
    host_->StartInit();
    EXPECT_THAT(host_->searchPatterns(), ElementsAre("src/?.lua", "src/base/?.lua"));

    engine::LuaState* first = host_->GetLuaState();
    ASSERT_NE(first, nullptr);
    // The generation is copied out because first dangles once ClearLua has run. Comparing
    // addresses would not do either, since a new state may be allocated where the old one was.
    const uint64_t firstGeneration = first->generation();
    ASSERT_TRUE(Do("registered = {} failing = function() error('boom') end"));
    lua_getglobal(L(), "registered");
    // The reference is made from the value on top of the stack, and the pop that follows balances
    // the push by lua_getglobal.
    engine::LuaRef table = first->MakeRef(-1);
    lua_pop(L(), 1);
    lua_getglobal(L(), "failing");
    engine::LuaCallback<void()> callback(first->MakeRef(-1));
    lua_pop(L(), 1);
    // The per-object entry and the error count are filled in by hand, so that ClearLua has
    // something to drop. The entry also holds a reference into the state that is about to go.
    host_->qovLuaTables[7] = std::make_shared<LuaManager::QOVLuaTable>();
    host_->qovLuaTables[7]->luaTable = table;
    host_->instanceID2ErrorTimes[7] = 2;

    host_->ClearLua();
    EXPECT_EQ(host_->GetLuaState(), nullptr);
    EXPECT_THAT(host_->searchPatterns(), IsEmpty());
    EXPECT_THAT(host_->qovLuaTables, IsEmpty());
    EXPECT_EQ(host_->GetErrorTimes(7), 0);
    EXPECT_EQ(host_->GetLuaLooper(), nullptr);

    host_->StartInit();
    ASSERT_NE(host_->GetLuaState(), nullptr);
    EXPECT_NE(host_->GetLuaState()->generation(), firstGeneration);
    EXPECT_THAT(host_->searchPatterns(), ElementsAre("src/?.lua", "src/base/?.lua"));
    // References into the old state are inert: no call, no report, no crash.
    EXPECT_FALSE(table.IsAlive());
    EXPECT_FALSE(callback.IsAlive());
    ClearLogs();
    // The function behind this callback raises 'boom' whenever it runs, so an empty error list
    // shows that the call never reached Lua.
    callback();
    EXPECT_THAT(LuaErrors(), IsEmpty());
    Step(2);
}

TEST_F(LuaManagerTest, OneForwarderFollowsTheCurrentState) {
    Package("src/main.lua", R"(
        beats = 0
        FrameBeat:Add(function() beats = beats + 1 end)
        function main() end)");
    host_->StartInit();
    // Starting twice without ClearLua in between must still leave one forwarder, bound to the
    // current state. Three frames then give 3 beats, where a second forwarder on the same state
    // would give 6.
    host_->StartInit();
    Step(3);
    EXPECT_EQ(Global("beats"), "3");
    auto forwarders = hostObject_->GetComponents<engine::LuaBeatForwarder>();
    ASSERT_THAT(forwarders, SizeIs(1));
    EXPECT_EQ(forwarders[0], host_->GetLuaLooper());
    EXPECT_EQ(forwarders[0]->state(), host_->GetLuaState());
}

TEST_F(LuaManagerTest, StateOpensTheNativeModulesAndTheBindings) {
    Package("src/main.lua", "function main() end");
    host_->StartInit();
    // cjson is already in package.loaded, whereas the socket and mime cores sit in package.preload
    // as loader functions, which Lua runs at the first require. The qov table has to exist but be
    // empty, which next(qov) == nil tests.
    ASSERT_TRUE(Do(R"(
        loadedCjson = type(package.loaded["cjson"])
        loadedSafe = type(package.loaded["cjson.safe"])
        preSocket = type(package.preload["socket.core"])
        preMime = type(package.preload["mime.core"])
        lpegType = type(lpeg)
        json = require("cjson").encode({1, 2})
        qovEmpty = type(qov) == "table" and next(qov) == nil
        sameHost = LuaManager.Instance ~= nil
        ext = QOVDef.LuaExt
        cmd = QOVApp.BatName)"));
    EXPECT_EQ(Global("loadedCjson"), "table");
    EXPECT_EQ(Global("loadedSafe"), "table");
    EXPECT_EQ(Global("preSocket"), "function");
    EXPECT_EQ(Global("preMime"), "function");
    EXPECT_EQ(Global("lpegType"), "table");
    EXPECT_EQ(Global("json"), "[1,2]");
    EXPECT_EQ(Global("qovEmpty"), "true");
    EXPECT_EQ(Global("sameHost"), "true");
    EXPECT_EQ(Global("ext"), ".lua");
    EXPECT_EQ(Global("cmd"), "restart.bat");
}

TEST_F(LuaManagerTest, ScriptsReadAndWriteTheHostFlags) {
    Package("src/main.lua", R"(
        function main()
            local h = LuaManager.Instance
            before = h.luaCallHasError
            h.luaCallTranslateHasError = true
            times = h:GetErrorTimes(3)
            h:LuaGC()
            h:RefreshDelegateMap()
        end)");
    // main runs inside StartInit, so the host must be reachable as LuaManager.Instance before the
    // entry script runs.
    host_->StartInit();
    EXPECT_EQ(Global("before"), "false");
    EXPECT_TRUE(host_->luaCallTranslateHasError);
    EXPECT_EQ(Global("times"), "0");
}

// --- the loader ------------------------------------------------------------------------

TEST_F(LuaManagerTest, DataFolderChunkWinsOverThePackage) {
    // Both folders hold the same relative path, so the value of where tells which copy was loaded.
    Package("src/main.lua", "where = 'package'");
    Data("src/main.lua", "where = 'data'");
    host_->StartInit();
    EXPECT_EQ(Global("where"), "data");
}

TEST_F(LuaManagerTest, DottedRequireLooksUnderSrcThenSrcBase) {
    Package("src/main.lua", "first = require 'a.b' second = require 'c.d'");
    Package("src/a/b.lua", "return 'src'");
    // a.b exists in both folders and c.d only under src/base, so first shows the search order and
    // second shows the fallback.
    Package("src/base/a/b.lua", "return 'base'");
    Package("src/base/c/d.lua", "return 'base only'");
    host_->StartInit();
    EXPECT_EQ(Global("first"), "src");
    EXPECT_EQ(Global("second"), "base only");
}

TEST_F(LuaManagerTest, ChunksOutsideThePatternsAreNotFoundWhateverThePaths) {
    Package("src/main.lua", "function main() end");
    Package("x.lua", "return 'root'");
    Package("lib/x.lua", "return 'lib'");
    // A native library on the script's own path must not be opened either.
    Package("lib/mod.so", "not a library");
    host_->StartInit();
    ASSERT_TRUE(
        Do("emptyPath = package.path == '' emptyCpath = package.cpath == ''"
           " noLoadlib = package.loadlib == nil"));
    EXPECT_EQ(Global("emptyPath"), "true");
    EXPECT_EQ(Global("emptyCpath"), "true");
    EXPECT_EQ(Global("noLoadlib"), "true");

    const std::string lib = package_.At("lib");
    // The script now points both paths at a folder that really holds x.lua and mod.so, so the
    // standard searchers would find them. The failure, with src candidates in its text, shows that
    // the host's patterns decide and not what a script writes into package.
    ASSERT_TRUE(Do("package.path = '" + lib + "/?.lua' package.cpath = '" + lib +
                   "/?.so' okX, errX = pcall(require, 'x') okMod, errMod = pcall(require, 'mod')"));
    EXPECT_EQ(Global("okX"), "false");
    EXPECT_THAT(Global("errX"), HasSubstr("\n\tno file 'src/x.lua'\n\tno file 'src/base/x.lua'"));
    EXPECT_THAT(Global("errX"), ::testing::Not(HasSubstr("lib/x.lua")));
    EXPECT_EQ(Global("okMod"), "false");
    EXPECT_THAT(Global("errMod"), ::testing::Not(HasSubstr("mod.so")));
}

TEST_F(LuaManagerTest, MissingEntryChunkReportsTheTriedCandidates) {
    // With no main.lua written, the start leaves three traces: a log naming the chunk, one Lua
    // error listing the candidates in search order, and a log that the function main is missing
    // too.
    host_->StartInit();
    EXPECT_THAT(LogsContaining("Can't find lua file [main]."), SizeIs(1));
    auto errors = LuaErrors();
    ASSERT_THAT(errors, SizeIs(1));
    EXPECT_THAT(errors[0], HasSubstr("LUA ERROR: cannot open main: No such file or directory"
                                     "\n\tno file 'src/main.lua'\n\tno file 'src/base/main.lua'"));
    EXPECT_THAT(LogsContaining("Lua function main not exists"), SizeIs(1));
    EXPECT_THAT(host_->entryFailure(), ::testing::StartsWith("cannot open main"));
    // The failure text belongs to one start, so ClearLua has to empty it along with the state.
    host_->ClearLua();
    EXPECT_EQ(host_->entryFailure(), "");
}

// The failed dofile is abandoned and yields nothing; its caller goes on.
TEST_F(LuaManagerTest, DofileOfAMissingChunkNamesItWithoutTheExtension) {
    Package("src/main.lua", "dofile('gone.lua') after = true");
    host_->StartInit();
    // The log line drops the extension, [gone], while the Lua error keeps the name as the script
    // wrote it, gone.lua.
    EXPECT_THAT(LogsContaining("Can't find lua file [gone]."), SizeIs(1));
    EXPECT_THAT(LuaErrors(), ElementsAre(HasSubstr(
                                 "cannot open gone.lua: No such file or directory"
                                 "\n\tno file 'src/gone.lua'\n\tno file 'src/base/gone.lua'")));
    EXPECT_EQ(Global("after"), "true");
}

TEST_F(LuaManagerTest, ChunkLargerThanTheKeptBufferLoadsWhole) {
    // The comment line is 3 + MaxCacheLength + 1000 bytes long, so the code after it lies wholly
    // beyond MaxCacheLength and a load cut off there would never set tail. The require inside it
    // then loads a small chunk after the large one.
    std::string big = "-- " + std::string(StreamUtils::CacheBuffer::MaxCacheLength + 1000, 'x');
    Package("src/main.lua", big + "\nrequire 'other'\ntail = 'reached'\n");
    Package("src/other.lua", "other = true");
    host_->StartInit();
    EXPECT_EQ(Global("tail"), "reached");
    EXPECT_EQ(Global("other"), "true");
}

TEST_F(LuaManagerTest, EmptyChunkRunsAsNothing) {
    Package("src/main.lua", "");
    host_->StartInit();
    // An empty chunk is valid Lua and raises nothing, but it defines no main either, so the
    // missing function is still logged.
    EXPECT_THAT(LuaErrors(), IsEmpty());
    EXPECT_THAT(LogsContaining("Lua function main not exists"), SizeIs(1));
}

// --- entry errors ------------------------------------------------------------------------

TEST_F(LuaManagerTest, ErrorInTheEntryChunkStillRunsMain) {
    Package("src/main.lua", "function main() mainRan = true end\nlocal t = nil\nt.x = 1\n");
    host_->StartInit();
    EXPECT_EQ(Global("mainRan"), "true");
    auto errors = LuaErrors();
    ASSERT_THAT(errors, SizeIs(1));
    EXPECT_THAT(errors[0], HasSubstr("main:3: attempt to index local 't'"));
    EXPECT_TRUE(host_->luaCallHasError);
    EXPECT_TRUE(host_->luaCallTranslateHasError);
    EXPECT_EQ(host_->entryFailure(), "");  // it ran: a running game only reports
}

TEST_F(LuaManagerTest, ErrorInsideMainIsReportedAndTheStateStays) {
    Package("src/main.lua", "function main() before = 1 error('in main') after = 1 end");
    host_->StartInit();
    EXPECT_THAT(LuaErrors(), ElementsAre(HasSubstr("main:1: in main")));
    EXPECT_EQ(Global("before"), "1");
    // error abandons the rest of main, so after stays nil, while the assignment made before it is
    // kept.
    EXPECT_EQ(Global("after"), "<nil>");
    ASSERT_NE(host_->GetLuaState(), nullptr);
    Step(2);
}

// --- calls into the scripts ----------------------------------------------------------------

struct ArgCountCase {
    size_t elements;
    int expectedArgs;  // what the script function sees
    bool arrayAsOne;   // the single argument is the array
};

// Serves both as the printed form and as the test name suffix, which GoogleTest limits to letters,
// digits and underscores: {8, 1, true} gives "8ElementsAsOneTable".
std::string CaseName(const ArgCountCase& c) {
    return std::to_string(c.elements) + (c.arrayAsOne ? "ElementsAsOneTable" : "ElementsSeparate");
}

void PrintTo(const ArgCountCase& c, std::ostream* os) {
    *os << CaseName(c);
}

class CallFunctionArgsTest : public HostFixture,
                             public ::testing::WithParamInterface<ArgCountCase> {};

// Seven elements arrive as seven arguments, but eight arrive as one table of length 8. An empty
// list also becomes a table, so the script sees one empty table and not zero arguments.
TEST_P(CallFunctionArgsTest, SeparateUpToSevenElseTheArrayAsOneTable) {
    Package("src/main.lua", R"(
        function probe(...)
            n = select('#', ...)
            local a = ...
            firstType = type(a)
            if type(a) == 'table' then arrayLen = #a; last = a[#a] else last = select(n, ...) end
        end)");
    host_->StartInit();
    LuaArgs args;
    for (size_t i = 0; i < GetParam().elements; ++i) {
        // The values run from 1 to n, so the last one equals the count. Comparing last with the
        // count therefore checks order and completeness in both forms.
        args.emplace_back(static_cast<int>(i + 1));
    }
    EXPECT_TRUE(host_->CallFunction("probe", args));
    EXPECT_EQ(Global("n"), std::to_string(GetParam().expectedArgs));
    if (GetParam().arrayAsOne) {
        EXPECT_EQ(Global("firstType"), "table");
        EXPECT_EQ(Global("arrayLen"), std::to_string(GetParam().elements));
    } else {
        EXPECT_EQ(Global("firstType"), "number");
    }
    // With no elements the table is empty and last is nil, so there is no value to compare.
    if (GetParam().elements > 0) {
        EXPECT_EQ(Global("last"), std::to_string(GetParam().elements));
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, CallFunctionArgsTest,
                         ::testing::Values(ArgCountCase{0, 1, true}, ArgCountCase{1, 1, false},
                                           ArgCountCase{7, 7, false}, ArgCountCase{8, 1, true}),
                         [](const auto& info) { return CaseName(info.param); });

TEST_F(LuaManagerTest, CallFunctionFollowsDotsAndPassesEveryKind) {
    Package("src/main.lua", R"(
        a = {b = {}}
        function a.b.f(s, i, d, b, nilv, t)
            got = table.concat({s, tostring(i), tostring(d), tostring(b), tostring(nilv),
                                tostring(t[1]), tostring(t[2][1])}, ',')
        end)");
    host_->StartInit();
    // Six arguments stay within the limit of seven and are passed separately. nullptr arrives as
    // nil, and nested lists become tables indexed from 1, so t[2][1] is 9. The script uses
    // tostring because table.concat accepts only strings and numbers.
    EXPECT_TRUE(
        host_->CallFunction("a.b.f", {"text", 3, 1.5, true, nullptr, LuaArgs{"x", LuaArgs{9}}}));
    EXPECT_EQ(Global("got"), "text,3,1.5,true,nil,x,9");
}

// Each nested array takes a stack slot while it is filled; nesting past what the state can
// hold is a reported error, not an overflow outside any protected call.
TEST_F(LuaManagerTest, ArgumentsNestedTooDeepAreReported) {
    Package("src/main.lua", "function f(t) called = true end");
    host_->StartInit();
    ClearLogs();
    // Each turn wraps the list so far as the only element of a new one, and the return wraps the
    // result as the single argument. A depth of 2 gives one argument made of three nested tables,
    // the innermost empty.
    auto nestedArgs = [](int depth) {
        LuaArgs nested;
        for (int i = 0; i < depth; ++i) {
            LuaArgs outer;
            outer.emplace_back(std::move(nested));
            nested = std::move(outer);
        }
        return LuaArgs{LuaArg(std::move(nested))};
    };
    EXPECT_TRUE(host_->CallFunction("f", nestedArgs(90)));
    ASSERT_THAT(LuaErrors(), IsEmpty());
    // The call at depth 90 has set called, so it is cleared here to show that the call at depth
    // 500 never enters f.
    host_->GetLuaState()->DoString("called = nil");
    EXPECT_FALSE(host_->CallFunction("f", nestedArgs(500)));
    EXPECT_THAT(LuaErrors(), ElementsAre(HasSubstr("stack overflow")));
    EXPECT_EQ(Global("called"), "<nil>");
    // The failed push must leave no half-built tables on the stack. The shallow call below then
    // shows that the state is still usable.
    EXPECT_EQ(lua_gettop(L()), 0);
    EXPECT_TRUE(host_->CallFunction("f", {LuaArgs{LuaArgs{1}}}));
    EXPECT_EQ(Global("called"), "true");
}

TEST_F(LuaManagerTest, LookupHonoursMetatablesOnThePath) {
    Package("src/main.lua", R"(
        proxy = setmetatable({}, {__index = {f = function(x) viaIndex = x end}})
        raising = setmetatable({}, {__index = function(_, k) error("no field " .. k) end}))");
    host_->StartInit();
    // proxy has no f of its own, so the function is found only if the lookup goes through __index;
    // a raw lookup would miss it.
    EXPECT_TRUE(host_->CallFunction("proxy.f", {5}));
    EXPECT_EQ(Global("viaIndex"), "5");
    ClearLogs();
    // The error comes from looking up g, before there is any function to call. It is therefore
    // reported as a Lua error and not logged as a missing function.
    EXPECT_FALSE(host_->CallFunction("raising.g"));
    EXPECT_THAT(LuaErrors(), ElementsAre(HasSubstr("no field g")));
    EXPECT_THAT(LogsContaining("not exists"), IsEmpty());
    EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(LuaManagerTest, MissingFunctionsAreLoggedButLifecycleMissesAreSilent) {
    Package("src/main.lua", "function main() end notAFunction = 1 a = {}");
    host_->StartInit();
    ClearLogs();
    runtime().Pause(true);
    runtime().Pause(false);
    host_->OnScreenResize(10, -20);
    EXPECT_THAT(LogsContaining("not exists"), IsEmpty());

    // These miss in three ways: a nil global, a value that is not a function, and a path that
    // breaks at the nil a.b before c is reached. Each is logged with the full name as given, and
    // none raises a Lua error.
    EXPECT_FALSE(host_->CallFunction("nope"));
    EXPECT_FALSE(host_->CallFunction("notAFunction"));
    EXPECT_FALSE(host_->CallFunction("a.b.c"));
    EXPECT_EQ(host_->InvokeFunction<std::string>("__", {"x"}), "");
    EXPECT_THAT(LogsContaining("not exists"),
                ElementsAre("Lua function nope not exists", "Lua function notAFunction not exists",
                            "Lua function a.b.c not exists", "Lua function __ not exists"));
    EXPECT_THAT(LuaErrors(), IsEmpty());
}

TEST_F(LuaManagerTest, LifecycleGlobalsGetTheirArguments) {
    Package("src/main.lua", R"(
        pauses = ''
        function OnApplicationPause(p) pauses = pauses .. tostring(p) .. ';' end
        function OnScreenResize(w, h) resized = w .. 'x' .. h end)");
    host_->StartInit();
    runtime().Pause(true);
    // Each change of the pause state makes one call, so the joined string records the values and
    // their order.
    runtime().Pause(false);
    host_->OnScreenResize(10, -20);
    EXPECT_EQ(Global("pauses"), "true;false;");
    EXPECT_EQ(Global("resized"), "10x-20");
}

TEST_F(LuaManagerTest, InvokeFunctionPassesUpToFiveAndConvertsTheFirstResult) {
    Package("src/main.lua", R"(
        function count(...) return select('#', ...) end
        function join(...) return table.concat({...}, '+') end
        function wrongType() return {} end
        function fails() error('bad') end)");
    host_->StartInit();
    EXPECT_EQ(host_->InvokeFunction<int>("count", {1, 2, 3, 4, 5}), 5);
    // Six arguments exceed the limit of five, so the result is the default 0 and not 6. This
    // raises no Lua error, as the empty error list below confirms.
    EXPECT_EQ(host_->InvokeFunction<int>("count", {1, 2, 3, 4, 5, 6}), 0);
    EXPECT_EQ(host_->InvokeFunction<int>("count", {}), 0);
    EXPECT_EQ(host_->InvokeFunction<std::string>("join", {"a", "b"}), "a+b");
    // The function runs, but its table does not convert to a string, so the caller gets the empty
    // default without a report. A script that raises, as fails does, gives the default and a
    // report.
    EXPECT_EQ(host_->InvokeFunction<std::string>("wrongType"), "");
    EXPECT_THAT(LuaErrors(), IsEmpty());
    EXPECT_EQ(host_->InvokeFunction<int>("fails"), 0);
    EXPECT_THAT(LuaErrors(), ElementsAre(HasSubstr("bad")));
}

TEST_F(LuaManagerTest, NoStateMeansEveryCallIsSkippedQuietly) {
    // StartInit is left out on purpose: each call below has to cope with a host that has no state.
    EXPECT_FALSE(host_->CallFunction("anything", {1}));
    EXPECT_EQ(host_->InvokeFunction<int>("anything"), 0);
    host_->OnScreenResize(1, 1);
    host_->LuaGC();
    host_->RefreshDelegateMap();
    runtime().Pause(true);
    host_->Destroy();
    EXPECT_THAT(LogsContaining("not exists"), IsEmpty());
    // Without a state, Destroy leaves Instance pointing at this host. In the next test, where the
    // host was started, it clears it.
    EXPECT_EQ(LuaManager::Instance(), host_);
}

TEST_F(LuaManagerTest, DestroyCallsQuitThenDropsStateAndInstance) {
    Package("src/main.lua", R"(
        function OnApplicationQuit() print('quit seen') end)");
    host_->StartInit();
    EXPECT_EQ(LuaManager::Instance(), host_);
    host_->Destroy();
    // OnApplicationQuit can only run while the state is open, so it has to come before the close.
    // Exactly one line shows that it is called once.
    EXPECT_THAT(LogsContaining("quit seen"), SizeIs(1));
    EXPECT_EQ(host_->GetLuaState(), nullptr);
    EXPECT_EQ(LuaManager::Instance(), nullptr);
    // A frame after the destroy shows that nothing still ticks into the closed state.
    Step(1);
}

TEST_F(LuaManagerTest, QuitOfTheApplicationDisposesTheState) {
    Package("src/main.lua", "function OnApplicationQuit() print('quit seen') end");
    host_->StartInit();
    // Here the quit reaches the host through the runtime and not by a direct call, yet the script
    // function runs once and the state is closed as well.
    runtime().Quit();
    EXPECT_THAT(LogsContaining("quit seen"), SizeIs(1));
    EXPECT_EQ(host_->GetLuaState(), nullptr);
}

TEST_F(LuaManagerTest, RunLogsTheStoreStatusBetweenBanners) {
    const std::string banner =
        "=============================== LUA STATUS ===============================";
    host_->Run();
    auto logs = Logs();
    // The indexes below count back from the end, since other lines may come first. size() - 3 is
    // unsigned and would wrap with fewer than three lines, so the test has to stop here.
    ASSERT_GE(logs.size(), 3u);
    EXPECT_EQ(logs[logs.size() - 3], banner);
    EXPECT_THAT(logs[logs.size() - 2], HasSubstr(package_.path()));
    EXPECT_EQ(logs[logs.size() - 1], banner);
}

TEST_F(LuaManagerTest, ClearLuaFromInsideAScriptCallIsRefused) {
    Package("src/main.lua", "function main() end");
    host_->StartInit();
    // A bound call that tries to close the state it runs in.
    lua_pushlightuserdata(L(), host_);
    // A lua_CFunction cannot carry a C++ capture, so the host pointer travels as the closure's one
    // upvalue. The captureless lambda converts to a plain function pointer and reads it back at
    // upvalue index 1.
    lua_pushcclosure(
        L(),
        [](lua_State* l) -> int {
            static_cast<LuaManager*>(lua_touserdata(l, lua_upvalueindex(1)))->ClearLua();
            return 0;
        },
        1);
    lua_setglobal(L(), "closeMe");
    // The refusal raises nothing in Lua, so the call itself succeeds. Closing the state here would
    // free it while Lua is still executing in it.
    EXPECT_TRUE(host_->CallFunction("closeMe"));
    ASSERT_NE(host_->GetLuaState(), nullptr);
    EXPECT_THAT(LogsContaining("ClearLua refused"), SizeIs(1));
}

TEST(LuaConstTest, ScriptFolderFollowsTheDataPath) {
    EXPECT_THAT(LuaConst::luaResDir(), ::testing::EndsWith("/Android/Lua"));
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
    // addresses.
    EXPECT_STREQ(LuaConst::osDir, "Android");
    EXPECT_TRUE(LuaConst::openLuaSocket);
    EXPECT_FALSE(LuaConst::openLuaDebugger);
}

}  // namespace
}  // namespace qov::test
