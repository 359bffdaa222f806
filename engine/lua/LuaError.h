#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace engine {

// A script error as handed to the reporter: the message and a debug.traceback style trace.
struct LuaError {
    std::string message;
    std::string traceback;
};

// Failed: the error was reported and swallowed. Raised: the reporter asked for the error to
// reach the caller (the error is in `error`). Missing: the function looked up by name does
// not exist; nothing ran and nothing was reported.
enum class LuaStatus { Ok, Failed, Raised, Missing };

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

// What a call returns: the outcome, and the converted first result unless R is void.
template <class R>
using LuaCallResult = std::conditional_t<std::is_void_v<R>, LuaResult, LuaValueResult<R>>;

// A chunk run by name: `loaded` tells whether it was found and compiled.
struct LuaChunkResult : LuaResult {
    bool loaded = false;
};

// A state's error hook; returns true when the error must be raised to the caller.
using LuaErrorReporter = std::function<bool(const LuaError&)>;

}  // namespace engine
