#include "engine/native/NativeBridge.h"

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
    constexpr double hi = static_cast<double>(std::numeric_limits<I>::max());
    if (v <= lo) {
        return std::numeric_limits<I>::min();
    }
    if (v >= hi) {
        return std::numeric_limits<I>::max();
    }
    return static_cast<I>(v);
}

template <typename I>
I ToInteger(const NativeValue& v) {
    if (auto* b = std::get_if<bool>(&v)) {
        return *b ? 1 : 0;
    }
    if (auto* i = std::get_if<int32_t>(&v)) {
        return static_cast<I>(*i);
    }
    if (auto* l = std::get_if<int64_t>(&v)) {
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

double ToDouble(const NativeValue& v) {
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

std::string ToText(const NativeValue& v) {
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
    if (std::holds_alternative<float>(v) || std::holds_alternative<double>(v)) {
        return Json(ToDouble(v)).dump();
    }
    return "";
}

bool ToBool(const NativeValue& v) {
    if (auto* b = std::get_if<bool>(&v)) {
        return *b;
    }
    if (auto* s = std::get_if<std::string>(&v)) {
        return *s == "true" || *s == "1";
    }
    if (std::holds_alternative<std::monostate>(v)) {
        return false;
    }
    return ToDouble(v) != 0.0;
}

bool FromJson(const Json& j, NativeValue& out) {
    if (j.is_boolean()) {
        out = j.get<bool>();
    } else if (j.is_number_integer()) {
        int64_t n = j.is_number_unsigned()
                        ? static_cast<int64_t>(std::min<uint64_t>(
                              j.get<uint64_t>(), std::numeric_limits<int64_t>::max()))
                        : j.get<int64_t>();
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
    return ToText(v);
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

std::string NativeBridge::FormatCall(const std::string& method, const NativeArgs& args) {
    std::string line = method + "(";
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) {
            line += ", ";
        }
        line += ArgText(args[i]);
    }
    line += ")";
    return line;
}

NativeValue NativeBridge::Invoke(const std::string& method, const NativeArgs& args) {
    Handler handler;
    NativeValue answer;
    bool echo = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (recording_) {
            calls_.push_back({method, args});
        }
        echo = echo_;
        bool found = false;
        if (!args.empty()) {
            if (auto* first = std::get_if<std::string>(&args[0])) {
                auto k = keyedAnswers_.find(method);
                if (k != keyedAnswers_.end()) {
                    auto a = k->second.find(*first);
                    if (a != k->second.end()) {
                        answer = a->second;
                        found = true;
                    }
                }
            }
        }
        if (!found) {
            auto h = handlers_.find(method);
            if (h != handlers_.end()) {
                handler = h->second;
                found = true;
            }
        }
        if (!found) {
            auto a = answers_.find(method);
            if (a != answers_.end()) {
                answer = a->second;
            } else {
                answer = DesktopAnswer(method);
            }
        }
    }
    if (echo) {
        std::string line = "native: " + FormatCall(method, args) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    // Handlers run outside the lock so they may call the bridge themselves.
    if (handler) {
        return handler(args);
    }
    return answer;
}

void NativeBridge::Call(const std::string& method, const NativeArgs& args) {
    Invoke(method, args);
}

int32_t NativeBridge::CallInt(const std::string& method, const NativeArgs& args) {
    return ToInteger<int32_t>(Invoke(method, args));
}

int64_t NativeBridge::CallLong(const std::string& method, const NativeArgs& args) {
    return ToInteger<int64_t>(Invoke(method, args));
}

bool NativeBridge::CallBool(const std::string& method, const NativeArgs& args) {
    return ToBool(Invoke(method, args));
}

double NativeBridge::CallDouble(const std::string& method, const NativeArgs& args) {
    return ToDouble(Invoke(method, args));
}

std::string NativeBridge::CallString(const std::string& method, const NativeArgs& args) {
    return ToText(Invoke(method, args));
}

std::vector<uint8_t> NativeBridge::CallBytes(const std::string& method, const NativeArgs& args) {
    NativeValue v = Invoke(method, args);
    if (auto* s = std::get_if<std::string>(&v)) {
        return std::vector<uint8_t>(s->begin(), s->end());
    }
    return {};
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

void NativeBridge::SetHandler(const std::string& method, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (handler) {
        handlers_[method] = std::move(handler);
    } else {
        handlers_.erase(method);
    }
}

bool NativeBridge::LoadAnswersJson(const std::string& jsonText) {
    // The answers file may hold many thousands of methods: a reader linear in its members.
    OrderedJsonParser::Result parsed = OrderedJsonParser::Parse(jsonText, kMaxAnswerDepth);
    const Json root = parsed.value ? std::move(*parsed.value) : Json();
    if (!root.is_object()) {
        Logger::LogError("NativeBridge: native answers must be one JSON object");
        return false;
    }
    std::map<std::string, NativeValue> plain;
    std::map<std::string, std::map<std::string, NativeValue>> keyed;
    for (auto it = root.begin(); it != root.end(); ++it) {
        NativeValue v;
        if (it.value().is_object()) {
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
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [k, v] : plain) {
        answers_[k] = v;
    }
    for (auto& [m, table] : keyed) {
        for (auto& [k, v] : table) {
            keyedAnswers_[m][k] = v;
        }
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

void NativeBridge::ClearAnswers() {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.clear();
    keyedAnswers_.clear();
    handlers_.clear();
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
    std::shared_ptr<Receivers> receivers = table.lock();
    if (!receivers) {
        return;
    }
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

void NativeBridge::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.clear();
    keyedAnswers_.clear();
    handlers_.clear();
    {
        std::lock_guard<std::mutex> receiversLock(receivers_->mutex);
        receivers_->byName.clear();
    }
    calls_.clear();
    recording_ = false;
    echo_ = false;
}

}  // namespace engine
