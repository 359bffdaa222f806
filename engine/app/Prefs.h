#pragma once

#include <string>
#include <string_view>

namespace engine {

// Stored preferences: string, int and float values by key, each keeping its type. Loaded from
// "prefs.json" in the persistent data folder; written only by Save, with an atomic replace,
// and only when a value changed since the last Load or Save. Reading a key as another type
// than it was stored gives the default. Entries of other shapes in the file read as absent
// and are written back as they were.
class Prefs {
public:
    static constexpr const char* kFileName = "prefs.json";

    // Replaces the values in memory with the file's in Application::persistentDataPath()
    // (or `folder`). A missing file gives no values. An unreadable one (not an object of
    // values, or too big to read into memory) gives no values, is kept as "prefs.json.bad"
    // (one copy) so that no save overwrites it, and writes one log line; returns false then.
    static bool Load();
    static bool Load(const std::string& folder);

    static void SetString(std::string_view key, std::string_view value);
    static std::string GetString(std::string_view key, std::string_view fallback = "");
    static void SetInt(std::string_view key, int value);
    static int GetInt(std::string_view key, int fallback = 0);
    static void SetFloat(std::string_view key, float value);
    static float GetFloat(std::string_view key, float fallback = 0.0f);
    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    static void DeleteAll();

    // Writes the file (temporary file, flush, rename, flush of the folder) when a value
    // changed; otherwise the file stays untouched. False and a log line on failure; the old
    // file is then left as it was.
    static bool Save();
    // Saves that wrote the file since the process started.
    static int SaveCount();
    // Path Save writes to (empty when no folder is known).
    static std::string FilePath();
};

}  // namespace engine
