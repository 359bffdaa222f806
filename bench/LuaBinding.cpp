// Bound calls beside the same calls written by hand on the raw Lua C API. The hand-written
// side makes the checks the binder makes: the argument count, each argument's exact type (a
// numeric string is refused) and `self` being a userdata of exactly its class (its size and
// a class tag inside it, as the binder tests its boxes); callbacks run under a traceback
// handler fetched from the registry for each call, as the binder's are.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaCallback.h"
#include "engine/lua/LuaState.h"

namespace {

using engine::LuaBinder;
using engine::LuaState;

// Calls made inside Lua for each benchmark iteration. Entering Lua happens once per 1000 calls, so
// its cost hardly shows in the time per item.
constexpr int kLoop = 1000;

// Bound with a property and a static function. The hand-written boxes hold a Point too, so both
// sides run the same C++ bodies.
struct Point {
    double x = 1.5;
    double Scale(double f) const { return x * f; }
    static double Add(double a, double b) { return a + b; }
};

// Bound without its property, so the binder sees a class that has methods only. The field stays so
// that Scale does the same work as Point's.
struct PlainPoint {
    double x = 1.5;
    double Scale(double f) const { return x * f; }
};

// --- hand-written equivalents --------------------------------------------------------

const char kPointTag = 0;

// What a raw userdata block holds. The tag is compared by address, so the char's value does not
// matter. The shared_ptr gives Box a destructor that has to run, which is RawGc's job.
struct Box {
    const char* tag = &kPointTag;
    std::shared_ptr<Point> point;
};

// luaL_error does not return. The int result only lets callers write it as a return statement.
int BadArguments(lua_State* L) {
    return luaL_error(L, "bad arguments");
}

// `self` at 1 when it is a Box.
Point* RawSelf(lua_State* L) {
    auto* box = static_cast<Box*>(lua_touserdata(L, 1));
    // The order matters: a non-userdata value gives null, and the size is compared before the tag
    // is read, so a smaller block is never read as a Box. A light userdata has length 0 and is
    // refused here as well.
    if (!box || lua_objlen(L, 1) != sizeof(Box) || box->tag != &kPointTag)
        return nullptr;
    return box->point.get();
}

int RawAdd(lua_State* L) {
    // lua_type is used because lua_isnumber would accept the string "2" as a number.
    if (lua_gettop(L) != 2 || lua_type(L, 1) != LUA_TNUMBER || lua_type(L, 2) != LUA_TNUMBER)
        return BadArguments(L);
    lua_pushnumber(L, Point::Add(lua_tonumber(L, 1), lua_tonumber(L, 2)));
    return 1;
}

int RawScale(lua_State* L) {
    Point* self = RawSelf(L);
    // p:Scale(i) arrives as two arguments, self at 1 and the factor at 2, hence the count of 2.
    if (!self || lua_gettop(L) != 2 || lua_type(L, 2) != LUA_TNUMBER)
        return BadArguments(L);
    lua_pushnumber(L, self->Scale(lua_tonumber(L, 2)));
    return 1;
}

// __index of the class with a property. Upvalue 1: the methods.
int RawIndex(lua_State* L) {
    // lua_rawget replaces the key on top with the value found, so it works on a copy and the key
    // stays at 2 for the property test. Methods are tried first: "Scale" returns at once, while
    // "x" misses and goes on.
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1))
        return 1;
    size_t n = 0;
    const char* k = lua_tolstring(L, 2, &n);
    // Comparing the length as well keeps out longer keys that begin with x.
    if (k && n == 1 && k[0] == 'x') {
        Point* self = RawSelf(L);
        if (!self)
            return BadArguments(L);
        lua_pushnumber(L, self->x);
        return 1;
    }
    // An unknown key returns the nil that lua_rawget left on top.
    return 1;
}

int RawGc(lua_State* L) {
    // Lua frees the block itself, so only the destructor runs here, which drops the box's share of
    // the Point.
    static_cast<Box*>(lua_touserdata(L, 1))->~Box();
    return 0;
}

int Traceback(lua_State* L) {
    // Level 1 starts the trace at the function that raised the error and leaves this handler out.
    luaL_traceback(L, L, lua_tostring(L, 1), 1);
    return 1;
}

// A metatable whose methods table holds Scale, with __index `index`; pushes it.
void RawClass(lua_State* L, bool withProperty) {
    lua_newtable(L);  // metatable
    // An absolute index, since the methods table is about to be pushed above the metatable and -1
    // will no longer mean it.
    const int mt = lua_gettop(L);
    lua_newtable(L);  // methods
    lua_pushcfunction(L, &RawScale);
    lua_setfield(L, -2, "Scale");
    if (withProperty)
        lua_pushcclosure(L, &RawIndex, 1);
    // Takes whichever value is on top: the methods table itself, which Lua searches without a C
    // call, or the RawIndex closure, which has popped that table into its upvalue. Either way only
    // the metatable is left once the fields are set.
    lua_setfield(L, mt, "__index");
    lua_pushcfunction(L, &RawGc);
    lua_setfield(L, mt, "__gc");
}

void RawObject(lua_State* L, bool withProperty, const char* global) {
    void* mem = lua_newuserdata(L, sizeof(Box));
    // The Box is built before the metatable is attached, so __gc cannot run on raw memory.
    new (mem) Box{&kPointTag, std::make_shared<Point>()};
    RawClass(L, withProperty);
    lua_setmetatable(L, -2);
    lua_setglobal(L, global);
}

// One Lua state holding the bound classes, their raw twins and the script loops that call them, so
// each pair is measured in the same surroundings.
class Fixture {
public:
    Fixture() {
        LuaBinder b(state);
        b.BeginClass<Point>("Point")
            .Constructor<>()
            .Method("Scale", &Point::Scale)
            .Property("x", &Point::x)
            .StaticMethod("Add", &Point::Add)
            .EndClass();
        b.BeginClass<PlainPoint>("PlainPoint")
            .Constructor<>()
            .Method("Scale", &PlainPoint::Scale)
            .EndClass();

        lua_State* L = state.L();
        // Raw.Add costs the script one global and one field lookup, the same as Point.Add.
        lua_newtable(L);
        lua_pushcfunction(L, &RawAdd);
        lua_setfield(L, -2, "Add");
        lua_setglobal(L, "Raw");
        // The two objects differ in __index: rawPlain has a table and rawPoint a function, to
        // match PlainPoint and Point on the bound side.
        RawObject(L, false, "rawPlain");
        RawObject(L, true, "rawPoint");
        lua_pushcfunction(L, &Traceback);
        // luaL_ref pops the handler and returns an integer key, by which the raw callback fetches
        // it again on each call.
        handlerRef = luaL_ref(L, LUA_REGISTRYINDEX);

        (void)state.DoString(R"(
            point = Point.New()
            plain = PlainPoint.New()
            function boundStatic(n) local s = 0 for i = 1, n do s = s + Point.Add(i, 2) end return s end
            function rawStatic(n) local s = 0 for i = 1, n do s = s + Raw.Add(i, 2) end return s end
            function boundMethod(n) local p, s = plain, 0 for i = 1, n do s = s + p:Scale(i) end return s end
            function rawMethod(n) local p, s = rawPlain, 0 for i = 1, n do s = s + p:Scale(i) end return s end
            function boundPropMethod(n) local p, s = point, 0 for i = 1, n do s = s + p:Scale(i) end return s end
            function rawPropMethod(n) local p, s = rawPoint, 0 for i = 1, n do s = s + p:Scale(i) end return s end
            function boundProperty(n) local p, s = point, 0 for i = 1, n do s = s + p.x end return s end
            function rawProperty(n) local p, s = rawPoint, 0 for i = 1, n do s = s + p.x end return s end
            function three(a, b, c) return a + b + c end
        )");
        // Compiled code is not what is measured: keep both sides interpreted alike.
        state.SetJitEnabled(false);
    }

    // Runs the global script function fn with n = kLoop. Its one result is popped each time, so
    // the stack does not grow. lua_call is unprotected: an error in the loop is not caught here.
    void RunLoop(benchmark::State& st, const char* fn) {
        lua_State* L = state.L();
        for (auto _ : st) {
            lua_getglobal(L, fn);
            lua_pushnumber(L, kLoop);
            lua_call(L, 1, 1);
            benchmark::DoNotOptimize(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
        st.SetItemsProcessed(st.iterations() * kLoop);
    }

    LuaState state;
    int handlerRef = LUA_NOREF;
};

// Built on the first call. The benchmarks call it before their timed loops, so the set-up is not
// measured.
Fixture& Shared() {
    static Fixture f;
    return f;
}

void BM_StaticCall_Bound(benchmark::State& st) {
    Shared().RunLoop(st, "boundStatic");
}
void BM_StaticCall_Raw(benchmark::State& st) {
    Shared().RunLoop(st, "rawStatic");
}
void BM_MethodCall_Bound(benchmark::State& st) {
    Shared().RunLoop(st, "boundMethod");
}
void BM_MethodCall_Raw(benchmark::State& st) {
    Shared().RunLoop(st, "rawMethod");
}
void BM_MethodOnClassWithProperties_Bound(benchmark::State& st) {
    Shared().RunLoop(st, "boundPropMethod");
}
void BM_MethodOnClassWithProperties_Raw(benchmark::State& st) {
    Shared().RunLoop(st, "rawPropMethod");
}
void BM_PropertyRead_Bound(benchmark::State& st) {
    Shared().RunLoop(st, "boundProperty");
}
// Each p.x goes through RawIndex, misses in the methods table and then reads 1.5, so one loop of
// 1000 sums to 1500.
void BM_PropertyRead_Raw(benchmark::State& st) {
    Shared().RunLoop(st, "rawProperty");
}

// A C++ call of a script function by reference.
void BM_CallbackThreeArgs_Bound(benchmark::State& st) {
    Fixture& f = Shared();
    // The function is looked up once, before timing, so only the call through the reference is
    // measured.
    engine::LuaCallback<double(double, double, double)> cb(f.state.GetFunction("three"));
    double s = 0;
    for (auto _ : st)
        s += cb(1.0, 2.0, 3.0);
    benchmark::DoNotOptimize(s);
}

void BM_CallbackThreeArgs_Raw(benchmark::State& st) {
    Fixture& f = Shared();
    lua_State* L = f.state.L();
    lua_getglobal(L, "three");
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    double s = 0;
    for (auto _ : st) {
        // With top = 0 the handler lands at 1, the function at 2 and the arguments at 3 to 5, so
        // top + 1 names the handler. After the call, the result or the error message lies above
        // the handler, and lua_settop drops both.
        const int top = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, f.handlerRef);
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushnumber(L, 1.0);
        lua_pushnumber(L, 2.0);
        lua_pushnumber(L, 3.0);
        if (lua_pcall(L, 3, 1, top + 1) == 0 && lua_type(L, -1) == LUA_TNUMBER)
            s += lua_tonumber(L, -1);
        lua_settop(L, top);
    }
    // The library may run this function several times to settle the iteration count, so each run
    // gives its registry slot back.
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    benchmark::DoNotOptimize(s);
}

}  // namespace

BENCHMARK(BM_StaticCall_Bound);
BENCHMARK(BM_StaticCall_Raw);
BENCHMARK(BM_MethodCall_Bound);
BENCHMARK(BM_MethodCall_Raw);
BENCHMARK(BM_MethodOnClassWithProperties_Bound);
BENCHMARK(BM_MethodOnClassWithProperties_Raw);
BENCHMARK(BM_PropertyRead_Bound);
BENCHMARK(BM_PropertyRead_Raw);
BENCHMARK(BM_CallbackThreeArgs_Bound);
BENCHMARK(BM_CallbackThreeArgs_Raw);
