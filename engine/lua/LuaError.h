#pragma once

#include <functional>
#include <string>
#include <utility>

namespace engine {

// A script error as handed to the reporter: the message and a debug.traceback style trace.
struct LuaError {
    std::string message;
    std::string traceback;
};

// Failed: the error was reported and swallowed. Raised: the reporter asked for the error to
// reach the caller (the error is in `error`).
enum class LuaStatus { Ok, Failed, Raised };

struct LuaResult {
    LuaStatus status = LuaStatus::Ok;
    LuaError error;

    bool ok() const { return status == LuaStatus::Ok; }
    bool raised() const { return status == LuaStatus::Raised; }
    explicit operator bool() const { return ok(); }
};

template <class T>
struct LuaValueResult : LuaResult {
    T value{};
};

// The framework's one error hook; returns true when the error must be raised to the caller.
using LuaErrorReporter = std::function<bool(const LuaError&)>;

}  // namespace engine
