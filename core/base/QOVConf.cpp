/*
 * Fills the static settings of QOVConf from a JSON object, on top of built-in defaults.
 * InitConfigFromFiles tries the copy in the data folder, then the packaged one, then an empty text
 * that stands for plain defaults; each attempt goes through InitConfig. InitConfig first restores
 * the addresses, then lets each key that is present overwrite its setting. Reset puts the settings
 * back to their starting state and is registered with ResetRegistry during static initialisation.
 * The settings are shared by the whole program and are written here without a lock.
 */
#include "core/base/QOVConf.h"

#include "core/base/BaseHooks.h"

#include <algorithm>
#include <type_traits>

#include "core/base/FileUtils.h"
#include "core/base/JsonReader.h"
#include "core/base/QOVLog.h"
#include "engine/runtime/ResetRegistry.h"

namespace qov {

namespace {
// A new runtime starts from the defaults.
[[maybe_unused]] const bool kResetRegistered = engine::ResetRegistry::Add(&QOVConf::Reset);

constexpr std::string_view kTag = "QOVConf";

using Json = JsonReader::Json;

// Covers the addresses only; the other settings are cleared by Reset. The parts are joined without
// adding a slash, so each domain has to end in one.
void SetDefaults() {
    QOVConf::BackDomain = std::string(QOVConf::Deployment::BackDomain);
    QOVConf::ResDomain = std::string(QOVConf::Deployment::ResDomain);
    QOVConf::UploadDomain = std::string(QOVConf::Deployment::UploadDomain);
    QOVConf::VersionCheckUrl = QOVConf::BackDomain + "api/v1";
    QOVConf::CdnUrl = QOVConf::ResDomain + "res/";
    QOVConf::AvatarUrl = QOVConf::ResDomain + "avatars/";
    QOVConf::ChatResUrl = QOVConf::ResDomain + "chat_res/";
    QOVConf::UploadUrl = QOVConf::UploadDomain;
}

// A member with a JSON null is skipped like one of another form: it holds no value.
const Json* Present(const Json& root, std::string_view key) {
    const Json* node = JsonReader::GetMember(root, key);
    return node && !node->is_null() ? node : nullptr;
}

// Returns false and leaves out untouched when the key is missing or holds no array. An empty array
// does count: it gives a list that is set but empty. Elements of other types are stored as their
// text, so [1, null, "a"] becomes "1" and "a".
template <typename Container>
bool ReadList(const Json& root, std::string_view key, std::optional<Container>& out) {
    const Json* node = JsonReader::GetMember(root, key);
    if (!JsonReader::IsArray(node)) {
        return false;
    }
    Container values;
    for (const Json& element : *node) {
        // GetText would turn a null into an empty string and put that in the list.
        if (element.is_null()) {
            continue;
        }
        // The two container kinds need different calls: the vector keeps the order of the file,
        // while other containers take insert.
        if constexpr (std::is_same_v<Container, std::vector<std::string>>) {
            values.push_back(JsonReader::GetText(element));
        } else {
            values.insert(JsonReader::GetText(element));
        }
    }
    out = std::move(values);
    return true;
}

// A missing or null member keeps the current value, but an empty string is a value and replaces
// it.
void ReadText(const Json& root, std::string_view key, std::string& out) {
    if (const Json* node = Present(root, key)) {
        out = JsonReader::GetText(*node);
    }
}

}  // namespace

bool QOVConf::InitConfig(std::string_view text) {
    // Runs before parsing, so a rejected text has still reset the addresses. The remaining
    // settings are not touched until the text is accepted, and a key missing from an accepted text
    // leaves its setting as it was.
    SetDefaults();

    // An empty text keeps this empty object, so the reads below find nothing and the call
    // succeeds.
    Json root = Json::object();
    if (!text.empty()) {
        auto parsed = JsonReader::Parse(text);
        // Anything but an object has no keys to read; the caller may try another copy.
        if (!parsed || !parsed->is_object()) {
            return false;
        }
        root = std::move(*parsed);
    }

    // A value that is present but not readable as a boolean turns the setting off, since GetBool
    // then returns its default of false.
    if (const Json* node = Present(root, "close_gcstrategy_ab")) {
        CloseGCStrategyAB = JsonReader::GetBool(*node);
    }
    ReadText(root, "force_gcstrategy_ab", ForceGCStrategyAB);
    ReadList(root, "ab_dirs", ABDirs);
    ReadList(root, "cache_abs", CacheABs);
    ReadList(root, "preload_abs", PreloadABs);
    ReadList(root, "shader_dirs", ShaderDirs);
    if (const Json* node = Present(root, "test")) {
        IsTest = JsonReader::GetBool(*node);
    }
    ReadText(root, "vc_url", VersionCheckUrl);
    ReadText(root, "cdn_url", CdnUrl);
    ReadText(root, "avatar_url", AvatarUrl);
    ReadText(root, "chat_res_url", ChatResUrl);
    ReadText(root, "upload_url", UploadUrl);
    if (ReadList(root, "support_langs", SupportLangs)) {
        // A repeated code counts once, at its first place.
        std::vector<std::string> unique;
        for (std::string& lang : *SupportLangs) {
            // The search runs over unique, not over the source list, whose strings are emptied by
            // the moves. ["en", "fr", "en"] becomes "en", "fr".
            if (std::find(unique.begin(), unique.end(), lang) == unique.end()) {
                unique.push_back(std::move(lang));
            }
        }
        SupportLangs = std::move(unique);
    }
    if (const Json* node = JsonReader::GetMember(root, "special_langs");
        JsonReader::IsObject(node)) {
        // Built aside and then assigned whole, so entries from an earlier configuration do not
        // linger.
        std::map<std::string, std::string> map;
        for (const auto& [key, value] : node->items()) {
            if (!value.is_null()) {
                map[key] = JsonReader::GetText(value);
            }
        }
        SpecialLangs = std::move(map);
    }
    ReadText(root, "tag", Tag);
    if (const Json* node = Present(root, "num")) {
        Num = JsonReader::GetInt(*node);
    }

    // The language is looked up once, here; a later change of language shows in AccountDesc only
    // after another InitConfig.
    const std::string lang = BaseHooks::GameLangOrDefault();
    AccountDesc = "Account";
    if (const Json* desc = Present(root, "account_desc")) {
        // When account_desc is not an object, the lookup finds no entry and the text set above
        // stays.
        if (const Json* entry = Present(*desc, lang)) {
            AccountDesc = JsonReader::GetText(*entry);
        }
    }
    return true;
}

namespace {

// An empty file is no configuration (a download cut short, say), unlike a missing one: it
// is rejected so that the next copy is read.
bool InitConfigFromFile(const std::string& text) {
    return !text.empty() && QOVConf::InitConfig(text);
}

}  // namespace

void QOVConf::InitConfigFromFiles() {
    // A missing copy is passed over silently; only one that exists and is rejected logs an error.
    if (FileUtils::IsResInData(ConfigFileName)) {
        if (InitConfigFromFile(FileUtils::ReadResStringInData(ConfigFileName))) {
            return;
        }
        QOVLog::Error(kTag, "config rejected, using the packaged copy: {0}",
                      FileUtils::GetDataResPath2(ConfigFileName));
    }
    if (FileUtils::IsResInApp(ConfigFileName, false)) {
        if (InitConfigFromFile(FileUtils::ReadResStringInApp(ConfigFileName))) {
            return;
        }
        QOVLog::Error(kTag, "config rejected, using the defaults: {0}",
                      FileUtils::GetRelativeResPath(ConfigFileName));
    }
    InitConfig("");
}

// An empty url keeps the current address. InitConfig sets CdnUrl anew, so an override has to come
// after it.
void QOVConf::SetCdnUrl(std::string_view url) {
    if (!url.empty()) {
        CdnUrl = std::string(url);
    }
}

// Changes the domain alone: the addresses that SetDefaults built from the old one keep their text.
void QOVConf::SetResDomain(std::string_view url) {
    if (!url.empty()) {
        ResDomain = std::string(url);
    }
}

void QOVConf::Reset() {
    SetDefaults();
    // The lists go back to unset, which callers can tell apart from a list configured as empty.
    ABDirs.reset();
    CacheABs.reset();
    PreloadABs.reset();
    ShaderDirs.reset();
    IsTest = false;
    SupportLangs.reset();
    SpecialLangs.reset();
    Tag.clear();
    Num = 0;
    CloseGCStrategyAB = false;
    ForceGCStrategyAB.clear();
    // Empty until the next InitConfig, which sets at least "Account".
    AccountDesc.clear();
}

}  // namespace qov
