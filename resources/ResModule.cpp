#include "resources/ResModule.h"

#include <algorithm>
#include <set>

#include "core/base/FileUtils.h"
#include "core/base/QOVConf.h"
#include "core/base/QOVDef.h"
#include "core/base/QOVLog.h"
#include "engine/net/HttpClient.h"
#include "engine/runtime/ResetRegistry.h"
#include "engine/text/Unicode.h"
#include "resources/AbstractDownloader.h"
#include "resources/AbstractLoader.h"
#include "resources/AssetBundleLoader.h"

namespace qov {

namespace {
// A new runtime starts from the defaults.
[[maybe_unused]] const bool kResetRegistered = engine::ResetRegistry::Add(&ResModule::Reset);

constexpr std::string_view kTag = "ResModule";

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Position of the last separator, or npos.
size_t LastSeparator(std::string_view path) {
    for (size_t i = path.size(); i > 0; --i) {
        if (IsSeparator(path[i - 1])) {
            return i - 1;
        }
    }
    return std::string_view::npos;
}

std::string_view FileNameOf(std::string_view path) {
    const size_t sep = LastSeparator(path);
    return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

std::string_view DirectoryOf(std::string_view path) {
    const size_t sep = LastSeparator(path);
    return sep == std::string_view::npos ? std::string_view() : path.substr(0, sep);
}

std::string_view FirstComponent(std::string_view path) {
    const size_t sep = std::find_if(path.begin(), path.end(), IsSeparator) - path.begin();
    return path.substr(0, sep);
}

bool Refused(std::string_view url) {
    if (FileUtils::IsRootedName(url)) {
        return false;
    }
    QOVLog::Error(kTag, "resource name leaves the resource root: {0}", url);
    return true;
}

}  // namespace

// The simple lower-case mapping, so names outside ASCII fold as the bundle names do.
std::string ResModule::LowerInvariant(std::string_view text) {
    return engine::Unicode::ToLowerUtf8(text);
}

void ResModule::Run() {
    AbstractLoader::InitDisposeThreshold();
}

void ResModule::Reset() {
    if (ResModule* module = Instance()) {
        module->StopAllRoutines();
    }
    _bundleNames.clear();
    AbstractDownloader::ReleaseAll();
    AbstractLoader::ReleaseAll();
    engine::HttpClient::Shared().AbortAll();
}

void ResModule::OnFrame() {
    AbstractLoader::CheckGCCollect();
    AbstractDownloader::CheckDownloadProgress();
}

void ResModule::OnCreate() {
    Publish();
}

void ResModule::OnDestroy() {
    Withdraw();
}

std::string ResModule::GetBundleName(std::string_view url) {
    if (url.empty()) {
        return {};
    }
    if (auto it = _bundleNames.find(url); it != _bundleNames.end()) {
        return it->second;
    }
    if (Refused(url)) {
        return {};
    }
    std::string_view base = url;
    const std::string_view fileName = FileNameOf(url);
    if (url.size() >= fileName.size() + 2) {
        const std::string_view dir = DirectoryOf(url);
        const std::string_view top = FirstComponent(DirectoryOf(dir));
        if (!top.empty() && QOVConf::ABDirs && QOVConf::ABDirs->count(std::string(top)) > 0) {
            base = dir;
        }
    }
    std::string name = LowerInvariant(base);
    name.append(QOVDef::ABExt);
    _bundleNames.emplace(std::string(url), name);
    return name;
}

std::string ResModule::GetResName(std::string_view url) {
    std::string_view name = FileNameOf(url);
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        name = name.substr(0, dot);
    }
    return LowerInvariant(name);
}

std::string ResModule::GetABUrl(std::string_view url, bool isAB) {
    return isAB ? std::string(url) : GetBundleName(url);
}

std::vector<std::string> ResModule::GetABUrls(const std::vector<std::string>& urls, bool isAB) {
    std::vector<std::string> out;
    std::set<std::string, std::less<>> seen;
    for (const std::string& url : urls) {
        std::string name = GetABUrl(url, isAB);
        if (!name.empty() && seen.insert(name).second) {
            out.push_back(std::move(name));
        }
    }
    return out;
}

std::vector<std::string> ResModule::GetAllABUrl(std::string_view url, bool isAB) {
    std::vector<std::string> out;
    std::string name = GetABUrl(url, isAB);
    if (name.empty()) {
        return out;
    }
    std::set<std::string, std::less<>> seen{name};
    std::vector<std::string> deps = AssetBundleLoader::GetAllABDependencies(name);
    out.push_back(std::move(name));
    for (std::string& d : deps) {
        if (seen.insert(d).second) {
            out.push_back(std::move(d));
        }
    }
    return out;
}

std::optional<ResInfo> ResModule::GetResInfo(std::string_view url, bool withFileProtocol,
                                             bool isLua) {
    if (url.empty()) {
        QOVLog::Error(kTag, "GetResInfo Url is Null.");
        return std::nullopt;
    }
    if (Refused(url)) {
        return std::nullopt;
    }
    ResInfo info = GetInDataResInfo(url, withFileProtocol);
    if (info.pathType != PathType::Invalid) {
        return info;
    }
    info = GetInAppResInfo(url, withFileProtocol, isLua);
    if (info.pathType != PathType::Invalid) {
        return info;
    }
    return std::nullopt;
}

ResInfo ResModule::GetInDataResInfo(std::string_view url, bool withFileProtocol) {
    if (url.empty() || !FileUtils::IsRootedName(url) || !FileUtils::IsResInData(url)) {
        return {};
    }
    return ResInfo(
        withFileProtocol ? FileUtils::GetDataResPath(url) : FileUtils::GetDataResPath2(url),
        PathType::InData);
}

ResInfo ResModule::GetInAppResInfo(std::string_view url, bool withFileProtocol, bool isLua) {
    if (url.empty() || !FileUtils::IsRootedName(url) || !FileUtils::IsResInApp(url, isLua)) {
        return {};
    }
    return ResInfo(
        withFileProtocol ? FileUtils::GetAppResPath(url) : FileUtils::GetAppResPath2(url),
        PathType::InApp);
}

}  // namespace qov
