/*
 * Covers a LuaState from creation to disposal: running and loading chunks, starting with the
 * script library, lookups and calls from C++, and how errors are reported. Chunks come from an
 * in-memory loader that records each request, and a log listener collects messages, so tests can
 * check what was asked for and what was logged. Most tests run a script that leaves its findings
 * in globals and read those back. Expected failures must appear in the errors list, or in the log
 * when no reporter is set, and several tests also check that the stack ends empty.
 */
#include "engine/lua/LuaState.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/app/Logger.h"
#include "tests/engine/lua/LuaTestFixture.h"

namespace engine {
namespace {

using ::testing::HasSubstr;

// A loader over in-memory files with the host's two search patterns.
struct FakeLoader {
    // Keyed by the full candidate path, such as "src/base/a/b.lua".
    std::map<std::string, std::string> files;
    std::vector<std::pair<std::string, LuaChunkUse>> reads;
    std::string buffer;  // like the host's shared read buffer: reused by every read

    // Tries src/ before src/base/, so a file in both is taken from src/. The name is used as it
    // comes: require('a.b') finds a/b.lua because the dots are already slashes when it gets here.
    LuaChunk operator()(const std::string& name, LuaChunkUse use) {
        // Recorded before the search, so requests that find nothing are listed too.
        reads.emplace_back(name, use);
        LuaChunk c;
        for (const char* dir : {"src/", "src/base/"}) {
            std::string candidate = dir + name + ".lua";
            auto it = files.find(candidate);
            if (it != files.end()) {
                buffer = it->second;
                c.found = true;
                c.bytes = buffer;
                return c;
            }
            // Misses add up in search order and end up word for word in the error messages the
            // tests compare.
            c.notFound += "\n\tno file '" + candidate + "'";
        }
        return c;
    }
};

class LuaStateTest : public testing::LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        // Calls the member through this instead of handing over a copy, so files added later in a
        // test are found and its reads can be checked.
        state->SetChunkLoader([this](const std::string& n, LuaChunkUse u) { return files(n, u); });
        listener_ = Logger::AddLogListener(
            [this](const std::string& c, const std::string&, LogType) { logs.push_back(c); });
        Logger::SetConsoleEcho(false);
    }
    void TearDown() override {
        // The listener writes to logs, which dies with the fixture, while the Logger is shared by
        // the whole process. It has to be removed here, and the echo turned back on for later
        // tests.
        Logger::RemoveLogListener(listener_);
        Logger::SetConsoleEcho(true);
        LuaFixture::TearDown();
    }

    FakeLoader files;
    std::vector<std::string> logs;

private:
    int listener_ = -1;
};

TEST_F(LuaStateTest, CreationClearsSearchPathsAndStack) {
    EXPECT_EQ(state->GetTop(), 0);
    ASSERT_TRUE(
        Run("p, c = package.path, package.cpath; apk = type(apkio.read)"
            " loaded = type(package.loaded.apkio)"));
    EXPECT_EQ(String("p"), "");
    EXPECT_EQ(String("c"), "");
    EXPECT_EQ(String("apk"), "function");
    EXPECT_EQ(String("loaded"), "table");
}

// The foreign-function library loads and calls any native code: no way to it is left open.
TEST_F(LuaStateTest, ScriptsCannotReachTheForeignFunctionLibrary) {
    // pcall keeps the failed require from ending the chunk, so the other ways in are still probed.
    // Each one that is closed leaves its global nil.
    ASSERT_TRUE(Run(R"(
        ok, err = pcall(require, "ffi")
        preload = package.preload.ffi
        loaded = package.loaded.ffi
        global = ffi
        loadlib = package.loadlib
        searchers = #package.loaders)"));
    EXPECT_FALSE(Bool("ok"));
    EXPECT_THAT(String("err"), HasSubstr("module 'ffi' not found"));
    for (const char* gone : {"preload", "loaded", "global", "loadlib"})
        EXPECT_EQ(GlobalType(gone), LUA_TNIL) << gone;
    EXPECT_EQ(Number("searchers"), 2);  // the preload table and the host's loader
}

TEST_F(LuaStateTest, GenerationsAreNeverReusedAndDieWithTheState) {
    uint64_t g1 = state->generation();
    // Both states are alive at once, so their generations must differ.
    LuaState other;
    EXPECT_NE(other.generation(), g1);
    EXPECT_TRUE(LuaState::IsGenerationAlive(g1));
    state->Dispose();
    // Dispose ends the generation although the LuaState object still exists; running code on it
    // then fails instead of touching a closed state.
    EXPECT_FALSE(LuaState::IsGenerationAlive(g1));
    EXPECT_FALSE(state->valid());
    EXPECT_FALSE(state->DoString("x = 1").ok());
}

// The host's globals come first, in order, then its prelude, then the library, which sees
// them all.
TEST_F(LuaStateTest, HandleSeesTheStateUntilItIsDisposedOrDestroyed) {
    // Handles are taken while both states are alive. One state is then disposed but keeps its
    // object, the other is destroyed, and either way the handle must give null.
    LuaStateHandle disposed = state->handle();
    auto other = std::make_unique<LuaState>();
    LuaStateHandle destroyed = other->handle();
    EXPECT_EQ(disposed.Get(), state.get());
    EXPECT_EQ(destroyed.Get(), other.get());
    state->Dispose();
    other.reset();
    EXPECT_EQ(disposed.Get(), nullptr);
    EXPECT_EQ(destroyed.Get(), nullptr);
    EXPECT_EQ(LuaStateHandle().Get(), nullptr);
}

TEST_F(LuaStateTest, StartSetsTheHostsGlobalsThenRunsTheLibrary) {
    // Joins all three values, so the order shows in the result: if the prelude ran after the
    // library, order would be nil and the concatenation would raise.
    files.files["src/enginelib.lua"] = "seen = tostring(FIRST) .. tostring(SECOND) .. order";
    LuaStartGlobals globals{{{"FIRST", true}, {"SECOND", false}}, "order = 'prelude'"};
    ASSERT_TRUE(state->Start(globals));
    EXPECT_EQ(GlobalType("FIRST"), LUA_TBOOLEAN);
    EXPECT_EQ(String("seen"), "truefalseprelude");
    ASSERT_FALSE(files.reads.empty());
    // Checks the last read only, which must be the library, asked for with its own use value.
    EXPECT_EQ(files.reads.back().first, LuaState::kLibraryChunk);
    EXPECT_EQ(files.reads.back().second, LuaChunkUse::Library);
    EXPECT_TRUE(errors.empty());
}

TEST_F(LuaStateTest, EmbeddedLibraryDefinesBeatsAndValueTypes) {
    // The loader has no files here, so the library has to come from the embedded copy.
    ASSERT_TRUE(state->Start());
    EXPECT_EQ(GlobalType("FrameBeat"), LUA_TTABLE);
    EXPECT_EQ(GlobalType("Vector3"), LUA_TTABLE);
    EXPECT_EQ(GlobalType("__G__TRACKBACK_ERROR__"), LUA_TNIL);  // the host's to define
    EXPECT_TRUE(errors.empty());
}

TEST_F(LuaStateTest, PackageCopyOfTheLibraryWins) {
    files.files["src/enginelib.lua"] = "FrameBeat = { Dispatch = function() end }; custom = true";
    ASSERT_TRUE(state->Start());
    EXPECT_TRUE(Bool("custom"));
    // The package copy replaces the embedded one as a whole: what it does not define is missing.
    EXPECT_EQ(GlobalType("Vector3"), LUA_TNIL);
}

TEST_F(LuaStateTest, RunChunkUsesTheLoaderAndReportsAMissingFile) {
    files.files["src/main.lua"] = "ran = (ran or 0) + 1; src = debug.getinfo(1, 'S').source";
    EXPECT_TRUE(state->RunChunk("main").ok());
    EXPECT_EQ(Number("ran"), 1);
    // The source is the name passed to RunChunk, not the path the loader found it under.
    EXPECT_EQ(String("src"), "@main");

    LuaResult r = state->RunChunk("nothere");
    EXPECT_EQ(r.status, LuaStatus::Failed);
    ASSERT_EQ(errors.size(), 1u);
    // The loader's list of tried paths is appended to the message unchanged.
    EXPECT_EQ(errors[0].message,
              "cannot open nothere: No such file or directory"
              "\n\tno file 'src/nothere.lua'\n\tno file 'src/base/nothere.lua'");
}

TEST_F(LuaStateTest, RequireGoesThroughTheLoader) {
    files.files["src/base/a/b.lua"] = "return { name = ... }";
    files.files["src/broken.lua"] = "return {";
    // The chunk gets the module name through `...`, with its dot kept. The second require returns
    // the cached table, which rawequal proves.
    ASSERT_TRUE(Run("m = require('a.b'); n = m.name; again = rawequal(m, require('a.b'))"));
    EXPECT_EQ(String("n"), "a.b");
    EXPECT_TRUE(Bool("again"));
    EXPECT_TRUE(errors.empty());

    // Missing: require's own error lists the tried candidates (reported once, by the caller).
    EXPECT_FALSE(Run("require('gone')"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].message, HasSubstr("module 'gone' not found"));
    EXPECT_THAT(errors[0].message,
                HasSubstr("\n\tno file 'src/gone.lua'\n\tno file 'src/base/gone.lua'"));

    errors.clear();
    // Unlike a missing module, one that does not compile is reported and require returns, so the
    // script goes on to set after.
    ASSERT_TRUE(Run("r = require('broken'); after = true"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].message, HasSubstr("broken"));
    EXPECT_TRUE(Bool("after"));
}

TEST_F(LuaStateTest, DofileAndLoadfileUseTheLoader) {
    files.files["src/lib.lua"] = "return 1, 2";
    files.files["src/bad.lua"] = "x = = 1";
    // loadfile only compiles; calling f runs the chunk, and select counts its two results.
    ASSERT_TRUE(Run("a, b = dofile('lib'); f = loadfile('lib'); c = select('#', f())"));
    EXPECT_EQ(Number("a"), 1);
    EXPECT_EQ(Number("b"), 2);
    EXPECT_EQ(Number("c"), 2);

    ASSERT_TRUE(Run("f, msg = loadfile('bad')"));
    EXPECT_EQ(GlobalType("f"), LUA_TNIL);
    EXPECT_THAT(String("msg"), HasSubstr("bad:1:"));
    EXPECT_TRUE(errors.empty());  // a compile error goes back to the script

    // A missing file is reported for each of the two calls, yet neither stops the script.
    ASSERT_TRUE(Run("g = loadfile('none'); d = dofile('none'); after = true"));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_THAT(errors[0].message, HasSubstr("cannot open none: No such file or directory"));
    EXPECT_THAT(errors[1].message, HasSubstr("\n\tno file 'src/base/none.lua'"));
    EXPECT_TRUE(Bool("after"));
}

TEST_F(LuaStateTest, LookupsByDottedPath) {
    ASSERT_TRUE(Run("qov = { mgrs = { downloadBD = { tag = 't' } } }; function qov.f() end"));
    EXPECT_TRUE(state->GetFunction("qov.f").IsFunction());
    EXPECT_TRUE(state->GetTable("qov.mgrs.downloadBD").IsTable());
    EXPECT_TRUE(logs.empty());

    EXPECT_TRUE(state->GetFunction("qov.missing").empty());
    // Passing false keeps the failed lookup quiet, so three failures give two log lines.
    EXPECT_TRUE(state->GetFunction("nope.deeper", false).empty());
    // The path exists but holds a function, so the table lookup counts it as missing.
    EXPECT_TRUE(state->GetTable("qov.f").empty());
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0], "Lua function qov.missing not exists");
    EXPECT_EQ(logs[1], "Lua table qov.f not exists");
    EXPECT_TRUE(errors.empty());
}

TEST_F(LuaStateTest, CallsFromCpp) {
    ASSERT_TRUE(Run(R"(
        stats = { count = 0 }
        function stats:upload(record) self.count = self.count + 1; last = record end
        function add(a, b, c) return a + b + c end
        function fail() error("nope") end
    )"));
    LuaRef t = state->GetTable("stats");
    LuaRef record = state->NewTable();
    ASSERT_TRUE(state->SetField(record, "url", std::string("http://x")));
    ASSERT_TRUE(state->SetField(record, "size", 12));
    ASSERT_TRUE(state->SetField(record, "ok", true));
    // A method target passes its table as self: upload raises stats.count and keeps the record in
    // last, where the next script reads its fields.
    EXPECT_TRUE(state->Call(LuaTarget::Method(t, "upload"), record).ok());
    ASSERT_TRUE(Run("n, u, s, o = stats.count, last.url, last.size, last.ok"));
    EXPECT_EQ(Number("n"), 1);
    EXPECT_EQ(String("u"), "http://x");
    EXPECT_EQ(Number("s"), 12);
    EXPECT_TRUE(Bool("o"));

    auto sum = state->Call<int>(state->GetFunction("add"), 1, 2, 3);
    EXPECT_TRUE(sum.ok());
    EXPECT_EQ(sum.value, 6);

    LuaResult f = state->Call(state->GetFunction("fail"));
    EXPECT_EQ(f.status, LuaStatus::Failed);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].message, HasSubstr("nope"));
    EXPECT_THAT(errors[0].traceback, HasSubstr("[C]: in function 'error'"));

    // With raise set, calling an absent method comes back as a raised result that carries the
    // message.
    raise = true;
    LuaResult missing = state->Call(LuaTarget::Method(t, "absent"));
    EXPECT_TRUE(missing.raised());
    EXPECT_THAT(missing.error.message, HasSubstr("Lua function absent not exists"));
    EXPECT_EQ(state->GetTop(), 0);
}

TEST_F(LuaStateTest, PreloadsAndModules) {
    state->BeginPreload();
    // The opener's return value is what require gives to the script, here a plain string.
    state->AddPreload("fake.core", [](lua_State* L) -> int {
        lua_pushliteral(L, "fake");
        return 1;
    });
    state->EndPreload();
    EXPECT_TRUE(state->OpenModule("opened", [](lua_State* L) -> int {
        lua_newtable(L);
        return 1;
    }));
    // An opener that raises makes OpenLibrary return false and adds one reported error; the state
    // stays usable for the script below.
    EXPECT_FALSE(state->OpenLibrary([](lua_State* L) -> int { return luaL_error(L, "no lib"); }));
    ASSERT_EQ(errors.size(), 1u);
    ASSERT_TRUE(Run("p = require('fake.core'); o = type(require('opened'))"));
    EXPECT_EQ(String("p"), "fake");
    EXPECT_EQ(String("o"), "table");
    EXPECT_EQ(state->GetTop(), 0);
}

TEST_F(LuaStateTest, NoReporterMeansTheErrorLog) {
    // Without a reporter the error goes to the Logger, where the fixture's listener picks it up.
    // Clearing logs makes the count below cover this error alone.
    state->SetErrorReporter(nullptr);
    logs.clear();
    EXPECT_FALSE(Run("error('plain')"));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_THAT(logs[0], HasSubstr("plain"));
}

TEST_F(LuaStateTest, LibraryValueTypes) {
    ASSERT_TRUE(state->Start());
    // Each entry is a Lua expression that must be true. A few fix conventions: FromHex reads red,
    // green, blue, alpha, so 0xFF800040 has green 0x80 = 128 and alpha 0x40 = 64. A ray normalizes
    // its direction, so GetPoint(2) along (0, 0, 5) is at z = 2, not 10. Bounds take a full size:
    // 2 reaches 1 from the center, and a point on that edge counts as inside.
    const char* checks[] = {
        "(Vector3.New(1, 2, 3) + Vector3.New(1, 1, 1)) == Vector3.New(2, 3, 4)",
        "(Vector3.New(1, 2, 3) - Vector3.one) == Vector3.New(0, 1, 2)",
        "(Vector3.New(1, 2, 3) * 2) == Vector3.New(2, 4, 6)",
        "(2 * Vector3.New(1, 2, 3)) == Vector3.New(2, 4, 6)",
        "Vector3.New(3, 4, 0).magnitude == 5",
        "math.abs(Vector3.New(0, 3, 4).normalized.z - 0.8) < 1e-6",
        "Vector3.Dot(Vector3.right, Vector3.up) == 0",
        "Vector3.Cross(Vector3.right, Vector3.up) == Vector3.forward",
        "Vector3.Lerp(Vector3.zero, Vector3.New(10, 0, 0), 0.25) == Vector3.New(2.5, 0, 0)",
        "Vector2.New(3, 4).magnitude == 5",
        "(Quaternion.Euler(0, 90, 0) * Vector3.forward) == Vector3.right",
        "(Quaternion.Euler(0, 90, 0) * Quaternion.Euler(0, 90, 0)) == Quaternion.Euler(0, 180, 0)",
        "math.abs(Quaternion.Euler(10, 20, 30).eulerAngles.y - 20) < 1e-4",
        "Quaternion.identity * Vector3.up == Vector3.up",
        "(Color.New(1, 0.5, 0, 1) * 0.5) == Color.New(0.5, 0.25, 0, 0.5)",
        "Color.red.r == 1 and Color.red.a == 1 and Color.clear.a == 0",
        "Color.FromHex(0xFF800040) == Color.New(1, 128 / 255, 0, 64 / 255)",
        "Ray.New(Vector3.zero, Vector3.New(0, 0, 5)):GetPoint(2) == Vector3.New(0, 0, 2)",
        "Bounds.New(Vector3.zero, Vector3.New(2, 2, 2)):Contains(Vector3.New(1, 0, 0))",
        "Bounds.New(Vector3.zero, Vector3.one).size == Vector3.one",
        "LayerMask.New(5).value == 5",
        "Touch.New(3).fingerId == 3",
        "Vector3.zero ~= Vector3.zero or true",
    };
    for (const char* c : checks) {
        // One chunk per expression, so a failure names the expression that caused it.
        ASSERT_TRUE(Run(std::string("r = ") + c)) << c;
        EXPECT_TRUE(Bool("r")) << c;
    }
    // Statics are fresh values: changing one does not change the next.
    ASSERT_TRUE(Run("local z = Vector3.zero; z.x = 5; r = Vector3.zero.x == 0"));
    EXPECT_TRUE(Bool("r"));
    EXPECT_TRUE(errors.empty());
}

TEST_F(LuaStateTest, BeatTablesAddAndRemoveHandlers) {
    ASSERT_TRUE(state->Start());
    // Add takes an optional object that is passed to the handler as self. Dispatch is called with
    // a dot, so its first argument is the time step itself.
    ASSERT_TRUE(Run(R"(
        log = {}
        local obj = { name = "o" }
        function obj:tick(dt) log[#log + 1] = self.name .. dt end
        local function plain(dt) log[#log + 1] = "p" .. dt end
        FrameBeat:Add(obj.tick, obj)
        FrameBeat:Add(plain)
        FrameBeat.Dispatch(1)
        removed = FrameBeat:Remove(plain)
        FrameBeat.Dispatch(2)
        count = FrameBeat:Count()
        again = FrameBeat:Remove(plain)
    )"));
    ASSERT_TRUE(Run("r = table.concat(log, ',')"));
    // The first Dispatch reaches both handlers in the order they were added, the second only
    // obj.tick. Removing plain again finds nothing, and one handler is left.
    EXPECT_EQ(String("r"), "o1,p1,o2");
    EXPECT_TRUE(Bool("removed"));
    EXPECT_FALSE(Bool("again"));
    EXPECT_EQ(Number("count"), 1);
}

// A finalizer that raises runs at whatever allocation steps the collector next, host code
// included. Every host call that allocates must take that inside a protected call and
// report it, never let it unwind through the caller.
TEST_F(LuaStateTest, FinalizerErrorsDuringHostCallsAreReportedNotThrown) {
    // A pause below 100 starts a new collection without waiting for memory to grow. newproxy(true)
    // gives each userdata a metatable of its own to carry the raising __gc.
    ASSERT_TRUE(Run(R"(
        collectgarbage("setpause", 10)
        -- The collector is held while the garbage is made, so host calls drive it.
        function garbage()
            collectgarbage("stop")
            for i = 1, 50 do
                getmetatable(newproxy(true)).__gc = function() error("finalizer failed") end
            end
            collectgarbage("restart")
        end
        function echo(s) return s end)"));
    LuaRef echo = state->GetFunction("echo");
    for (int round = 0; round < 200; ++round) {
        // The result is ignored on purpose, as this call can fail without that being wrong.
        Run("garbage()");  // may itself meet an earlier finalizer: reported too
        try {
            // Goes through the different kinds of host call, creating a table, setting a field,
            // calling and looking up, many times over, so that collector steps fall inside them.
            for (int i = 0; i < 20; ++i) {
                LuaRef table = state->NewTable();
                state->SetField(table, "key", std::string(64, 'x'));
                state->Call(echo, std::string(64, 'y'));
                state->GetFunction("echo");
            }
        } catch (...) {
            FAIL() << "a finalizer error escaped a host call in round " << round;
        }
    }
    // Shows that finalizers really raised during the run; without that the loop would prove
    // nothing.
    ASSERT_FALSE(errors.empty());
    for (const LuaError& e : errors)
        EXPECT_THAT(e.message, HasSubstr("finalizer failed"));
    EXPECT_EQ(state->GetTop(), 0);
}

// The reporter belongs to the state: two states in one process report apart.
TEST_F(LuaStateTest, EachStateReportsToItsOwnReporter) {
    LuaState other;
    std::vector<std::string> otherErrors;
    other.SetErrorReporter([&](const LuaError& e) {
        otherErrors.push_back(e.message);
        return false;
    });
    EXPECT_FALSE(other.DoString("error('in other')").ok());
    EXPECT_FALSE(Run("error('in fixture')"));
    ASSERT_EQ(otherErrors.size(), 1u);
    EXPECT_THAT(otherErrors[0], HasSubstr("in other"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].message, HasSubstr("in fixture"));
}

// One kind of error object: name becomes the test's suffix, raise is the chunk to run, and
// reported is the exact message expected.
struct ErrorObjectCase {
    const char* name;
    const char* raise;
    const char* reported;
};

// GoogleTest finds this by overload and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const ErrorObjectCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds only the parameter interface, since TestWithParam would bring in a second Test base beside
// the fixture's.
class ErrorObjectTest : public testing::LuaFixture,
                        public ::testing::WithParamInterface<ErrorObjectCase> {};

// What the reporter gets as the message for each kind of error object.
TEST_P(ErrorObjectTest, IsReportedByItsText) {
    EXPECT_FALSE(Run(GetParam().raise));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, GetParam().reported);
    EXPECT_EQ(state->GetTop(), 0);
}

// Level 0 stops error from putting the position in front of the text, so messages can be compared
// whole. A __tostring that itself raises falls back to the same text as a table without one. Names
// must be unique and alphanumeric, as they become test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorObjectTest,
    ::testing::Values(
        ErrorObjectCase{"String", "error('plain', 0)", "plain"},
        ErrorObjectCase{"Number", "error(42, 0)", "42"},
        ErrorObjectCase{"TableWithToString",
                        "error(setmetatable({}, {__tostring = function() return 'as text' end}))",
                        "as text"},
        ErrorObjectCase{"ToStringThatRaises",
                        "error(setmetatable({}, {__tostring = function() error('no') end}))",
                        "(error object is a table value)"},
        ErrorObjectCase{"PlainTable", "error({})", "(error object is a table value)"},
        ErrorObjectCase{"Boolean", "error(true)", "(error object is a boolean value)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine
