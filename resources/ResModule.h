#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/object/Behaviour.h"
#include "engine/object/PublishedInstance.h"
#include "engine/runtime/Routine.h"
#include "resources/Dependency.h"
#include "resources/ResInfo.h"
#include "resources/ResManager.h"

namespace qov {

class AbstractLoader;
class ResDownloader;

// The resource system's component in the first scene: each frame the loaders' collection
// check, the downloaders' progress poll and the low-memory recovery watch; the engine's
// low-memory notice; the preload and download groups as routines on its object; the soft
// restart of the whole resource system. The addressing functions are static: a resource
// path maps to the bundle that holds it and the asset name inside it, and a file name
// resolves to the data folder (downloads win) or the application package. Main thread.
class ResModule : public engine::Behaviour, public engine::PublishedInstance<ResModule> {
public:
    static constexpr float LowMemoryHandleInterval = 30.0f;
    static constexpr float MemWaterCheckInterval = 2.0f;
    static constexpr float MemRecoverRatio = 0.85f;
    static constexpr int MemRecoverConsecutive = 3;

    // One step of the soft restart after the module's own state is cleared. Steps of other
    // subsystems start empty and are filled by the application; an empty step is skipped.
    struct ResetStep {
        const char* name;
        std::function<void()> run;
    };
    // In order: "UIDrawCall.ClearEmptyMaterial", "ShaderCache.Clear",
    // "HtmlLayout.ReleaseDevice", "AudioManager.Reset", "ReleaseOnDestroy.ClearAll",
    // "AbstractDownloader.ReleaseAll", "AbstractLoader.ReleaseAll", "WebManager.Reset",
    // "HttpClient.AbortAll".
    static std::vector<ResetStep>& ResetSteps();
    // False when there is no step of that name.
    static bool SetResetStep(std::string_view name, std::function<void()> run);

    // The engine's scripts heap stands in for a managed heap: its size in bytes and its full
    // collection, installed by the application (0 and nothing until then).
    static inline std::function<int64_t()> ManagedHeapSize;
    static inline std::function<void()> CollectManagedHeap;

    // The run step's part: the loaders' collection thresholds from the device's memory.
    static void Run();
    // The resource system's part of the soft restart: stops the module's routines and
    // clears its groups and observers (the memory callbacks included: their script state is
    // about to go), then runs the reset steps.
    static void Reset();

    // ---- low memory (the engine's notice calls OnLowMemory on the main thread)
    void OnLowMemory();
    int LowMemorySeq() const { return _lowMemorySeq; }
    int64_t LowMemoryTriggerAllocated() const { return _lowMemoryTriggerAllocated; }
    int RecoverHitCount() const { return _recoverHitCount; }
    static int64_t ToMB(int64_t bytes) { return bytes / 1048576; }

    // ---- preloads and download groups
    // The configured preload list; the references stay for the run.
    void PreloadABsAsync(ResManager::LoadDelegate callback);
    // A group of bundle names (taken as given); ignored while the group is present.
    void PreloadABsAsync(const std::string& group, const std::vector<std::string>& abUrls,
                         ResManager::LoadDelegate callback);
    void ReleasePreloadLoaders(const std::string& group);
    void DownloadABsAsync(const std::string& group, const std::vector<std::string>& abUrls,
                          ResManager::DownloadDelegate callback,
                          ResManager::DownloadGroupProgressDelegate progressCallback,
                          float interval);
    // Forgets the group's callbacks; its downloads and routine go on.
    void RemoveDownloadCallback(const std::string& group);
    bool HasPreloadGroup(const std::string& group) const { return _preloadRefs.count(group) > 0; }
    bool IsDownloadGroupRunning(const std::string& group) const {
        return _downloadRefs.count(group) > 0;
    }
    size_t PreloadLoaderCount() const { return _preloadLoaders.size(); }

    // ---- observers (an empty callback clears)
    void SetDownloadAssetCallback(ResManager::DownloadAssetDelegate callback);
    void SetLowMemoryCallback(ResManager::LowMemoryDelegate callback);
    void SetMemoryRecoverCallback(ResManager::LowMemoryDelegate callback);
    bool HasLowMemoryCallback() const { return static_cast<bool>(_lowMemoryCallback); }
    bool HasMemoryRecoverCallback() const { return static_cast<bool>(_memoryRecoverCallback); }
    void OnDownloadAssetCallback(DownloadStatus status, float progress, const std::string& path,
                                 const std::string& md5, float downloaded, int64_t fileSize);

    // Each entry's bundle name (itself when `isAB`) followed by every bundle it depends on,
    // each once, in first-seen order.
    static std::vector<std::string> GetAllABUrls(const std::vector<std::string>& urls, bool isAB);
    static bool ForceGCCollect();
    static void SetCheckDownloadProgressTime(float interval);
    static void ReleaseByDependency(const Dependency& dependency);
    static void ForceDisposeByDependency(const Dependency& dependency);

    // The lower-casing of every resource and bundle name; the bundle builder uses it too.
    static std::string LowerInvariant(std::string_view text);
    // "" for an empty path or one that leaves the resource root.
    static std::string GetBundleName(std::string_view url);
    static std::string GetResName(std::string_view url);
    static std::string GetABUrl(std::string_view url, bool isAB);
    // Distinct non-empty results, in first-seen order.
    static std::vector<std::string> GetABUrls(const std::vector<std::string>& urls, bool isAB);
    // The bundle of `url` followed by every bundle it depends on at any level (the table
    // bundle included), each once, in first-seen order.
    static std::vector<std::string> GetAllABUrl(std::string_view url, bool isAB);

    // nullopt when the name is empty, refused, or found in neither place.
    static std::optional<ResInfo> GetResInfo(std::string_view url, bool withFileProtocol,
                                             bool isLua);
    // Invalid when absent.
    static ResInfo GetInDataResInfo(std::string_view url, bool withFileProtocol);
    static ResInfo GetInAppResInfo(std::string_view url, bool withFileProtocol, bool isLua);

    static size_t CachedBundleNameCount() { return _bundleNames.size(); }

protected:
    void OnCreate() override;
    void OnDestroy() override;
    // The per-frame step: the loaders' collection check, the downloaders' progress poll, the
    // memory water-level check.
    void OnFrame() override;

private:
    using LoaderList = std::vector<std::shared_ptr<AbstractLoader>>;
    using DownloaderList = std::vector<std::shared_ptr<ResDownloader>>;

    void CheckMemoryWaterLevel();
    void ClearState();
    static engine::Routine PreloadRoutine(ResModule* self, ResManager::LoadDelegate callback);
    static engine::Routine PreloadGroupRoutine(ResModule* self, std::string group,
                                               std::vector<std::string> abUrls,
                                               ResManager::LoadDelegate callback);
    static engine::Routine DownloadGroupRoutine(ResModule* self, std::string group,
                                                std::vector<std::string> abUrls, float interval);
    static engine::Routine HandleLowMemoryRoutine(ResModule* self, int seq,
                                                  int64_t beforeAllocated);

    static inline std::map<std::string, std::string, std::less<>> _bundleNames;
    engine::WaitSeconds _shortWait{0.1};
    engine::WaitSeconds _oneSecondWait{1.0};
    LoaderList _preloadLoaders;
    std::map<std::string, LoaderList, std::less<>> _preloadRefs;
    std::map<std::string, DownloaderList, std::less<>> _downloadRefs;
    std::map<std::string, ResManager::DownloadDelegate, std::less<>> _downloadCallbacks;
    std::map<std::string, ResManager::DownloadGroupProgressDelegate, std::less<>>
        _downloadProgressCallbacks;
    ResManager::DownloadAssetDelegate _downloadAssetCallback;
    ResManager::LowMemoryDelegate _lowMemoryCallback;
    ResManager::LowMemoryDelegate _memoryRecoverCallback;
    int _lowMemorySeq = 0;
    float _lastLowMemoryHandleTime = -1.0f;
    int64_t _lowMemoryTriggerAllocated = 0;
    float _memWaterCheckTime = -1.0f;
    int _recoverHitCount = 0;
    int _lowMemoryListener = 0;
};

}  // namespace qov
