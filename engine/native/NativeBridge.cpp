/*
 * Routes named calls to configured answers and carries messages back to named receivers. Each Call
 * variant and TryCall goes through Invoke, which picks a failure, a keyed answer, a handler, a
 * plain answer or a desktop default, in that order, and then posts the matching replies. The Call
 * variants log a failure and convert the value to the type asked for; TryCall hands the outcome
 * back as it is. Replies go through SendMessage to the main-thread queue, and Deliver looks up the
 * receiver there. One mutex guards answers, recording and echo; the receiver table has its own.
 */
#include "engine/native/NativeBridge.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/app/Logger.h"
#include "engine/app/OrderedJsonParser.h"
#include "engine/runtime/ResetRegistry.h"
#include "engine/runtime/Runtime.h"

namespace engine {

namespace {
// A new runtime starts from the defaults.
[[maybe_unused]] const bool kResetRegistered =
    ResetRegistry::Add([] { NativeBridge::Default().Reset(); });

using Json = nlohmann::ordered_json;

// Answers are one object of objects; anything much deeper is not an answers file.
constexpr int kMaxAnswerDepth = 64;

template <typename I>
I ClampToInt(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    // Guard the conversion: out-of-range doubles are undefined behaviour as integers.
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    // The 64-bit maximum, 2^63 - 1, has no exact double and rounds up to 2^63, which is itself out
    // of range. Comparing with >= therefore sends a double of 2^63 to the maximum instead of into
    // the cast. The minimum is a power of two and converts exactly.
    constexpr double hi = static_cast<double>(std::numeric_limits<I>::max());
    if (v <= lo) {
        return std::numeric_limits<I>::min();
    }
    if (v >= hi) {
        return std::numeric_limits<I>::max();
    }
    return static_cast<I>(v);
}

// Converts whatever alternative the value holds and does not throw. Numbers outside the target
// range stop at its nearest end, fractions are cut towards zero, so 2.9 gives 2 and -2.9 gives -2,
// and an empty value gives 0.
template <typename I>
I ToInteger(const NativeValue& v) {
    if (auto* b = std::get_if<bool>(&v)) {
        return *b ? 1 : 0;
    }
    if (auto* i = std::get_if<int32_t>(&v)) {
        return static_cast<I>(*i);
    }
    if (auto* l = std::get_if<int64_t>(&v)) {
        // Only a narrower target needs the range check: 3000000000 read as int32_t gives
        // 2147483647 rather than a wrapped negative number.
        if constexpr (sizeof(I) < sizeof(int64_t)) {
            if (*l < std::numeric_limits<I>::min()) {
                return std::numeric_limits<I>::min();
            }
            if (*l > std::numeric_limits<I>::max()) {
                return std::numeric_limits<I>::max();
            }
        }
        return static_cast<I>(*l);
    }
    if (auto* f = std::get_if<float>(&v)) {
        return ClampToInt<I>(*f);
    }
    if (auto* d = std::get_if<double>(&v)) {
        return ClampToInt<I>(*d);
    }
    if (auto* s = std::get_if<std::string>(&v)) {
        // The text is read as a 64-bit number and sent through the int64_t branch, so "3000000000"
        // is clamped for int32_t just as the number would be. stoll stops at the first character
        // that does not belong, so "12px" gives 12 and "3.9" gives 3. Text with no leading number,
        // or one too large for long long, throws and ends as 0.
        try {
            size_t used = 0;
            long long n = std::stoll(*s, &used);
            return ToInteger<I>(NativeValue(static_cast<int64_t>(n)));
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

// Text is parsed here rather than through ToInteger so that "2.5" keeps its fraction. What is left
// after the three branches, a bool, an integer or an empty value, goes through the 64-bit
// conversion, so true gives 1.0 and empty gives 0.0.
double AsDouble(const NativeValue& v) {
    if (auto* f = std::get_if<float>(&v)) {
        return *f;
    }
    if (auto* d = std::get_if<double>(&v)) {
        return *d;
    }
    if (auto* s = std::get_if<std::string>(&v)) {
        try {
            return std::stod(*s);
        } catch (...) {
            return 0.0;
        }
    }
    return static_cast<double>(ToInteger<int64_t>(v));
}

std::string AsText(const NativeValue& v) {
    if (auto* s = std::get_if<std::string>(&v)) {
        return *s;
    }
    if (auto* b = std::get_if<bool>(&v)) {
        return *b ? "true" : "false";
    }
    if (auto* i = std::get_if<int32_t>(&v)) {
        return std::to_string(*i);
    }
    if (auto* l = std::get_if<int64_t>(&v)) {
        return std::to_string(*l);
    }
    // JSON number text keeps a fraction mark, so 2.0 reads "2.0", and infinities and NaN read
    // "null". A float is widened first and shows its exact double: 0.1f comes out as
    // 0.10000000149011612. TypedArgText formats floats differently.
    if (std::holds_alternative<float>(v) || std::holds_alternative<double>(v)) {
        return Json(AsDouble(v)).dump();
    }
    return "";
}

// Text is true only when it is exactly "true" or "1", so "TRUE" and "2" are false, although the
// number 2 is true. Numbers count as true when they are not zero.
bool AsBool(const NativeValue& v) {
    if (auto* b = std::get_if<bool>(&v)) {
        return *b;
    }
    if (auto* s = std::get_if<std::string>(&v)) {
        return *s == "true" || *s == "1";
    }
    if (std::holds_alternative<std::monostate>(v)) {
        return false;
    }
    return AsDouble(v) != 0.0;
}

// Stores a JSON scalar in the alternative that fits it and returns false for arrays and objects,
// leaving out untouched.
bool FromJson(const Json& j, NativeValue& out) {
    if (j.is_boolean()) {
        out = j.get<bool>();
    } else if (j.is_number_integer()) {
        // Unsigned values above the signed 64-bit maximum are capped there before the cast, which
        // would otherwise turn them negative.
        int64_t n = j.is_number_unsigned()
                        ? static_cast<int64_t>(std::min<uint64_t>(
                              j.get<uint64_t>(), std::numeric_limits<int64_t>::max()))
                        : j.get<int64_t>();
        // The width follows the size of the number: 5 becomes an int32_t and 3000000000 an
        // int64_t. The conversions accept both, but code that inspects the alternative directly,
        // such as TypedArgText, sees the difference.
        if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max()) {
            out = static_cast<int32_t>(n);
        } else {
            out = n;
        }
    } else if (j.is_number_float()) {
        out = j.get<double>();
    } else if (j.is_string()) {
        out = j.get<std::string>();
    } else if (j.is_null()) {
        out = std::monostate{};
    } else {
        return false;
    }
    return true;
}

std::string ArgText(const NativeValue& v) {
    if (auto* s = std::get_if<std::string>(&v)) {
        // Escaped so an answer or argument cannot forge extra console lines.
        return Json(*s).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    if (std::holds_alternative<std::monostate>(v)) {
        return "null";
    }
    return AsText(v);
}

// Marks the numeric types that ArgText prints alike: an int64_t 5 becomes "5L", a float 0.5 "0.5f"
// and a double 2.0 "2d". An int32_t has no suffix. The 64-byte buffer exceeds the longest text
// to_chars gives for a float or double without a precision, so its error code is not looked at.
std::string TypedArgText(const NativeValue& v) {
    char buf[64];
    if (auto* l = std::get_if<int64_t>(&v)) {
        return std::to_string(*l) + "L";
    }
    if (auto* f = std::get_if<float>(&v)) {
        // Shortest text that reads back as the same float.
        auto r = std::to_chars(buf, buf + sizeof buf, *f);
        return std::string(buf, r.ptr) + "f";
    }
    if (auto* d = std::get_if<double>(&v)) {
        auto r = std::to_chars(buf, buf + sizeof buf, *d);
        return std::string(buf, r.ptr) + "d";
    }
    return ArgText(v);
}

// Shared by both formats, which differ only in the function given for one argument: a method open
// with the text a and an int64_t 3 gives open("a", 3) or open("a", 3L).
std::string CallText(const std::string& method, const NativeArgs& args,
                     std::string (*arg)(const NativeValue&)) {
    std::string line = method + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) {
            line += ", ";
        }
        line += arg(args[i]);
    }
    line += ")";
    return line;
}

// Returns false at the first malformed entry, by which time out may already hold earlier ones.
// LoadAnswersJson passes a local map and drops it on failure, so a new caller should not merge the
// result before checking it.
bool ReadReplies(const Json& table, std::map<std::string, std::vector<NativeReply>>& out) {
    if (!table.is_object()) {
        return false;
    }
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (!it.value().is_array()) {
            return false;
        }
        for (const Json& r : it.value()) {
            // The contains tests have to come first: operator[] on a const Json has no defined
            // result for a missing key.
            if (!r.is_object() || !r.contains("object") || !r["object"].is_string() ||
                !r.contains("method") || !r["method"].is_string() || !r.contains("message")) {
                return false;
            }
            NativeReply reply;
            reply.object = r["object"].get<std::string>();
            reply.method = r["method"].get<std::string>();
            const Json& m = r["message"];
            if (m.is_string()) {
                reply.message = m.get<std::string>();
            } else if (m.is_object()) {
                reply.message = m.dump(-1, ' ', false, Json::error_handler_t::replace);
            } else {
                return false;
            }
            // Without firstArg the reply stays unconditional and follows each successful call of
            // its method.
            if (r.contains("firstArg")) {
                if (!r["firstArg"].is_string()) {
                    return false;
                }
                reply.firstArg = r["firstArg"].get<std::string>();
            }
            out[it.key()].push_back(std::move(reply));
        }
    }
    return true;
}

bool ReadFailures(const Json& table, std::map<std::string, std::string>& out) {
    if (!table.is_object()) {
        return false;
    }
    for (auto it = table.begin(); it != table.end(); ++it) {
        if (!it.value().is_string()) {
            return false;
        }
        out[it.key()] = it.value().get<std::string>();
    }
    return true;
}

// What a desktop build answers where it has a fixed value rather than nothing.
NativeValue DesktopAnswer(const std::string& method) {
    if (method == "getAppMaxWidth") {
        return int32_t{1920};
    }
    if (method == "getAppMaxHeight") {
        return int32_t{1080};
    }
    return {};
}

}  // namespace

NativeBridge& NativeBridge::Default() {
    static NativeBridge bridge;
    return bridge;
}

NativeBridge::NativeBridge(std::string echoPrefix) : echoPrefix_(std::move(echoPrefix)) {}

std::string NativeBridge::FormatCall(const std::string& method, const NativeArgs& args) {
    return CallText(method, args, &ArgText);
}

std::string NativeBridge::FormatTypedCall(const std::string& method, const NativeArgs& args) {
    return CallText(method, args, &TypedArgText);
}

int32_t NativeBridge::ToInt32(const NativeValue& v) {
    return ToInteger<int32_t>(v);
}

int64_t NativeBridge::ToInt64(const NativeValue& v) {
    return ToInteger<int64_t>(v);
}

bool NativeBridge::ToBool(const NativeValue& v) {
    return AsBool(v);
}

double NativeBridge::ToDouble(const NativeValue& v) {
    return AsDouble(v);
}

std::string NativeBridge::ToString(const NativeValue& v) {
    return AsText(v);
}

// Copies the text byte for byte with no decoding; numbers, bools and empty values give an empty
// vector.
std::vector<uint8_t> NativeBridge::ToBytes(const NativeValue& v) {
    if (auto* s = std::get_if<std::string>(&v)) {
        return std::vector<uint8_t>(s->begin(), s->end());
    }
    return {};
}

// Decides everything under mutex_, copying what it needs into locals, then releases the lock to
// print, run the handler and post replies. Recording and echo come before the failure check, so a
// failing call is recorded and printed too.
NativeOutcome NativeBridge::Invoke(const std::string& method, const NativeArgs& args) {
    Handler handler;
    NativeOutcome out;
    std::vector<NativeReply> replies;
    bool echo = false;
    std::string prefix;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (recording_) {
            calls_.push_back({method, args});
        }
        echo = echo_;
        if (echo) {
            prefix = echoPrefix_;
        }
        // Stays null when there are no arguments or the first is not text; such calls skip keyed
        // answers and replies that name a firstArg.
        const std::string* first = args.empty() ? nullptr : std::get_if<std::string>(&args[0]);
        // A failure beats every configured answer and also suppresses the replies and the handler.
        if (auto f = failures_.find(method); f != failures_.end()) {
            out.ok = false;
            out.error = f->second;
        } else {
            // Replies are gathered whichever source later supplies the value, and in the order
            // they were added.
            if (auto r = replies_.find(method); r != replies_.end()) {
                for (const NativeReply& reply : r->second) {
                    if (!reply.firstArg || (first && *first == *reply.firstArg)) {
                        replies.push_back(reply);
                    }
                }
            }
            bool found = false;
            // A keyed answer is the most specific and wins even over a handler. A first argument
            // with no entry falls through to the less specific sources below.
            if (first) {
                auto k = keyedAnswers_.find(method);
                if (k != keyedAnswers_.end()) {
                    auto a = k->second.find(*first);
                    if (a != k->second.end()) {
                        out.value = a->second;
                        found = true;
                    }
                }
            }
            // found is set as well as handler, so that a plain answer for the same method is not
            // looked up.
            if (!found) {
                auto h = handlers_.find(method);
                if (h != handlers_.end()) {
                    handler = h->second;
                    found = true;
                }
            }
            if (!found) {
                auto a = answers_.find(method);
                // A configured plain answer replaces the desktop value, even when that answer is
                // empty.
                out.value = a != answers_.end() ? a->second : DesktopAnswer(method);
            }
        }
    }
    if (echo) {
        std::string line = prefix + ": " + FormatCall(method, args) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    // Handlers run outside the lock so they may call the bridge themselves.
    if (handler) {
        out.value = handler(args);
    }
    // Posted after the handler has returned, so messages the handler itself sends are queued ahead
    // of these. The result of SendMessage is not passed on: with no runtime the call still
    // succeeds and a warning is logged.
    for (const NativeReply& reply : replies) {
        SendMessage(reply.object, reply.method, reply.message);
    }
    return out;
}

// Leaves a failure in the outcome for the caller to examine, without the error line the Call
// variants write.
NativeOutcome NativeBridge::TryCall(const std::string& method, const NativeArgs& args) {
    return Invoke(method, args);
}

namespace {

// Returns a reference into out, so the outcome must outlive its use. The callers below pass the
// temporary from Invoke and convert the value within the same full expression, which keeps it
// alive; storing the reference for a later statement would leave it dangling. After a failure the
// untouched default value is what gets converted.
const NativeValue& ValueOrLog(const NativeOutcome& out, const std::string& method) {
    if (!out.ok) {
        Logger::LogError("NativeBridge: " + method + " failed: " + out.error);
    }
    return out.value;
}

}  // namespace

void NativeBridge::Call(const std::string& method, const NativeArgs& args) {
    ValueOrLog(Invoke(method, args), method);
}

int32_t NativeBridge::CallInt(const std::string& method, const NativeArgs& args) {
    return ToInt32(ValueOrLog(Invoke(method, args), method));
}

int64_t NativeBridge::CallLong(const std::string& method, const NativeArgs& args) {
    return ToInt64(ValueOrLog(Invoke(method, args), method));
}

bool NativeBridge::CallBool(const std::string& method, const NativeArgs& args) {
    return ToBool(ValueOrLog(Invoke(method, args), method));
}

double NativeBridge::CallDouble(const std::string& method, const NativeArgs& args) {
    return ToDouble(ValueOrLog(Invoke(method, args), method));
}

std::string NativeBridge::CallString(const std::string& method, const NativeArgs& args) {
    return ToString(ValueOrLog(Invoke(method, args), method));
}

std::vector<uint8_t> NativeBridge::CallBytes(const std::string& method, const NativeArgs& args) {
    return ToBytes(ValueOrLog(Invoke(method, args), method));
}

void NativeBridge::SetAnswer(const std::string& method, NativeValue answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[method] = std::move(answer);
}

void NativeBridge::SetAnswer(const std::string& method, const std::string& firstArg,
                             NativeValue answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    keyedAnswers_[method][firstArg] = std::move(answer);
}

// An empty handler removes the entry instead of being stored, so the map holds only callable ones
// and later calls fall back to the plain answer.
void NativeBridge::SetHandler(const std::string& method, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handler) {
        handlers_[method] = std::move(handler);
    } else {
        handlers_.erase(method);
    }
}

// Setting a failure does not discard the method's answers; they apply again after ClearFailure.
void NativeBridge::SetFailure(const std::string& method, std::string reason) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_[method] = std::move(reason);
}

void NativeBridge::ClearFailure(const std::string& method) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_.erase(method);
}

void NativeBridge::AddReply(const std::string& method, NativeReply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[method].push_back(std::move(reply));
}

// Reads the whole text into local maps first and merges them only when every entry has been
// accepted, so a rejected text changes nothing. "@fail" and "@replies" are reserved names; for
// other members an object holds answers keyed by first argument and a scalar is the plain answer.
bool NativeBridge::LoadAnswersJson(const std::string& jsonText) {
    // The answers file may hold many thousands of methods: a reader linear in its members.
    OrderedJsonParser::Result parsed = OrderedJsonParser::Parse(jsonText, kMaxAnswerDepth);
    // A parse that gives no value becomes a null Json, which the object check below rejects with
    // the same error as a wrong root.
    const Json root = parsed.value ? std::move(*parsed.value) : Json();
    if (!root.is_object()) {
        Logger::LogError("NativeBridge: native answers must be one JSON object");
        return false;
    }
    std::map<std::string, NativeValue> plain;
    std::map<std::string, std::map<std::string, NativeValue>> keyed;
    std::map<std::string, std::string> failures;
    std::map<std::string, std::vector<NativeReply>> replies;
    for (auto it = root.begin(); it != root.end(); ++it) {
        NativeValue v;
        if (it.key() == "@fail") {
            if (!ReadFailures(it.value(), failures)) {
                Logger::LogError("NativeBridge: \"@fail\" must map method names to reasons");
                return false;
            }
        } else if (it.key() == "@replies") {
            if (!ReadReplies(it.value(), replies)) {
                Logger::LogError(
                    "NativeBridge: \"@replies\" must map method names to arrays of "
                    "{\"object\", \"method\", \"message\"}");
                return false;
            }
        } else if (it.value().is_object()) {
            for (auto k = it.value().begin(); k != it.value().end(); ++k) {
                if (!FromJson(k.value(), v)) {
                    Logger::LogError("NativeBridge: unsupported answer for " + it.key() + "/" +
                                     k.key());
                    return false;
                }
                keyed[it.key()][k.key()] = v;
            }
        } else if (FromJson(it.value(), v)) {
            plain[it.key()] = v;
        } else {
            Logger::LogError("NativeBridge: unsupported answer for " + it.key());
            return false;
        }
    }
    // Taken only now, so parsing a large text does not hold up calls on other threads, and those
    // calls see either none of the new answers or all of them.
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [k, v] : plain) {
        answers_[k] = v;
    }
    for (auto& [m, table] : keyed) {
        for (auto& [k, v] : table) {
            keyedAnswers_[m][k] = v;
        }
    }
    for (auto& [m, reason] : failures) {
        failures_[m] = reason;
    }
    // Answers and failures overwrite entries of the same name, but replies are appended: loading
    // the same text twice sends each of its replies twice.
    for (auto& [m, list] : replies) {
        auto& to = replies_[m];
        to.insert(to.end(), list.begin(), list.end());
    }
    return true;
}

bool NativeBridge::LoadAnswersFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Logger::LogError("NativeBridge: cannot read native answers file " + path);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        Logger::LogError("NativeBridge: cannot read native answers file " + path);
        return false;
    }
    return LoadAnswersJson(text.str());
}

// Takes away what was configured but keeps recorded calls, receivers and the recording and echo
// switches; Reset clears those as well.
void NativeBridge::ClearAnswers() {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.clear();
    keyedAnswers_.clear();
    handlers_.clear();
    failures_.clear();
    replies_.clear();
}

void NativeBridge::SetRecording(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    recording_ = on;
}

std::vector<NativeCall> NativeBridge::RecordedCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<std::string> NativeBridge::RecordedMethods() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> names;
    names.reserve(calls_.size());
    for (const auto& c : calls_) {
        names.push_back(c.method);
    }
    return names;
}

void NativeBridge::ClearRecordedCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
}

void NativeBridge::SetConsoleEcho(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    echo_ = on;
}

// Uses the receiver table's own mutex, not mutex_. An empty receiver removes the entry, the same
// as RemoveReceiver.
void NativeBridge::SetReceiver(const std::string& objectName, Receiver receiver) {
    std::lock_guard<std::mutex> lock(receivers_->mutex);
    if (receiver) {
        receivers_->byName[objectName] = std::move(receiver);
    } else {
        receivers_->byName.erase(objectName);
    }
}

void NativeBridge::RemoveReceiver(const std::string& objectName) {
    std::lock_guard<std::mutex> lock(receivers_->mutex);
    receivers_->byName.erase(objectName);
}

bool NativeBridge::SendMessage(const std::string& objectName, const std::string& method,
                               const std::string& message) {
    // The queued task holds only a weak reference, so a message still waiting does not keep the
    // table alive after its bridge is gone. The receiver is looked up at delivery: one registered
    // after this call but before the queue runs still gets the message. True therefore means
    // queued, not received.
    std::weak_ptr<Receivers> table = receivers_;
    bool posted = Runtime::PostToMain(
        [table, objectName, method, message] { Deliver(table, objectName, method, message); });
    if (!posted) {
        Logger::LogWarning("NativeBridge: no runtime for message to " + objectName);
    }
    return posted;
}

void NativeBridge::Deliver(const std::weak_ptr<Receivers>& table, const std::string& objectName,
                           const std::string& method, const std::string& message) {
    // The shared reference keeps the table and its mutex alive through the lookup, even if the
    // bridge is destroyed meanwhile. When the bridge is already gone the message is dropped
    // without a log line.
    std::shared_ptr<Receivers> receivers = table.lock();
    if (!receivers) {
        return;
    }
    // Copied out so it can be called after the lock is released; a receiver may then replace or
    // remove receivers, itself included, without deadlocking.
    Receiver receiver;
    {
        std::lock_guard<std::mutex> lock(receivers->mutex);
        auto it = receivers->byName.find(objectName);
        if (it != receivers->byName.end()) {
            receiver = it->second;
        }
    }
    if (!receiver) {
        Logger::LogWarning("NativeBridge: no receiver " + objectName + " for " + method);
        return;
    }
    receiver(method, message);
}

// Repeats the clearing of ClearAnswers because calling it here would lock the non-recursive mutex_
// a second time. The echo prefix is kept.
void NativeBridge::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.clear();
    keyedAnswers_.clear();
    handlers_.clear();
    failures_.clear();
    replies_.clear();
    {
        // The one place that holds both mutexes, mutex_ first. Code that needs both must keep this
        // order or risk a deadlock.
        std::lock_guard<std::mutex> receiversLock(receivers_->mutex);
        receivers_->byName.clear();
    }
    calls_.clear();
    recording_ = false;
    echo_ = false;
}

}  // namespace engine
