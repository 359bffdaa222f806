#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qov {

// The framework's static configuration, filled from "config.json" once per run step.
// Main thread only. Absent lists/sets/maps are nullopt (not read from the file yet).
class QOVConf {
public:
    // Deployment values: the built-in server bases. Each is scheme, host and a closing "/"
    // because the derived addresses are formed by concatenation.
    struct Deployment {
        static constexpr std::string_view BackDomain = "https://backend.example.com/";
        static constexpr std::string_view ResDomain = "https://cdn.example.com/";
        static constexpr std::string_view UploadDomain = "https://upload.example.com/";
    };

    static inline std::string BackDomain{Deployment::BackDomain};
    static inline std::string ResDomain{Deployment::ResDomain};
    static inline std::string UploadDomain{Deployment::UploadDomain};
    static inline std::string VersionCheckUrl = std::string(Deployment::BackDomain) + "api/v1";
    static inline std::string CdnUrl = std::string(Deployment::ResDomain) + "res/";
    static inline std::string AvatarUrl = std::string(Deployment::ResDomain) + "avatars/";
    static inline std::string ChatResUrl = std::string(Deployment::ResDomain) + "chat_res/";
    static inline std::string UploadUrl{Deployment::UploadDomain};

    static inline std::optional<std::set<std::string>> ABDirs;
    static inline std::optional<std::set<std::string>> CacheABs;
    static inline std::optional<std::vector<std::string>> PreloadABs;
    static inline std::optional<std::vector<std::string>> ShaderDirs;
    static inline bool IsTest = false;
    // In the file's order: the language rules pick the first code that fits.
    static inline std::optional<std::vector<std::string>> SupportLangs;
    static inline std::optional<std::map<std::string, std::string>> SpecialLangs;
    static inline std::string Tag;
    static inline int Num = 0;
    static inline bool CloseGCStrategyAB = false;
    static inline std::string ForceGCStrategyAB;
    // "" until the first complete read; then "Account" or the text for the game language.
    static inline std::string AccountDesc;

    static constexpr std::string_view ConfigFileName = "config.json";

    // Defaults, then the keys of `text`. false when the JSON reader rejects the text: the
    // defaults stand and the rest of the fields keep their values.
    static bool InitConfig(std::string_view text);

    // The downloaded "config.json" first; when missing or rejected (one error naming the
    // file) the packaged one; when that fails too, the defaults. Never stops start-up.
    static void InitConfigFromFiles();

    static void SetCdnUrl(std::string_view url);
    static void SetResDomain(std::string_view url);

    // Back to the state at process start (tests).
    static void Reset();
};

}  // namespace qov
