/*
 * Drives loading, downloading and memory relief from one published object, and turns resource
 * paths into bundle names and file locations. A group call starts a routine, and the group's map
 * entry marks it as present; the routines look entries up again after a wait, since a release or
 * reset can remove them meanwhile. OnLowMemory opens a low-memory state that the frame check
 * closes once allocation has stayed down. The path functions share a cache of bundle names. Reset
 * stops the routines, clears the state and then runs the reset steps in list order.
 */
#include "resources/ResModule.h"

#include <algorithm>
#include <set>

#include "core/base/FileUtils.h"
#include "core/base/QOVConf.h"
#include "core/base/QOVDef.h"
#include "core/base/QOVLog.h"
#include "engine/app/SystemInfo.h"
#include "engine/assets/Assets.h"
#include "engine/assets/Bundle.h"
#include "engine/net/HttpClient.h"
#include "engine/runtime/ResetRegistry.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/Time.h"
#include "engine/text/Unicode.h"
#include "resources/AbstractDownloader.h"
#include "resources/AbstractLoader.h"
#include "resources/AssetBundleLoader.h"
#include "resources/ResDownloader.h"
#include "resources/ResRunTimeInfoMgr.h"
#include "resources/ShaderCache.h"
#include "resources/WebManager.h"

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
    // Counting from size() down and reading i - 1 keeps the unsigned index from wrapping, and an
    // empty path falls straight through to npos.
    for (size_t i = path.size(); i > 0; --i) {
        if (IsSeparator(path[i - 1])) {
            return i - 1;
        }
    }
    return std::string_view::npos;
}

// A path without a separator is all file name; one that ends in a separator gives an empty name.
std::string_view FileNameOf(std::string_view path) {
    const size_t sep = LastSeparator(path);
    return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

// The separator itself is left out, so "a/b/c" gives "a/b" and "c" gives an empty view.
std::string_view DirectoryOf(std::string_view path) {
    const size_t sep = LastSeparator(path);
    return sep == std::string_view::npos ? std::string_view() : path.substr(0, sep);
}

// With no separator the search ends at the end of the path, so the whole path is returned:
// "ui/login" gives "ui" and "ui" gives "ui".
std::string_view FirstComponent(std::string_view path) {
    const size_t sep = std::find_if(path.begin(), path.end(), IsSeparator) - path.begin();
    return path.substr(0, sep);
}

// True means the caller must give up on the name; the error is already logged here, so callers
// return their empty result without a second message.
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

// ---- reset

std::vector<ResModule::ResetStep>& ResModule::ResetSteps() {
    // Built on the first call, so a step can be set before the module exists. The null entries
    // hold a place in the order until SetResetStep fills them by name.
    static std::vector<ResetStep> steps{
        {"UIDrawCall.ClearEmptyMaterial", nullptr},
        {"ShaderCache.Clear", [] { ShaderCache::Clear(); }},
        {"HtmlLayout.ReleaseDevice", nullptr},
        {"AudioManager.Reset", nullptr},
        {"ReleaseOnDestroy.ClearAll", nullptr},
        {"AbstractDownloader.ReleaseAll", [] { AbstractDownloader::ReleaseAll(); }},
        {"AbstractLoader.ReleaseAll", [] { AbstractLoader::ReleaseAll(); }},
        {"WebManager.Reset", [] { WebManager::Reset(); }},
        {"HttpClient.AbortAll", [] { engine::HttpClient::Shared().AbortAll(); }},
    };
    return steps;
}

// The comparison is on the text of the name, not the pointer. Passing an empty function turns a
// step off again while keeping its place in the order.
bool ResModule::SetResetStep(std::string_view name, std::function<void()> run) {
    for (ResetStep& step : ResetSteps()) {
        if (name == step.name) {
            step.run = std::move(run);
            return true;
        }
    }
    return false;
}

void ResModule::Reset() {
    if (ResModule* module = Instance()) {
        // Routines stop before the state goes, so that none resumes later, finds its group gone
        // and still reports to a callback from before the restart.
        module->StopAllRoutines();
        module->ClearState();
    }
    // The cached names depend on QOVConf::ABDirs, so they are dropped even when there is no module
    // instance and are worked out again on demand.
    _bundleNames.clear();
    for (const ResetStep& step : ResetSteps()) {
        if (step.run) {
            step.run();
        }
    }
}

// Loaders are dropped here without a Release for each one; Reset runs the
// AbstractLoader.ReleaseAll step afterwards. The low-memory counters and times are not touched.
void ResModule::ClearState() {
    _preloadLoaders.clear();
    _preloadRefs.clear();
    _downloadRefs.clear();
    _downloadCallbacks.clear();
    _downloadProgressCallbacks.clear();
    _downloadAssetCallback = nullptr;
    // Made from functions of the script state the restart disposes; the next state sets
    // its own.
    _lowMemoryCallback = nullptr;
    _memoryRecoverCallback = nullptr;
}

// ---- per frame and low memory

void ResModule::OnFrame() {
    AbstractLoader::CheckGCCollect();
    AbstractDownloader::CheckDownloadProgress();
    CheckMemoryWaterLevel();
}

void ResModule::OnCreate() {
    // Published before the callbacks below are installed, because both of them reach the module
    // through Instance().
    Publish();
    // The lambda looks the module up instead of capturing this, so a notice that comes with no
    // published module does nothing.
    _lowMemoryListener = engine::Assets::AddLowMemoryListener([] {
        if (ResModule* module = Instance()) {
            module->OnLowMemory();
        }
    });
    // This static callback stays installed after OnDestroy, which removes just the low-memory
    // listener. The lookup inside keeps it from using a destroyed module.
    AbstractDownloader::OnDownloadAssetCallback =
        [](DownloadStatus status, float progress, const std::string& path, const std::string& md5,
           float downloaded, int64_t fileSize) {
            if (ResModule* module = Instance()) {
                module->OnDownloadAssetCallback(status, progress, path, md5, downloaded, fileSize);
            }
        };
}

void ResModule::OnDestroy() {
    engine::Assets::RemoveLowMemoryListener(_lowMemoryListener);
    Withdraw();
}

// Ends the low-memory state with hysteresis, so that allocation hovering near the trigger does not
// switch it on and off. With a trigger of 1000 MB the recovery level is about 850 MB, and three
// samples in a row at or below it are needed. Samples are at least 2 seconds apart, so if the
// first good one is at 0 s the state clears at 4 s at the earliest.
void ResModule::CheckMemoryWaterLevel() {
    if (!AbstractLoader::IsLowMemory || _lowMemoryTriggerAllocated < 1) {
        return;
    }
    const float now = engine::Time::realTime();
    // A negative time means no sample has been taken yet, so the first check goes ahead at once.
    if (_memWaterCheckTime >= 0.0f && now - _memWaterCheckTime < MemWaterCheckInterval) {
        return;
    }
    _memWaterCheckTime = now;
    const int64_t allocated = engine::Assets::GetTotalAllocatedMemory();
    const auto recoverLevel =
        static_cast<int64_t>(static_cast<float>(_lowMemoryTriggerAllocated) * MemRecoverRatio);
    // One sample above the level throws away the streak, so the good samples must be consecutive.
    if (allocated > recoverLevel) {
        _recoverHitCount = 0;
        return;
    }
    if (++_recoverHitCount < MemRecoverConsecutive) {
        return;
    }
    // The state is cleared before the callback runs, so the callback sees the recovered state, and
    // a new low-memory notice raised inside it is not overwritten afterwards.
    AbstractLoader::IsLowMemory = false;
    _lowMemoryTriggerAllocated = 0;
    _recoverHitCount = 0;
    QOVLog::Warning(kTag,
                    "Memory recovered: allocated={0}MB <= recoverLevel={1}MB, IsLowMemory cleared",
                    ToMB(allocated), ToMB(recoverLevel));
    if (_memoryRecoverCallback) {
        // A copy is called, so the callback may replace or clear the stored one without destroying
        // the function that is running.
        ResManager::LowMemoryDelegate callback = _memoryRecoverCallback;
        callback();
    }
}

// Every notice is logged, sets the low-memory state and tells the observer; the costly cleanup is
// throttled separately. The number from _lowMemorySeq ties the log lines of one notice together,
// including those written later by the routine.
void ResModule::OnLowMemory() {
    const int seq = ++_lowMemorySeq;
    const int64_t allocated = engine::Assets::GetTotalAllocatedMemory();
    const int64_t reserved = engine::Assets::GetTotalReservedMemory();
    const int64_t managed = ManagedHeapSize ? ManagedHeapSize() : 0;
    const int64_t assetMemory = ResRunTimeInfoMgr::Instance().currentAssetMemory();
    const engine::Runtime* runtime = engine::Runtime::Current();
    const std::string scene = runtime ? runtime->activeSceneName() : std::string();
    QOVLog::Warning(kTag,
                    "OnLowMemory#{0} scene={1} device={2} systemMemory={3}MB allocated={4}MB "
                    "reserved={5}MB managedHeap={6}MB assetMemory={7}MB",
                    seq, scene, engine::SystemInfo::deviceModel(),
                    engine::SystemInfo::systemMemorySize(), ToMB(allocated), ToMB(reserved),
                    ToMB(managed), ToMB(assetMemory));
    AbstractLoader::IsLowMemory = true;
    // Each notice takes the current allocation as the new trigger and restarts the recovery
    // streak, so a repeated notice moves the level that CheckMemoryWaterLevel compares with.
    _lowMemoryTriggerAllocated = allocated;
    _recoverHitCount = 0;
    if (_lowMemoryCallback) {
        // Copied for the same reason as the recovery callback: it may change the stored one while
        // it runs.
        ResManager::LowMemoryDelegate callback = _lowMemoryCallback;
        callback();
    }
    const float now = engine::Time::realTime();
    // The time is taken when a cleanup starts, not at each notice, so skipped notices do not push
    // the next one back. Notices at 10 s, 25 s and 41 s clean up at 10 s, skip at 25 s and clean
    // up again at 41 s, which is 31 s after the first.
    if (_lastLowMemoryHandleTime < 0.0f ||
        now - _lastLowMemoryHandleTime >= LowMemoryHandleInterval) {
        _lastLowMemoryHandleTime = now;
        StartRoutine(HandleLowMemoryRoutine(this, seq, allocated));
    } else {
        QOVLog::Warning(kTag, "OnLowMemory#{0} skip heavy cleanup (throttled)", seq);
    }
}

engine::Routine ResModule::HandleLowMemoryRoutine(ResModule* self, int seq,
                                                  int64_t beforeAllocated) {
    (void)self;
    // Loaders are collected first, so that assets they let go of can count as unused in the unload
    // that follows. The heap collection comes last, a frame later.
    AbstractLoader::ForceGCCollect();
    engine::Assets::UnloadUnusedAssets();
    // The unloading is done inside the call; the frame boundary stands for its wait.
    co_await engine::NextFrame{};
    if (CollectManagedHeap) {
        CollectManagedHeap();
    }
    // Each figure is cut to whole megabytes on its own, so the freed value can differ by one from
    // the printed difference: 100.9 MB down to 90.95 MB prints 100, 90 and 9. It is negative when
    // memory grew during the cleanup.
    const int64_t after = engine::Assets::GetTotalAllocatedMemory();
    QOVLog::Warning(kTag, "OnLowMemory#{0} cleanup done allocated {1}MB -> {2}MB (freed {3}MB)",
                    seq, ToMB(beforeAllocated), ToMB(after), ToMB(beforeAllocated - after));
}

// ---- preloads

void ResModule::PreloadABsAsync(ResManager::LoadDelegate callback) {
    StartRoutine(PreloadRoutine(this, std::move(callback)));
}

// Starts the configured bundles one after another with a pause between them, then waits for the
// whole list. The callback's true means that the waiting is over; the outcome of the single
// loaders is not looked at.
engine::Routine ResModule::PreloadRoutine(ResModule* self, ResManager::LoadDelegate callback) {
    // The list is copied, so a change to the configuration while the routine is suspended cannot
    // disturb the loop.
    const std::vector<std::string> names = QOVConf::PreloadABs.value_or(std::vector<std::string>{});
    for (const std::string& name : names) {
        std::shared_ptr<AbstractLoader> loader = AssetBundleLoader::Loader(name, LoaderMode::Async);
        if (loader) {
            self->_preloadLoaders.push_back(loader);
            loader->Start();
        }
        // Spreads the starts over time: ten names take about one second before the waiting begins.
        // The pause also follows a name that gave no loader.
        co_await self->_shortWait;
    }
    // Goes by index and checks the size again after each frame, because the shared list can grow
    // through another preload call or be cleared while this routine is suspended.
    for (size_t i = 0; i < self->_preloadLoaders.size(); ++i) {
        while (i < self->_preloadLoaders.size() && !self->_preloadLoaders[i]->IsCompleted) {
            co_await engine::NextFrame{};
        }
    }
    if (callback) {
        callback(true, nullptr, nullptr, "");
    }
}

void ResModule::PreloadABsAsync(const std::string& group, const std::vector<std::string>& abUrls,
                                ResManager::LoadDelegate callback) {
    // The second call is dropped whole, its callback included, so a caller must not wait for that
    // callback.
    if (_preloadRefs.count(group) > 0) {
        return;
    }
    StartRoutine(PreloadGroupRoutine(this, group, abUrls, std::move(callback)));
}

// The group, names and callback are taken by value because they must live in the routine's own
// frame after the caller has returned.
engine::Routine ResModule::PreloadGroupRoutine(ResModule* self, std::string group,
                                               std::vector<std::string> abUrls,
                                               ResManager::LoadDelegate callback) {
    // The empty entry marks the group as present while it is still loading. Erasing it is also how
    // a release reaches this routine: loaders that finish later find no entry and are released.
    self->_preloadRefs.try_emplace(group);
    std::vector<std::string> names;
    std::set<std::string, std::less<>> seen;
    for (std::string& name : abUrls) {
        // The set keeps its own copy, so the name can then be moved. Dropping duplicates also
        // keeps the final count right: "a", "a", "b" leaves two names and needs two successes.
        if (seen.insert(name).second) {
            names.push_back(std::move(name));
        }
    }
    LoaderList loaders;
    loaders.reserve(names.size());
    for (const std::string& name : names) {
        std::shared_ptr<AbstractLoader> loader = AssetBundleLoader::Loader(name, LoaderMode::Async);
        if (loader) {
            loader->Start();
        }
        // A null loader stays in the list and is passed over below; as it adds no success, the
        // group then reports false.
        loaders.push_back(std::move(loader));
    }
    size_t successes = 0;
    for (const std::shared_ptr<AbstractLoader>& loader : loaders) {
        if (!loader) {
            continue;
        }
        while (!loader->IsCompleted) {
            co_await engine::NextFrame{};
        }
        // A finished loader counts as loaded when the cache still returns one for its Url, so a
        // failure shows as a missing cache entry. The group is searched for after the wait because
        // it may have been released during it.
        auto cached = AbstractLoader::GetCacheLoader<AssetBundleLoader>(
            loader->Url, engine::Bundle::StaticType());
        auto it = self->_preloadRefs.find(group);
        if (cached && it != self->_preloadRefs.end()) {
            it->second.push_back(cached);
            ++successes;
        } else {
            // A failed member keeps no place in the group: its reference goes back now.
            loader->Release();
        }
    }
    if (callback) {
        // Three names with one failure give 2 against 3 and report false; an empty list gives 0
        // against 0 and reports true. The callback is also called when the group was released in
        // the meantime.
        callback(successes == names.size(), nullptr, nullptr, "");
    }
}

void ResModule::ReleasePreloadLoaders(const std::string& group) {
    auto it = _preloadRefs.find(group);
    if (it == _preloadRefs.end()) {
        return;
    }
    // The list is taken out and the group erased before the first Release, so code reached from a
    // release finds the group gone and cannot release the same loaders twice.
    LoaderList loaders = std::move(it->second);
    _preloadRefs.erase(it);
    for (const std::shared_ptr<AbstractLoader>& loader : loaders) {
        loader->Release();
    }
}

// ---- download groups

void ResModule::DownloadABsAsync(const std::string& group, const std::vector<std::string>& abUrls,
                                 ResManager::DownloadDelegate callback,
                                 ResManager::DownloadGroupProgressDelegate progressCallback,
                                 float interval) {
    // A group that still has either callback keeps it, and the new call is ignored as a whole.
    if (_downloadCallbacks.count(group) > 0 || _downloadProgressCallbacks.count(group) > 0) {
        return;
    }
    if (callback) {
        _downloadCallbacks.emplace(group, std::move(callback));
    }
    if (progressCallback) {
        _downloadProgressCallbacks.emplace(group, std::move(progressCallback));
    }
    // Reached for a running group whose callbacks were removed: the new callbacks are attached to
    // the downloads in progress and no second routine is started.
    if (_downloadRefs.count(group) > 0) {
        return;
    }
    StartRoutine(DownloadGroupRoutine(this, group, abUrls, interval));
}

void ResModule::RemoveDownloadCallback(const std::string& group) {
    _downloadCallbacks.erase(group);
    _downloadProgressCallbacks.erase(group);
}

// Starts a downloader for each name that needs one, then polls them all until they are complete,
// reporting the sums. An empty group still makes one pass: it reports progress 0, waits and ends
// with Success.
engine::Routine ResModule::DownloadGroupRoutine(ResModule* self, std::string group,
                                                std::vector<std::string> abUrls, float interval) {
    // The mapped list stays empty; the presence of the key is what IsDownloadGroupRunning and
    // DownloadABsAsync test. The downloaders themselves are held by the local list.
    self->_downloadRefs.try_emplace(group);
    DownloaderList downloaders;
    for (const std::string& name : abUrls) {
        if (FileUtils::IsResInLocal(name, false)) {
            continue;
        }
        std::string res, md5;
        int size = 0;
        // Names without version information, or all of them when no lookup is installed, are left
        // out and do not fail the group.
        if (!AssetBundleLoader::CheckOutVersionInfo ||
            !AssetBundleLoader::CheckOutVersionInfo(name, res, md5, size)) {
            continue;
        }
        const std::string target =
            AbstractDownloader::TargetUnder(QOVDef::DataResPathNoFileProtocol(), name);
        std::shared_ptr<ResDownloader> d =
            target.empty() ? nullptr
                           : ResDownloader::Loader(FileUtils::GetCdnResPath(res, md5), md5, name,
                                                   target, name, name, QOVConf::ResDomain, size);
        if (!d) {
            // Counted as a failed member, so the group cannot report success without it.
            downloaders.push_back(nullptr);
            continue;
        }
        d->Start();
        downloaders.push_back(std::move(d));
    }
    bool success = true;
    for (;;) {
        int64_t downloaded = 0;
        int64_t size = 0;
        bool allCompleted = true;
        for (const std::shared_ptr<ResDownloader>& d : downloaders) {
            if (!d) {
                continue;
            }
            // Progress is weighted by bytes, not by file: 3 MB of 4 MB and 1 MB of 12 MB add up to
            // 4 of 16, which is 0.25.
            downloaded += d->Downloaded();
            size += d->DownloadSize();
            allCompleted = allCompleted && d->IsCompleted;
        }
        // Looked up on each pass, since RemoveDownloadCallback can take it away between passes.
        // The copy lets the callback remove itself while it runs.
        if (auto it = self->_downloadProgressCallbacks.find(group);
            it != self->_downloadProgressCallbacks.end()) {
            ResManager::DownloadGroupProgressDelegate progress = it->second;
            progress(size > 0 ? static_cast<float>(static_cast<double>(downloaded) /
                                                   static_cast<double>(size))
                              : 0.0f,
                     static_cast<float>(downloaded));
        }
        // The common one-second interval reuses the member's wait object; zero or a negative
        // interval polls once a frame.
        if (interval == 1.0f) {
            co_await self->_oneSecondWait;
        } else if (interval > 0.0f) {
            co_await engine::WaitSeconds{interval};
        } else {
            co_await engine::NextFrame{};
        }
        // The flag was taken before the wait, so the final byte counts have already been reported
        // when the result is settled. A null entry makes the result false here.
        if (allCompleted) {
            for (const std::shared_ptr<ResDownloader>& d : downloaders) {
                success = success && d && d->IsSuccess();
            }
            co_await engine::NextFrame{};
            break;
        }
    }
    ResManager::DownloadDelegate callback;
    if (auto it = self->_downloadCallbacks.find(group); it != self->_downloadCallbacks.end()) {
        // The callback is moved out and all three entries are erased before it is called, so it
        // may start the same group again without being turned away as a duplicate.
        callback = std::move(it->second);
    }
    self->_downloadRefs.erase(group);
    self->_downloadCallbacks.erase(group);
    self->_downloadProgressCallbacks.erase(group);
    if (callback) {
        callback(success ? DownloadStatus::Success : DownloadStatus::Failed);
    }
}

// ---- observers and forwards

void ResModule::SetDownloadAssetCallback(ResManager::DownloadAssetDelegate callback) {
    _downloadAssetCallback = std::move(callback);
}

void ResModule::SetLowMemoryCallback(ResManager::LowMemoryDelegate callback) {
    _lowMemoryCallback = std::move(callback);
}

void ResModule::SetMemoryRecoverCallback(ResManager::LowMemoryDelegate callback) {
    _memoryRecoverCallback = std::move(callback);
}

void ResModule::OnDownloadAssetCallback(DownloadStatus status, float progress,
                                        const std::string& path, const std::string& md5,
                                        float downloaded, int64_t fileSize) {
    if (_downloadAssetCallback) {
        _downloadAssetCallback(status, progress, path, md5, downloaded, fileSize);
    }
}

// GetAllABUrl removes repeats within one entry; the set here removes them across entries. If a and
// b both depend on c, the result is a, c, b.
std::vector<std::string> ResModule::GetAllABUrls(const std::vector<std::string>& urls, bool isAB) {
    std::vector<std::string> out;
    std::set<std::string, std::less<>> seen;
    for (const std::string& url : urls) {
        for (std::string& name : GetAllABUrl(url, isAB)) {
            if (seen.insert(name).second) {
                out.push_back(std::move(name));
            }
        }
    }
    return out;
}

bool ResModule::ForceGCCollect() {
    return AbstractLoader::ForceGCCollect();
}

void ResModule::SetCheckDownloadProgressTime(float interval) {
    AbstractDownloader::SetCheckProgressTime(interval);
}

void ResModule::ReleaseByDependency(const Dependency& dependency) {
    AbstractLoader::ReleaseByDependency(dependency);
}

void ResModule::ForceDisposeByDependency(const Dependency& dependency) {
    AbstractLoader::ForceDisposeByDependency(dependency);
}

// Picks between one bundle per folder and one per file. With "ui" in ABDirs,
// "ui/login/Panel.prefab" maps to "ui/login" plus the extension, shared by its whole folder.
// "ui/Panel.prefab" has no folder below "ui", so it keeps its full lower-case path as its own
// bundle.
std::string ResModule::GetBundleName(std::string_view url) {
    if (url.empty()) {
        return {};
    }
    // A cached path skips the root check, which it passed when it was stored. Refused paths are
    // not cached and are logged each time.
    if (auto it = _bundleNames.find(url); it != _bundleNames.end()) {
        return it->second;
    }
    if (Refused(url)) {
        return {};
    }
    std::string_view base = url;
    const std::string_view fileName = FileNameOf(url);
    // Needs at least one character of directory besides the separator, so a bare file name or "/a"
    // goes on to the per-file rule.
    if (url.size() >= fileName.size() + 2) {
        const std::string_view dir = DirectoryOf(url);
        const std::string_view top = FirstComponent(DirectoryOf(dir));
        // The folder is looked up as written; lower-casing comes afterwards.
        if (!top.empty() && QOVConf::ABDirs && QOVConf::ABDirs->count(std::string(top)) > 0) {
            base = dir;
        }
    }
    std::string name = LowerInvariant(base);
    name.append(QOVDef::ABExt);
    // The key is the path as given, so two spellings that differ in case have separate entries
    // holding the same name.
    _bundleNames.emplace(std::string(url), name);
    return name;
}

// Cuts the folders and the last extension: "UI/Login/Panel.Big.prefab" gives "panel.big", and a
// name without a dot is kept whole.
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
        // An empty name comes from an empty or refused path and is dropped, so the result can be
        // shorter than the input.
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
    // Starts with the bundle's own name, so a dependency list that leads back to it does not add
    // it twice. The dependencies are fetched before the name is moved away.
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

// Tries the data folder first and then the package, so a downloaded file replaces the packaged one
// of the same name. isLua matters for the package lookup alone.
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
    // The name is checked before the file lookup, as this function can be called directly and not
    // just through GetResInfo. A bad name gives the invalid result without a log line.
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
