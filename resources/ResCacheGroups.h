#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "resources/ResManager.h"

namespace engine {
class TypeInfo;
}

namespace qov {

// The group and download-switch members that the scripts reach on the asset-attachment
// cache: checks and releases of loaded groups, preload and download groups by resource path
// or bundle name, the downloaders' and the HTTP client's switches, the thread pool's limits
// and the protocol-table copy. Main thread.
class ResCacheGroups {
public:
    // The HTTP client's connections per server; false for a value below 1.
    static bool SetHttpMaxConnection(int value);
    static void SetUseThreadDownload(bool enabled);
    static void SetDownloadErrorMsgEnabled(bool enabled);
    static void SetDownloadCounterEnabled(bool enabled);
    static std::string GetDownloadErrorMessages();
    static void SetDownloadErrorMessages(const std::string& text);
    // The process thread pool's limits; the setters refuse counts below 1 (false).
    static void GetThreadPoolMinNum(int& worker, int& completionPort);
    static void GetThreadPoolMaxNum(int& worker, int& completionPort);
    static bool SetThreadPoolMinNum(int worker, int completionPort);
    static bool SetThreadPoolMaxNum(int worker, int completionPort);

    // True when every bundle of `paths` (dependencies included) has a finished loader; true
    // for none.
    static bool CheckAssetsLoaded(const std::vector<std::string>& paths);
    // The cached asset loader of each (paths[i], types[i]) is released once; a null type
    // skips its entry. False, with one error line and nothing released, when the lists
    // differ in length.
    static bool ReleaseAssets(const std::vector<std::string>& paths,
                              const std::vector<const engine::TypeInfo*>& types);
    static void PreloadAssets(const std::string& group, const std::vector<std::string>& paths,
                              ResManager::LoadDelegate callback);
    static void PreloadABs(const std::string& group, const std::vector<std::string>& abUrls,
                           ResManager::LoadDelegate callback);
    // The cached bundle loader of each name is released once (no dependency expansion).
    static void ReleaseABs(const std::vector<std::string>& abUrls);
    static void ReleasePreload(const std::string& group);
    static void DownloadAssets(const std::string& group, const std::vector<std::string>& paths,
                               ResManager::DownloadDelegate callback,
                               ResManager::DownloadGroupProgressDelegate progressCallback,
                               float interval);
    static void DownloadABs(const std::string& group, const std::vector<std::string>& abUrls,
                            ResManager::DownloadDelegate callback,
                            ResManager::DownloadGroupProgressDelegate progressCallback,
                            float interval);
    static void DownloadAB(const std::string& group, const std::string& abUrl,
                           ResManager::DownloadDelegate callback,
                           ResManager::DownloadGroupProgressDelegate progressCallback,
                           float interval);
    static void CancelDownload(const std::string& group);
    static void ActiveMapNeedResFlag(const std::string& resPath, bool ignoreABDict);
    static void DeActiveMapNeedResFlag(bool ignoreABDict);
    // Copies a packaged resource into the data folder when only the package has it; its
    // data-folder path (no file protocol), or "" when it is in neither or the name is
    // refused.
    static std::string GetProtoTablePath(const std::string& path);

private:
    // DownloadAB's one-element list, reused.
    static inline std::vector<std::string> _oneAB = std::vector<std::string>(1);
};

}  // namespace qov
