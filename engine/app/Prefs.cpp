#include "engine/app/Prefs.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <variant>

#include <nlohmann/json.hpp>

#include "engine/app/Application.h"
#include "engine/app/AtomicFile.h"
#include "engine/app/Logger.h"
#include "engine/app/OrderedJsonParser.h"
#include "engine/app/Utf8.h"

namespace engine {

namespace {

using Json = nlohmann::ordered_json;
using Members = Json::object_t::Container;

// An entry of a shape this store does not hold (another writer's, a later version's): it
// reads as absent but goes back into the file as it came.
struct Foreign {
    Json entry;
};
using Value = std::variant<int, float, std::string, Foreign>;
using Values = std::map<std::string, Value, std::less<>>;

// Entries nest one level; a foreign one deeper than this is no preferences file.
constexpr int kMaxDepth = 256;

struct PrefsState {
    std::mutex mutex;
    Values values;
    std::string folder;  // where the last Load found its file
    int saves = 0;
    // Changes made, and how many of them the file holds: when equal, Save leaves the file
    // untouched.
    uint64_t changes = 0;
    uint64_t savedChanges = 0;
    // One save at a time, so an older snapshot never lands after a newer one.
    std::mutex saving;
    // An unreadable file that could not be moved aside yet; no save may replace it.
    std::string unreadable;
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

// The value an entry {"int": n} | {"float": x} | {"string": s} holds, or a foreign entry.
Value FromEntry(Json&& e) {
    if (e.is_object() && e.size() == 1) {
        const auto& [kind, v] = *e.get_ref<const Json::object_t&>().begin();
        if (kind == "int" && v.is_number_integer()) {
            // Unsigned numbers above INT64_MAX would wrap into range as int64.
            const int64_t n = v.is_number_unsigned() && v.get<uint64_t>() > INT32_MAX
                                  ? int64_t{INT32_MAX} + 1
                                  : v.get<int64_t>();
            if (n >= INT32_MIN && n <= INT32_MAX) {
                return static_cast<int>(n);
            }
        } else if (kind == "float") {
            float f = 0.0f;
            if (FloatFromJson(v, f)) {
                return f;
            }
        } else if (kind == "string" && v.is_string()) {
            return std::move(e.get_ref<Json::object_t&>().begin()->second.get_ref<std::string&>());
        }
    }
    return Foreign{std::move(e)};
}

Json ToEntry(const Value& value) {
    Json e = Json::object();
    auto& members = static_cast<Members&>(e.get_ref<Json::object_t&>());
    if (const int* i = std::get_if<int>(&value)) {
        members.emplace_back("int", *i);
    } else if (const float* f = std::get_if<float>(&value)) {
        members.emplace_back("float", FloatToJson(*f));
    } else if (const std::string* s = std::get_if<std::string>(&value)) {
        members.emplace_back("string", *s);
    } else {
        return std::get<Foreign>(value).entry;
    }
    return e;
}

// File: {"version": 1, "values": {key: entry, ...}} with the keys in order. Members go in
// by position: the library's ordered object would search its members on every insert.
std::string Serialize(const Values& values) {
    Json entries = Json::object();
    auto& members = static_cast<Members&>(entries.get_ref<Json::object_t&>());
    members.reserve(values.size());
    for (const auto& [key, value] : values) {
        members.emplace_back(key, ToEntry(value));
    }
    Json doc = Json::object();
    auto& top = static_cast<Members&>(doc.get_ref<Json::object_t&>());
    top.emplace_back("version", 1);
    top.emplace_back("values", std::move(entries));
    // Invalid UTF-8 (never valid text) is stored as U+FFFD rather than failing the save.
    return doc.dump(1, '\t', false, Json::error_handler_t::replace);
}

bool Parse(const std::string& text, Values& out, std::string& error) {
    // One invalid byte from another writer must not cost every stored value.
    OrderedJsonParser::Result parsed = OrderedJsonParser::Parse(Utf8::Sanitized(text), kMaxDepth);
    if (!parsed.value || !parsed.value->is_object()) {
        error = parsed.value ? "not a JSON object" : parsed.error;
        return false;
    }
    auto& doc = static_cast<Members&>(parsed.value->get_ref<Json::object_t&>());
    Json* values = nullptr;
    for (auto& [key, member] : doc) {
        if (key == "values") {
            values = &member;
        }
    }
    if (!values || !values->is_object()) {
        error = "no values object";
        return false;
    }
    // Our own files list the keys in order, so each goes in at the end in constant time.
    for (auto& [key, e] : static_cast<Members&>(values->get_ref<Json::object_t&>())) {
        out.insert_or_assign(out.end(), key, FromEntry(std::move(e)));
    }
    return true;
}

bool ReadWhole(const std::string& path, std::string& text, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "not a file";
        return false;
    }
    const uintmax_t size = std::filesystem::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    if (ec || !in) {
        error = "cannot open";
        return false;
    }
    text.resize(static_cast<size_t>(size));
    in.read(text.data(), static_cast<std::streamsize>(size));
    if (static_cast<uintmax_t>(in.gcount()) != size) {
        error = "read failed";
        return false;
    }
    return true;
}

// Keeps one copy of an unreadable file beside it, replacing an older one.
bool KeepAside(const std::string& path, std::string& keptAs, std::string& error) {
    keptAs = path + ".bad";
    return AtomicFile::Move(path, keptAs, &error);
}

// Bitwise, so that a NaN equals itself and 0 differs from -0 (both are stored as such).
bool SameValue(const Value& stored, const Value& value) {
    if (stored.index() != value.index()) {
        return false;
    }
    if (const float* f = std::get_if<float>(&stored)) {
        const float g = std::get<float>(value);
        return std::memcmp(f, &g, sizeof g) == 0;
    }
    if (const int* i = std::get_if<int>(&stored)) {
        return *i == std::get<int>(value);
    }
    if (const std::string* t = std::get_if<std::string>(&stored)) {
        return *t == std::get<std::string>(value);
    }
    return false;
}

void Store(std::string_view key, Value value) {
    PrefsState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.values.find(key);
    if (it == s.values.end()) {
        s.values.emplace(std::string(key), std::move(value));
    } else if (!SameValue(it->second, value)) {
        it->second = std::move(value);
    } else {
        return;
    }
    ++s.changes;
}

template <typename T>
T Fetch(std::string_view key, T fallback) {
    PrefsState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.values.find(key);
    if (it != s.values.end()) {
        if (const T* v = std::get_if<T>(&it->second)) {
            return *v;
        }
    }
    return fallback;
}

}  // namespace

bool Prefs::Load() {
    return Load(Application::persistentDataPath());
}

bool Prefs::Load(const std::string& folder) {
    PrefsState& s = State();
    Values loaded;
    bool readable = true;
    std::string unreadable;
    const std::string path = FileIn(folder);
    std::error_code ec;
    if (!path.empty() && std::filesystem::exists(path, ec)) {
        std::string error;
        try {
            std::string text;
            readable = ReadWhole(path, text, error) && Parse(text, loaded, error);
        } catch (const std::bad_alloc&) {
            // A stored value too big for this device must not stop every start.
            readable = false;
            error = "out of memory";
        }
        if (!readable) {
            loaded.clear();
            std::string keptAs;
            std::string moveError;
            if (KeepAside(path, keptAs, moveError)) {
                Logger::LogError("Prefs: cannot read " + path + ": " + error + "; kept as " +
                                 keptAs);
            } else {
                Logger::LogError("Prefs: cannot read " + path + ": " + error +
                                 "; cannot keep it aside: " + moveError);
                unreadable = path;
            }
        }
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    s.values = std::move(loaded);
    s.folder = folder;
    s.savedChanges = s.changes;
    s.unreadable = std::move(unreadable);
    return readable;
}

void Prefs::SetString(std::string_view key, std::string_view value) {
    Store(key, Value(std::string(value)));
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
    Store(key, Value(value));
}

int Prefs::GetInt(std::string_view key, int fallback) {
    return Fetch<int>(key, fallback);
}

void Prefs::SetFloat(std::string_view key, float value) {
    Store(key, Value(value));
}

float Prefs::GetFloat(std::string_view key, float fallback) {
    return Fetch<float>(key, fallback);
}

bool Prefs::HasKey(std::string_view key) {
    PrefsState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.values.find(key);
    return it != s.values.end() && !std::holds_alternative<Foreign>(it->second);
}

void Prefs::DeleteKey(std::string_view key) {
    PrefsState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (auto it = s.values.find(key); it != s.values.end()) {
        s.values.erase(it);
        ++s.changes;
    }
}

void Prefs::DeleteAll() {
    PrefsState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.values.empty()) {
        s.values.clear();
        ++s.changes;
    }
}

bool Prefs::Save() {
    PrefsState& s = State();
    std::lock_guard<std::mutex> saving(s.saving);
    std::string text;
    std::string path;
    std::string unreadable;
    uint64_t changes = 0;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.changes == s.savedChanges) {
            return true;  // the file already holds every value
        }
        path = FileIn(s.folder.empty() ? Application::persistentDataPath() : s.folder);
        text = Serialize(s.values);
        changes = s.changes;
        unreadable = s.unreadable;
    }
    if (path.empty()) {
        Logger::LogError("Prefs: no persistent data folder to save in");
        return false;
    }
    std::string error;
    if (!unreadable.empty()) {
        std::string keptAs;
        if (!KeepAside(unreadable, keptAs, error)) {
            Logger::LogError("Prefs: not saving over the unreadable " + unreadable +
                             ", which cannot be kept aside: " + error);
            return false;
        }
        std::lock_guard<std::mutex> lock(s.mutex);
        s.unreadable.clear();
    }
    if (!AtomicFile::Write(path, text, &error)) {
        Logger::LogError("Prefs: cannot save " + path + ": " + error);
        return false;
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    s.savedChanges = changes;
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
