/*
 * Checks how a Lua function, alone or paired with a table, is held in C++ as a LuaCallback and
 * then called, compared and released. Scripts hand callbacks to a bound Source, and the tests
 * inspect that same object from C++, since the fixture and the `source` global share it. Script
 * failures show up in the errors list, or in the result of Invoke once raise is set. The later
 * tests use a callback after its state is disposed and count live references around a release.
 */
#include "engine/lua/LuaCallback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/lua/LuaBinder.h"
#include "tests/engine/lua/LuaTestFixture.h"

namespace engine {
namespace {

using ::testing::HasSubstr;
using Handler = LuaCallback<void(bool, std::string)>;

// Keeps handlers like an event source; removal relies on callback equality.
struct Source {
    std::vector<Handler> handlers;
    LuaCallback<int(int)> transform;
    void Add(Handler h) { handlers.push_back(std::move(h)); }
    // Erases every equal handler, so one that was added twice goes with a single Remove.
    void Remove(const Handler& h) { std::erase(handlers, h); }
    void Fire(bool b, const std::string& s) {
        // Loops over a copy, because a handler may add or remove handlers while it runs and would
        // invalidate the iterators. Such changes take effect at the next Fire.
        for (auto& h : std::vector<Handler>(handlers))
            h(b, s);
    }
    void SetTransform(LuaCallback<int(int)> t) { transform = std::move(t); }
    // Drops its callback while the script is still running.
    void DropInsideCall() { transform = {}; }
};

class LuaCallbackTest : public testing::LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        source = std::make_shared<Source>();
        LuaBinder b(*state);
        b.BeginClass<Source>("Source")
            .Method("Add", &Source::Add)
            .Method("Remove", &Source::Remove)
            .Method("Fire", &Source::Fire)
            .Method("SetTransform", &Source::SetTransform)
            .Method("DropInsideCall", &Source::DropInsideCall)
            .EndClass();
        // Comes after the binding: an object whose class is not registered cannot be pushed.
        ASSERT_TRUE(LuaStack<std::shared_ptr<Source>>::Push(L, source));
        lua_setglobal(L, "source");
    }
    std::shared_ptr<Source> source;
};

TEST_F(LuaCallbackTest, FunctionAndPairCallbacksAndTheirEquality) {
    ASSERT_TRUE(Run(R"(
        log = {}
        function f(b, s) log[#log + 1] = tostring(b) .. s end
        obj = { tag = "T" }
        function obj.m(self, b, s) log[#log + 1] = self.tag .. s end
        source:Add(f)
        source:Add({obj, obj.m})
        source:Fire(true, "1")
        source:Remove(f)
        source:Remove({obj, obj.m})
        source:Fire(false, "2")
        r = table.concat(log, ",")
    )"));
    // The first Fire logs "true1" from f and "T1" from obj.m, which got obj as self. The second
    // logs nothing: Remove matched the pair although the script built a new {obj, obj.m} table for
    // it.
    EXPECT_EQ(String("r"), "true1,T1");
    EXPECT_TRUE(source->handlers.empty());

    lua_getglobal(L, "f");
    // Two separate references to one function, so equality has to look at the function and not at
    // the reference.
    Handler a(state->MakeRef(-1));
    Handler b(state->MakeRef(-1));
    lua_pop(L, 1);
    lua_getglobal(L, "print");
    Handler c(state->MakeRef(-1));
    lua_pop(L, 1);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    // The same function with a table is a different callback from the function alone.
    EXPECT_FALSE(Handler(a.function(), state->GetTable("obj")) == a);
}

TEST_F(LuaCallbackTest, ResultsAndErrors) {
    ASSERT_TRUE(Run("source:SetTransform(function(x) return x * 3 end)"));
    EXPECT_EQ(source->transform(4), 12);
    ASSERT_TRUE(Run("source:SetTransform(function(x) error('bad ' .. x) end)"));
    EXPECT_EQ(source->transform(5), 0);  // reported, default value
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].message, HasSubstr("bad 5"));
    EXPECT_THAT(errors[0].traceback, HasSubstr("stack traceback:"));

    // From here the error comes back in the result, where before the call gave a default value.
    raise = true;
    auto r = source->transform.Invoke(6);
    EXPECT_TRUE(r.raised());
    EXPECT_THAT(r.error.message, HasSubstr("bad 6"));
    EXPECT_EQ(state->GetTop(), 0);
}

struct Unbound {};

// An argument that cannot cross fails the call before the script runs, with the stack as it
// was, also for a (table, function) pair and below values the caller left on the stack.
TEST_F(LuaCallbackTest, ArgumentThatCannotCrossLeavesTheStackAsItWas) {
    ASSERT_TRUE(Run("calls = 0; obj = {}; function f() calls = calls + 1 end"));
    LuaCallback<void(int, std::shared_ptr<Unbound>)> plain(state->GetFunction("f"));
    LuaCallback<void(int, std::shared_ptr<Unbound>)> pair(state->GetFunction("f"),
                                                          state->GetTable("obj"));
    lua_pushinteger(L, 99);  // the caller's own value must survive
    for (const auto* cb : {&plain, &pair}) {
        errors.clear();
        auto r = cb->Invoke(1, std::make_shared<Unbound>());
        EXPECT_EQ(r.status, LuaStatus::Failed);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_THAT(errors[0].message, HasSubstr("class not registered"));
        ASSERT_EQ(state->GetTop(), 1);
        EXPECT_EQ(lua_tointeger(L, 1), 99);
    }
    // A null pointer needs no registered class. This is the one call that reaches f, so calls ends
    // at 1.
    plain(2, nullptr);  // nil crosses
    EXPECT_EQ(state->GetTop(), 1);
    lua_settop(L, 0);
    EXPECT_EQ(Number("calls"), 1);
}

TEST_F(LuaCallbackTest, CallbackOutlivingItsStateDoesNothing) {
    ASSERT_TRUE(Run("source:SetTransform(function(x) return x + 1 end)"));
    LuaCallback<int(int)> kept = source->transform;
    EXPECT_TRUE(kept.IsAlive());
    state->Dispose();
    EXPECT_FALSE(kept.IsAlive());
    // With its state gone the call gives the default value, and Invoke says Failed without
    // reporting an error.
    EXPECT_EQ(kept(1), 0);
    EXPECT_EQ(kept.Invoke(1).status, LuaStatus::Failed);
    EXPECT_TRUE(errors.empty());
}

TEST_F(LuaCallbackTest, ReleasesDuringAScriptCallWaitForTheQueue) {
    // Counts are compared with this base, so references that already exist do not matter.
    size_t base = state->liveRefCount();
    ASSERT_TRUE(Run("source:SetTransform(function(x) return x end)"));
    EXPECT_EQ(state->liveRefCount(), base + 1);
    ASSERT_TRUE(Run("source:DropInsideCall()"));
    EXPECT_EQ(state->liveRefCount(), base + 1);  // queued: Lua was mid-call
    state->DrainReleaseQueue();
    EXPECT_EQ(state->liveRefCount(), base);

    // Outside a call the release is immediate, and a refresh has nothing left to drop.
    ASSERT_TRUE(Run("source:SetTransform(function(x) return x end)"));
    source->transform = {};
    EXPECT_EQ(state->liveRefCount(), base);
    EXPECT_EQ(state->RefreshDelegates(), 0u);
}

}  // namespace
}  // namespace engine
