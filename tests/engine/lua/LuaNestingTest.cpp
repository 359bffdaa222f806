#include <pthread.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaCallback.h"
#include "engine/lua/LuaState.h"

namespace engine {
namespace {

using ::testing::HasSubstr;

// Runs `body` on a thread with a stack of `bytes`: nesting that is not bounded overruns it.
void RunOnStack(size_t bytes, const std::function<void()>& body) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// A bound call that calls straight back into the script.
void Reenter(const LuaCallback<void()>& f) {
    f();
}

struct NestingCase {
    const char* name;
    const char* script;  // `depth` counts the levels reached
};

void PrintTo(const NestingCase& c, std::ostream* os) {
    *os << c.name;
}

class LuaNestingTest : public ::testing::TestWithParam<NestingCase> {};

// Each way a script can nest C calls ends in one reported stack-overflow error inside a
// 1 MiB stack, and the state goes on running.
TEST_P(LuaNestingTest, EndsInOneStackOverflowErrorWithinAOneMebibyteStack) {
    std::vector<LuaError> errors;
    double depth = 0;
    bool ranAfter = false;
    RunOnStack(1 << 20, [&] {
        LuaState state;
        state.SetErrorReporter([&](const LuaError& e) {
            errors.push_back(e);
            return false;
        });
        {
            LuaBinder b(state);
            b.BeginModule("Host").StaticMethod("Reenter", &Reenter).EndModule();
        }
        state.DoString("depth = 0");
        state.DoString(GetParam().script, "=nesting");
        depth = state.Call<double>(LuaTarget::Global("currentDepth")).value;
        ranAfter = state.DoString("after = 1 + 1").ok();
    });
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].message, HasSubstr("stack overflow"));
    EXPECT_GT(depth, 10);
    EXPECT_LE(depth, LuaState::kMaxCallDepth + 1);
    EXPECT_TRUE(ranAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, LuaNestingTest,
                         ::testing::Values(NestingCase{"PrintOfAValueWhoseToStringPrintsIt", R"(
            function currentDepth() return depth end
            local t = setmetatable({}, {__tostring = function(self)
                depth = depth + 1
                print(self)
                return "t"
            end})
            print(t))"},
                                           NestingCase{"ScriptCallsBackIntoItselfThroughCpp", R"(
            function currentDepth() return depth end
            local function f()
                depth = depth + 1
                Host.Reenter(f)
            end
            f())"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace engine
