#include "engine/app/Prefs.h"

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <variant>

#include <nlohmann/json.hpp>

#include "engine/app/Application.h"
#include "engine/app/AtomicFile.h"
#include "engine/app/Logger.h"
#include "engine/app/Utf8.h"

namespace engine {

namespace {

using Json = nlohmann::ordered_json;
using Value = std::variant<int, float, std::string>;

struct PrefsState {
    std::mutex mutex;
    std::map<std::string, Value, std::less<>> values;
    std::string folder;  // where the last Load found its file
    int saves = 0;
};

PrefsState& State() {
    static PrefsState s;
    return s;
}

std::string FileIn(const std::string& folder) {
    if (folder.empty()) {
        return {};
    }
    return (std::filesystem::path(folder) / Prefs::kFileName).string();
}

// Non-finite floats have no JSON number form; they travel as text.
Json FloatToJson(float f) {
    if (std::isnan(f)) {
        return "nan";
    }
    if (std::isinf(f)) {
        return f > 0 ? "inf" : "-inf";
    }
    return static_cast<double>(f);
}

bool FloatFromJson(const Json& j, float& out) {
    if (j.is_number()) {
        const double d = j.get<double>();
        // Beyond float range the conversion is undefined; such a number reads as infinity.
        if (std::isfinite(d) && std::fabs(d) > static_cast<double>(FLT_MAX)) {
            out = d > 0 ? INFINITY : -INFINITY;
        } else {
            out = static_cast<float>(d);
        }
        return true;
    }
    if (j.is_string()) {
        const std::string& s = j.get_ref<const std::string&>();
        if (s == "nan") {
            out = std::nanf("");
        } else if (s == "inf") {
            out = INFINITY;
        } else if (s == "-inf") {
            out = -INFINITY;
        } else {
            return false;
        }
        return true;
    }
    return false;
}

// File: {"version": 1, "values": {key: {"int": n} | {"float": x} | {"string": s}}}.
std::string Serialize(const std::map<std::string, Value, std::less<>>& values) {
    Json entries = Json::object();
    for (const auto& [key, value] : values) {
        Json e = Json::object();
        if (const int* i = std::get_if<int>(&value)) {
            e["int"] = *i;
        } else if (const float* f = std::get_if<float>(&value)) {
            e["float"] = FloatToJson(*f);
        } else {
            e["string"] = std::get<std::string>(value);
        }
        entries[key] = std::move(e);
    }
    Json doc = Json::object();
    doc["version"] = 1;
    doc["values"] = std::move(entries);
    // Invalid UTF-8 (never valid text) is stored as U+FFFD rather than failing the save.
    return doc.dump(1, '\t', false, Json::error_handler_t::replace);
}

bool Parse(const std::string& text, std::map<std::string, Value, std::less<>>& out,
           std::string& error) {
    // One invalid byte from another writer must not cost every stored value.
    Json doc = Json::parse(Utf8::Sanitized(text), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "not a JSON object";
        return false;
    }
    auto it = doc.find("values");
    if (it == doc.end() || !it->is_object()) {
        error = "no values object";
        return false;
    }
    for (auto& [key, e] : it->items()) {
        if (!e.is_object() || e.size() != 1) {
            continue;  // unknown entry shapes are skipped, the rest still loads
        }
        if (auto v = e.find("int"); v != e.end() && v->is_number_integer()) {
            // Unsigned numbers above INT64_MAX would wrap into range as int64.
            const int64_t n = v->is_number_unsigned() && v->get<uint64_t>() > INT32_MAX
                                  ? int64_t{INT32_MAX} + 1
                                  : v->get<int64_t>();
            if (n >= INT32_MIN && n <= INT32_MAX) {
                out[key] = static_cast<int>(n);
            }
        } else if (auto v = e.find("float"); v != e.end()) {
            float f = 0.0f;
            if (FloatFromJson(*v, f)) {
                out[key] = f;
            }
        } else if (auto v = e.find("string"); v != e.end() && v->is_string()) {
            out[key] = v->get<std::string>();
        }
    }
    return true;
}

}  // namespace

bool Prefs::Load() {
    return Load(Application::persistentDataPath());
}

bool Prefs::Load(const std::string& folder) {
    PrefsState& s = State();
    std::map<std::string, Value, std::less<>> loaded;
    bool ok = true;
    const std::string path = FileIn(folder);
    std::error_code ec;
    if (!path.empty() && std::filesystem::exists(path, ec)) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buf;
        buf << in.rdbuf();
        std::string error;
        if (!in.good() && !in.eof()) {
            error = "read failed";
        }
        if (!error.empty() || !Parse(buf.str(), loaded, error)) {
            Logger::LogError("Prefs: cannot read " + path + ": " + error);
            loaded.clear();
            ok = false;
        }
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    s.values = std::move(loaded);
    s.folder = folder;
    return ok;
}

void Prefs::SetString(std::string_view key, std::string_view value) {
    PrefsState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.values.insert_or_assign(std::string(key), Value(std::string(value)));
}

std::string Prefs::GetString(std::string_view key, std::string_view fallback) {
    PrefsState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.values.find(key);
    if (it != s.values.end()) {
        if (const auto* v = std::get_if<std::string>(&it->second)) {
            return *v;
        }
    }
    return std::string(fallback);
}

void Prefs::SetInt(std::string_view key, int value) {
    PrefsState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.values.insert_or_assign(std::string(key), Value(value));
}

int Prefs::GetInt(std::string_view key, int fallback) {
    PrefsState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.values.find(key);
    if (it != s.values.end()) {
        if (const auto* v = std::get_if<int>(&it->second)) {
            return *v;
        }
    }
    return fallback;
}

void Prefs::SetFloat(std::string_view key, float value) {
    PrefsState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.values.insert_or_assign(std::string(key), Value(value));
}

float Prefs::GetFloat(std::string_view key, float fallback) {
    PrefsState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.values.find(key);
    if (it != s.values.end()) {
        if (const auto* v = std::get_if<float>(&it->second)) {
            return *v;
        }
    }
    return fallback;
}

bool Prefs::HasKey(std::string_view key) {
    PrefsState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.values.find(key) != s.values.end();
}

void Prefs::DeleteKey(std::string_view key) {
    PrefsState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (auto it = s.values.find(key); it != s.values.end()) {
        s.values.erase(it);
    }
}

void Prefs::DeleteAll() {
    PrefsState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.values.clear();
}

bool Prefs::Save() {
    PrefsState& s = State();
    std::string text;
    std::string path;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        path = FileIn(s.folder.empty() ? Application::persistentDataPath() : s.folder);
        text = Serialize(s.values);
    }
    if (path.empty()) {
        Logger::LogError("Prefs: no persistent data folder to save in");
        return false;
    }
    std::string error;
    if (!AtomicFile::Write(path, text, &error)) {
        Logger::LogError("Prefs: cannot save " + path + ": " + error);
        return false;
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.saves;
    return true;
}

int Prefs::SaveCount() {
    PrefsState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.saves;
}

std::string Prefs::FilePath() {
    PrefsState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return FileIn(s.folder.empty() ? Application::persistentDataPath() : s.folder);
}

}  // namespace engine
