#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace engine {

// One argument or answer of a native call. Integers keep their width so a recorded call
// shows what the caller boxed.
using NativeValue =
    std::variant<std::monostate, bool, int32_t, int64_t, float, double, std::string>;
using NativeArgs = std::vector<NativeValue>;

struct NativeCall {
    std::string method;
    NativeArgs args;
};

// The outcome of one call: a failing method (one the activity lacks, or one a test told to
// fail) gives ok false and the reason.
struct NativeOutcome {
    bool ok = true;
    NativeValue value;
    std::string error;
};

// A message the native side sends after a call of some method, as an answer arrives later:
// `method` of the object named `object` gets `message`. With `firstArg` set, only calls whose
// first argument is that text (the generic entry points take an operation name first).
struct NativeReply {
    std::string object;
    std::string method;
    std::string message;
    std::optional<std::string> firstArg;
};

// Stand-in for the platform SDK behind the activity: named calls with typed arguments.
// Answers come from a table set by tests or by the host; an unknown method answers as a
// desktop build would (nothing, 0, "", false, or its fixed value: the maximum window size
// is 1920 x 1080). Thread-safe: one call is made off the main
// thread by the platform bridge.
class NativeBridge {
public:
    using Handler = std::function<NativeValue(const NativeArgs& args)>;
    using Receiver = std::function<void(const std::string& method, const std::string& message)>;

    // `echoPrefix` starts each console line ("native" for the activity's SDK).
    explicit NativeBridge(std::string echoPrefix = "native");

    static NativeBridge& Default();

    void Call(const std::string& method, const NativeArgs& args = {});
    int32_t CallInt(const std::string& method, const NativeArgs& args = {});
    int64_t CallLong(const std::string& method, const NativeArgs& args = {});
    bool CallBool(const std::string& method, const NativeArgs& args = {});
    double CallDouble(const std::string& method, const NativeArgs& args = {});
    std::string CallString(const std::string& method, const NativeArgs& args = {});
    std::vector<uint8_t> CallBytes(const std::string& method, const NativeArgs& args = {});
    // The Call* forms above log one error line for a failing method and give the default.
    // TryCall lets the caller fail its own operation instead.
    NativeOutcome TryCall(const std::string& method, const NativeArgs& args = {});

    // Answer conversions of the typed calls (numbers clamp, a numeric text parses).
    static int32_t ToInt32(const NativeValue& v);
    static int64_t ToInt64(const NativeValue& v);
    static bool ToBool(const NativeValue& v);
    static double ToDouble(const NativeValue& v);
    static std::string ToString(const NativeValue& v);
    static std::vector<uint8_t> ToBytes(const NativeValue& v);

    // Fixed answer for a method, or for a method whose first argument is `firstArg`
    // (the generic entry points take an operation name first). The keyed answer wins.
    void SetAnswer(const std::string& method, NativeValue answer);
    void SetAnswer(const std::string& method, const std::string& firstArg, NativeValue answer);
    void SetHandler(const std::string& method, Handler handler);
    // Every later call of `method` fails with `reason` (still recorded and echoed).
    void SetFailure(const std::string& method, std::string reason = "no such method");
    void ClearFailure(const std::string& method);
    // Each later successful call of `method` posts the reply (in the order added).
    void AddReply(const std::string& method, NativeReply reply);
    // A JSON object: {"getAppMaxHeight": 900, "getSdkResult": {"isGooglePlayGamesOnPC": "1"}}.
    // An object value sets keyed answers. Two reserved members: "@fail", an object of
    // method -> reason, and "@replies", an object of method -> array of
    // {"object", "method", "message" (text or JSON object), optional "firstArg"}.
    // False (and one error line) on anything else; nothing is applied then.
    bool LoadAnswersJson(const std::string& jsonText);
    bool LoadAnswersFile(const std::string& path);
    // Forgets answers, handlers, failures and replies.
    void ClearAnswers();

    // Recording keeps every call made while it is on.
    void SetRecording(bool on);
    std::vector<NativeCall> RecordedCalls() const;
    std::vector<std::string> RecordedMethods() const;
    void ClearRecordedCalls();

    // Console mode prints each call as "native: <method>(<args>)".
    void SetConsoleEcho(bool on);

    // Messages from the native side reach a named receiver on the main thread, through the
    // runtime's queue. SendMessage may be called from any thread; without a receiver of
    // that name the message is dropped with one warning.
    void SetReceiver(const std::string& objectName, Receiver receiver);
    void RemoveReceiver(const std::string& objectName);
    bool SendMessage(const std::string& objectName, const std::string& method,
                     const std::string& message);

    // Back to a fresh bridge: no answers, handlers, failures, replies, receivers or records;
    // echo off.
    void Reset();

    static std::string FormatCall(const std::string& method, const NativeArgs& args);
    // The same with the boxed types shown: int32 7, int64 7L, float 0.5f, double 0.5d.
    static std::string FormatTypedCall(const std::string& method, const NativeArgs& args);

private:
    NativeOutcome Invoke(const std::string& method, const NativeArgs& args);
    // Receivers live apart from the bridge so a queued message never outlives them.
    struct Receivers {
        std::mutex mutex;
        std::map<std::string, Receiver> byName;
    };
    static void Deliver(const std::weak_ptr<Receivers>& table, const std::string& objectName,
                        const std::string& method, const std::string& message);

    mutable std::mutex mutex_;
    std::map<std::string, NativeValue> answers_;
    std::map<std::string, std::map<std::string, NativeValue>> keyedAnswers_;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, std::string> failures_;
    std::map<std::string, std::vector<NativeReply>> replies_;
    std::string echoPrefix_;
    std::shared_ptr<Receivers> receivers_ = std::make_shared<Receivers>();
    std::vector<NativeCall> calls_;
    bool recording_ = false;
    bool echo_ = false;
};

}  // namespace engine
