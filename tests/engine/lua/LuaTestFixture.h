/*
 * Gives a Lua test its own interpreter state and gathers script errors in `errors` for the test to
 * inspect. Derived fixtures run this SetUp first, since it makes `state` and `L`, and this
 * TearDown last, since it closes them. The readers fetch a global and pop it again, leaving the
 * stack level.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/lua/LuaState.h"

namespace engine::testing {

// A fresh state with every check on; errors land in `errors` instead of the log.
class LuaFixture : public ::testing::Test {
protected:
    void SetUp() override {
        LuaState::SetStackChecks(true);
        violations_ = LuaState::stackViolations();
        state = std::make_unique<LuaState>();
        state->SetErrorReporter([this](const LuaError& e) {
            errors.push_back(e);
            // Read afresh at every error, so a test can change `raise` between scripts.
            return raise;
        });
        L = state->L();
    }

    void TearDown() override {
        // Closing the state first lets violations made while it shuts down count too.
        state.reset();
        EXPECT_EQ(LuaState::stackViolations(), violations_) << "a bound call left the stack off";
    }

    bool Run(const std::string& code) { return state->DoString(code, "=test").ok(); }

    int GlobalType(const char* name) {
        lua_getglobal(L, name);
        int t = lua_type(L, -1);
        lua_pop(L, 1);
        return t;
    }
    double Number(const char* name) {
        lua_getglobal(L, name);
        double v = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return v;
    }
    std::string String(const char* name) {
        lua_getglobal(L, name);
        size_t n = 0;
        const char* s = lua_tolstring(L, -1, &n);
        // Copied before the pop, after which Lua may collect the string.
        std::string v = s ? std::string(s, n) : "<nil>";
        lua_pop(L, 1);
        return v;
    }
    bool Bool(const char* name) {
        lua_getglobal(L, name);
        bool v = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return v;
    }

    std::unique_ptr<LuaState> state;
    lua_State* L = nullptr;
    std::vector<LuaError> errors;
    bool raise = false;

private:
    uint64_t violations_ = 0;
};

}  // namespace engine::testing
