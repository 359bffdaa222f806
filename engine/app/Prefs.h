#pragma once

#include <string>
#include <string_view>

namespace engine {

// Stored preferences: string, int and float values by key, each keeping its type. Loaded from
// "prefs.json" in the persistent data folder; written only by Save, with an atomic replace.
// Reading a key as another type than it was stored gives the default.
class Prefs {
public:
    static constexpr const char* kFileName = "prefs.json";

    // Replaces the values in memory with the file's in Application::persistentDataPath()
    // (or `folder`). A missing file gives no values; an unreadable one gives no values and
    // a log line. Returns false only for an unreadable file.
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

    // Writes the file (temporary file, flush, rename, flush of the folder). False and a log
    // line on failure; the old file is then left as it was.
    static bool Save();
    // Successful saves since the process started.
    static int SaveCount();
    // Path Save writes to (empty when no folder is known).
    static std::string FilePath();
};

}  // namespace engine
