// Bound calls beside the same calls written by hand on the raw Lua C API.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaCallback.h"
#include "engine/lua/LuaState.h"

namespace {

using engine::LuaBinder;
using engine::LuaState;

constexpr int kLoop = 1000;

struct Point {
    double x = 1.5;
    double Scale(double f) const { return x * f; }
    static double Add(double a, double b) { return a + b; }
};

// --- hand-written equivalents --------------------------------------------------------

int RawAdd(lua_State* L) {
    double a = luaL_checknumber(L, 1);
    double b = luaL_checknumber(L, 2);
    lua_pushnumber(L, a + b);
    return 1;
}

const char* kRawPoint = "RawPoint";

int RawScale(lua_State* L) {
    auto* p = static_cast<std::shared_ptr<Point>*>(luaL_checkudata(L, 1, kRawPoint));
    lua_pushnumber(L, (*p)->Scale(luaL_checknumber(L, 2)));
    return 1;
}

int RawIndex(lua_State* L) {
    auto* p = static_cast<std::shared_ptr<Point>*>(luaL_checkudata(L, 1, kRawPoint));
    const char* k = luaL_checkstring(L, 2);
    if (k[0] == 'x' && k[1] == 0) {
        lua_pushnumber(L, (*p)->x);
        return 1;
    }
    lua_getmetatable(L, 1);
    lua_getfield(L, -1, "methods");
    lua_pushvalue(L, 2);
    lua_rawget(L, -2);
    return 1;
}

int RawGc(lua_State* L) {
    static_cast<std::shared_ptr<Point>*>(lua_touserdata(L, 1))->~shared_ptr();
    return 0;
}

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
        lua_newtable(L);
        lua_pushcfunction(L, &RawAdd);
        lua_setfield(L, -2, "Add");
        lua_setglobal(L, "Raw");

        luaL_newmetatable(L, kRawPoint);
        lua_newtable(L);
        lua_pushcfunction(L, &RawScale);
        lua_setfield(L, -2, "Scale");
        lua_setfield(L, -2, "methods");
        lua_pushcfunction(L, &RawIndex);
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, &RawGc);
        lua_setfield(L, -2, "__gc");
        lua_pop(L, 1);
        void* mem = lua_newuserdata(L, sizeof(std::shared_ptr<Point>));
        new (mem) std::shared_ptr<Point>(std::make_shared<Point>());
        luaL_getmetatable(L, kRawPoint);
        lua_setmetatable(L, -2);
        lua_setglobal(L, "rawPoint");

        // The plain-method case: a raw userdata whose __index is the methods table itself.
        luaL_newmetatable(L, "RawPlain");
        lua_newtable(L);
        lua_pushcfunction(L, &RawScale2);
        lua_setfield(L, -2, "Scale");
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, &RawGc);
        lua_setfield(L, -2, "__gc");
        lua_pop(L, 1);
        mem = lua_newuserdata(L, sizeof(std::shared_ptr<Point>));
        new (mem) std::shared_ptr<Point>(std::make_shared<Point>());
        luaL_getmetatable(L, "RawPlain");
        lua_setmetatable(L, -2);
        lua_setglobal(L, "rawPlain");

        state.DoString(R"(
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
        state.DoString("jit.off()");
    }

    struct PlainPoint {
        double x = 1.5;
        double Scale(double f) const { return x * f; }
    };
    static int RawScale2(lua_State* L) {
        auto* p = static_cast<std::shared_ptr<Point>*>(luaL_checkudata(L, 1, "RawPlain"));
        lua_pushnumber(L, (*p)->Scale(luaL_checknumber(L, 2)));
        return 1;
    }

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
};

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
void BM_PropertyRead_Raw(benchmark::State& st) {
    Shared().RunLoop(st, "rawProperty");
}

void BM_CallbackThreeArgs_Bound(benchmark::State& st) {
    Fixture& f = Shared();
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
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushnumber(L, 1.0);
        lua_pushnumber(L, 2.0);
        lua_pushnumber(L, 3.0);
        if (lua_pcall(L, 3, 1, 0) == 0)
            s += lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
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
