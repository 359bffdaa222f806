/*
 * Opens a bundle once its dependency bundles are open, and supplies the bundle step that other
 * loaders run first. Init turns the manifest's direct dependencies into a list, so a manifest must
 * be loaded before it. Load walks that list and opens the file in one call, while LoadAsync runs a
 * coroutine that can also download. Both end in OnFinish, which passes a present result on to the
 * dependency-table reader. The manifest is static and shared by all loaders here; a pending open
 * request is kept on its loader so that an immediate load or a forced dispose can take it over.
 */
#include "resources/AssetBundleLoader.h"

#include <algorithm>
#include <exception>
#include <span>

#include "core/base/FileUtils.h"
#include "core/base/QOVConf.h"
#include "core/base/QOVDef.h"
#include "core/base/QOVLog.h"
#include "core/diag/MainThreadWatchdog.h"
#include "core/util/QOVUtils.h"
#include "engine/assets/Assets.h"
#include "engine/assets/Bundle.h"
#include "engine/assets/BundleManifest.h"
#include "engine/assets/TextAsset.h"
#include "resources/AssetBundleManifestLoader.h"
#include "resources/ResCache.h"
#include "resources/ResDownloader.h"
#include "resources/ResModule.h"
#include "resources/ResRunTimeInfoMgr.h"

namespace qov {

namespace {

constexpr std::string_view kTag = "AssetBundleLoader";
constexpr std::string_view kTablePrefix = "asset_dependencies";

// substr clamps the count to the length of s, so a text shorter than the prefix compares unequal
// instead of throwing. An empty prefix matches everything.
bool StartsWith(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

// Records the last stage reached. The step numbers in Load rise in code order, so the latest
// record tells which stage was entered last: 5 without 6, for example, means no background open
// was taken over.
void Crumb(ThreadDetectRecordFuncType kind, int step, const std::string& text) {
    MainThreadWatchdog::SetLastFuncName(kind, step, text);
}

void Crumb(int step, const std::string& url) {
    Crumb(ThreadDetectRecordFuncType::AssetBundleLoaderLoad, step, url);
}

// The resolved path as the stopwatch names it: without the package root.
std::string WithoutPackagePrefix(const std::string& path) {
    // An empty root is tested apart because it would match every path. With root "/pkg/",
    // "/pkg/ui/a.bytes" becomes "ui/a.bytes"; a path outside the root comes back whole.
    const std::string root = QOVDef::AppResPathNoFileProtocol();
    if (!root.empty() && StartsWith(path, root)) {
        return path.substr(root.size());
    }
    return path;
}

}  // namespace

std::shared_ptr<AssetBundleLoader> AssetBundleLoader::Loader(std::string_view url,
                                                             qov::LoaderMode mode) {
    return AutoNew<AssetBundleLoader>(url, engine::Bundle::StaticType(), mode);
}

// Null as well when the result holds some other kind of object, since the cast is checked at run
// time.
engine::Bundle* AssetBundleLoader::bundle() const {
    return dynamic_cast<engine::Bundle*>(ResultObject.Get());
}

// ---- manifest and dependency lists

engine::BundleManifest* AssetBundleLoader::Manifest() {
    return _manifest.Get();
}

// Without reload, a manifest already held answers at once. A failed reload returns before the
// assignment, so the manifest from an earlier call stays in use.
bool AssetBundleLoader::LoadManifest(bool reload) {
    if (_manifest && !reload) {
        return true;
    }
    // Its reference stays: the manifest is kept for the run.
    std::shared_ptr<AssetBundleManifestLoader> loader =
        AssetBundleManifestLoader::Loader(QOVDef::GetBuildPlatformName(), qov::LoaderMode::Sync);
    if (loader) {
        loader->Start();
    }
    // The loader was asked for in Sync mode, so it must have completed by the time Start returns;
    // one still running counts as a failure here.
    if (!loader || !loader->IsCompleted || loader->IsError) {
        QOVLog::Error(kTag, "Load Manifest Failed");
        return false;
    }
    _manifest = loader->Res();
    return true;
}

bool AssetBundleLoader::IsLoadingBundle(std::string_view url) {
    constexpr std::string_view kLoading = "loading/";
    if (url.size() < kLoading.size()) {
        return false;
    }
    // Folds ASCII capitals only and compares the first eight characters: "Loading/Main" matches,
    // while "loading" is too short and was turned away above.
    for (size_t i = 0; i < kLoading.size(); ++i) {
        const char c = url[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kLoading[i]) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> AssetBundleLoader::GetDepsDependencies(std::string_view url,
                                                                std::vector<std::string> names) {
    engine::BundleManifest* manifest = Manifest();
    // The table bundles are left out because they would otherwise depend on themselves, and their
    // loading would wait on its own result.
    if (!manifest || StartsWith(url, kTablePrefix) || IsLoadingBundle(url)) {
        return names;
    }
    // "_web" anywhere in the name selects the web table, so the choice rests on the bundle's name
    // alone and not on the platform.
    const std::string table = url.find("_web") != std::string_view::npos
                                  ? "asset_dependencies_web" + std::string(QOVDef::ABExt)
                                  : "asset_dependencies" + std::string(QOVDef::ABExt);
    // A table the manifest doesn't list is not added: one failed dependency fails the whole
    // bundle, so naming a missing file would make each such load fail.
    if (manifest->GetBundleHash(table).isValid()) {
        names.push_back(table);
    }
    return names;
}

// Init uses this direct list rather than the full one. Each dependency gets an AssetBundleLoader
// of its own, whose Init looks up the next level, so deeper levels are reached by recursion.
std::vector<std::string> AssetBundleLoader::GetABDependencies(std::string_view url) {
    engine::BundleManifest* manifest = Manifest();
    if (!manifest) {
        QOVLog::Error(kTag, "no manifest loaded: {0} is taken to have no dependencies", url);
        return {};
    }
    return GetDepsDependencies(url, manifest->GetDirectDependencies(url));
}

std::vector<std::string> AssetBundleLoader::GetAllABDependencies(std::string_view url) {
    engine::BundleManifest* manifest = Manifest();
    if (!manifest) {
        QOVLog::Error(kTag, "no manifest loaded: {0} is taken to have no dependencies", url);
        return {};
    }
    return GetDepsDependencies(url, manifest->GetAllDependencies(url));
}

std::string AssetBundleLoader::TableNameOf(std::string_view bundleName) {
    std::string name(bundleName);
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    // The dot counts as an extension only after the last slash. "ui/icons.bytes" has its slash at
    // 2 and its dot at 8, so it is cut to "ui/icons"; "a.b/c" keeps its dot and becomes "a.b_c".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        name.resize(dot);
    }
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

// ---- the bundle step of the asset, asset-group and scene loaders

void AbstractLoader::InitBundleDependency() {
    // Only the name is recorded here; the bundle's loader is created later, by
    // StartBundleDependency. Calling this again replaces the earlier entry.
    Dependency.emplace(typeid(AssetBundleLoader), ResModule::GetABUrl(Url, false),
                       &engine::Bundle::StaticType(), false);
}

std::shared_ptr<AbstractLoader> AbstractLoader::StartBundleDependency() {
    if (!Dependency) {
        return nullptr;
    }
    std::shared_ptr<AssetBundleLoader> bundle =
        AssetBundleLoader::Loader(Dependency->Url, loaderMode);
    // Stored even when null, which BundleDependencyDone then reports as a failure. The entry's
    // shared pointer also keeps the bundle loader alive after the caller drops the returned one.
    Dependency->Loader = bundle;
    if (bundle) {
        bundle->Start();
    }
    return bundle;
}

// To be called once the bundle loader has completed: one still running is reported as null,
// exactly like a failed one. The run-time dependency information is updated only on success.
engine::Bundle* AbstractLoader::BundleDependencyDone() {
    if (!Dependency || !Dependency->Loader) {
        return nullptr;
    }
    const AbstractLoader& loader = *Dependency->Loader;
    Dependency->IsSuccess = loader.IsCompleted && !loader.IsError;
    if (!Dependency->IsSuccess) {
        return nullptr;
    }
    ResRunTimeInfoMgr::Instance().UpdateRunTimeInfoDependency(UrlPlusType);
    return dynamic_cast<engine::Bundle*>(loader.ResultObject.Get());
}

// Static, with self passed by value: the coroutine frame then holds a reference that keeps the
// loader alive across each suspension, which a plain this pointer would not.
engine::Routine AbstractLoader::BundleAssetRoutine(std::shared_ptr<AbstractLoader> self,
                                                   BundleRequest request, BundleFinish finish) {
    std::shared_ptr<AbstractLoader> ab = self->StartBundleDependency();
    while (ab && !ab->IsCompleted) {
        co_await engine::NextFrame{};
        // The loader can be retired while the coroutine is suspended, so this is tested after each
        // wait. A retired loader leaves without calling OnFinish.
        if (self->IsRetired()) {
            co_return;
        }
    }
    engine::Bundle* b = self->BundleDependencyDone();
    if (!b) {
        self->OnFinish({});
        co_return;
    }
    std::shared_ptr<engine::BundleLoadRequest> load = request(*b);
    while (load && !load->isDone()) {
        co_await engine::NextFrame{};
        if (self->IsRetired()) {
            co_return;
        }
    }
    // When request returned null, the wait is skipped and finish receives null, so the callback
    // has to accept a null request as a failed load.
    finish(load.get());
}

void AbstractLoader::StartBundleAssetLoad(BundleRequest request, BundleFinish finish) {
    // If the routine could not be started, nothing else would complete this loader and its waiters
    // would wait forever, so it is finished empty here. The IsCompleted test avoids finishing a
    // loader twice.
    if (!StartRoutine(BundleAssetRoutine(shared_from_this(), std::move(request), std::move(finish)),
                      ClassName()) &&
        !IsCompleted) {
        OnFinish({});
    }
}

// ---- the loader

void AssetBundleLoader::Init(const std::string& url, const engine::TypeInfo& type,
                             qov::LoaderMode mode) {
    // The base Init comes first because the loop below reads the Url member. The list is cleared
    // so that a second Init does not append to the first one's entries.
    AbstractLoader::Init(url, type, mode);
    Dependencies.clear();
    for (std::string& name : GetABDependencies(Url)) {
        Dependencies.emplace_back(typeid(AssetBundleLoader), std::move(name),
                                  &engine::Bundle::StaticType(), false);
    }
}

// False means that the output values must not be used. With no lookup wired in, they are left as
// the caller set them.
bool AssetBundleLoader::LookUpVersion(std::string& res, std::string& md5, int& size) const {
    if (!CheckOutVersionInfo) {
        QOVLog::Error(ClassName(), "no version table to look {0} up in", Url);
        return false;
    }
    return CheckOutVersionInfo(Url, res, md5, size);
}

// The immediate path: OnFinish has been called on every branch by the time this returns.
// Dependencies use the same loader mode, so they are expected to be complete right after their
// Start.
void AssetBundleLoader::Load() {
    Crumb(1, Url);
    if (FileUtils::IsResInLocal(Url, false)) {
        for (qov::Dependency& d : Dependencies) {
            d.Loader = Loader(d.Url, loaderMode);
            if (d.Loader) {
                d.Loader->Start();
            }
        }
        Crumb(2, Url);
        bool all = true;
        // Checked in a second pass, after all have been started. A null, unfinished or failed
        // loader counts as failed, and one such entry is enough to finish this bundle empty,
        // without opening its file.
        for (qov::Dependency& d : Dependencies) {
            d.IsSuccess = d.Loader && d.Loader->IsCompleted && !d.Loader->IsError;
            all = all && d.IsSuccess;
        }
        Crumb(3, Url);
        if (!all) {
            OnFinish({});
            return;
        }
        std::optional<ResInfo> info = ResModule::GetResInfo(Url, false, false);
        Crumb(4, Url);
        if (!info) {
            QOVLog::Warning(ClassName(), "res info [{0}] is null.", Url);
            OnFinish({});
            return;
        }
        engine::Bundle* opened = nullptr;
        // A background open of this bundle already under way is taken over (the engine
        // completes it now) rather than opening the file twice.
        std::shared_ptr<AssetBundleLoader> background =
            GetTmpLoader<AssetBundleLoader>(Url, Pool::Async, engine::Bundle::StaticType());
        Crumb(5, Url);
        // The request exists only between the start of a background open and that loader's
        // OnFinish. If it yields no bundle, opened stays null and the file is opened directly
        // below.
        if (background && background->_assetBundleCreateRequest) {
            opened = background->_assetBundleCreateRequest->bundle();
            Crumb(6, Url);
        }
        if (!opened) {
            Crumb(ThreadDetectRecordFuncType::LoadFromFile, 1, info->Url);
            QOVUtils::StartStopwatch(false);
            // An exception becomes a null bundle, so control still reaches the stopwatch stop and
            // OnFinish. Without the catch, the loader would never complete and the stopwatch would
            // be left running.
            try {
                opened = engine::Bundle::LoadFromFile(info->Url);
            } catch (const std::exception& e) {
                QOVLog::Error(kTag, "{0}", e.what());
                opened = nullptr;
            }
            QOVUtils::StopStopwatch("ab:" + WithoutPackagePrefix(info->Url), false);
            Crumb(ThreadDetectRecordFuncType::LoadFromFile, 2, info->Url);
        }
        Crumb(7, Url);
        OnFinish(opened);
        Crumb(8, Url);
        return;
    }
    std::string res, md5;
    int size = 0;
    // Reached only when the file is not in local storage. A path missing from the version table
    // starts no download, and an empty target path yields no downloader; the load finishes empty
    // in either case.
    if (LookUpVersion(res, md5, size)) {
        QOVLog::Warning(ClassName(),
                        "Load asset bundle sync, but is's web, try to download web res [{0}], md5 "
                        "[{1}], path [{2}].",
                        res, md5, Url);
        // The immediate request fails; the file is fetched for a later one.
        const std::string target =
            AbstractDownloader::TargetUnder(QOVDef::DataResPathNoFileProtocol(), Url);
        if (auto d = target.empty()
                         ? nullptr
                         : ResDownloader::Loader(FileUtils::GetCdnResPath(res, md5), md5, Url,
                                                 target, Url, Url, QOVConf::ResDomain, size)) {
            d->Start();
        }
    }
    OnFinish({});
}

// The routine receives its own shared pointer, so the loader outlives callers that drop theirs.
// The fallback works as in StartBundleAssetLoad.
void AssetBundleLoader::LoadAsync() {
    std::shared_ptr<AssetBundleLoader> self =
        std::static_pointer_cast<AssetBundleLoader>(shared_from_this());
    if (!StartRoutine(LoadRoutine(self), ClassName()) && !IsCompleted) {
        OnFinish({});
    }
}

// The background path, in order: download if needed, start the dependencies, await them, resolve
// the path, open the file. Any failing stage finishes the loader empty and ends the routine, and
// nothing after it runs.
engine::Routine AssetBundleLoader::LoadRoutine(std::shared_ptr<AssetBundleLoader> self) {
    const std::string url = self->Url;
    // 1. Download when the bundle is in neither place; the gate stops downloads only.
    if (!FileUtils::IsResInLocal(url, false)) {
        std::string res, md5;
        int size = 0;
        if (!ResCache::IsDownloadEnabled() || !self->LookUpVersion(res, md5, size)) {
            self->OnFinish({});
            co_return;
        }
        const std::string target =
            AbstractDownloader::TargetUnder(QOVDef::DataResPathNoFileProtocol(), url);
        std::shared_ptr<ResDownloader> d =
            target.empty() ? nullptr
                           : ResDownloader::Loader(FileUtils::GetCdnResPath(res, md5), md5, url,
                                                   target, "", url, QOVConf::ResDomain, size);
        if (!d) {
            self->OnFinish({});
            co_return;
        }
        d->Start();
        // The local pointer d keeps the downloader alive through the wait. Completion alone does
        // not mean success, hence the separate IsError test after the loop.
        while (!d->IsCompleted) {
            co_await engine::NextFrame{};
            if (self->IsRetired()) {
                co_return;
            }
        }
        if (d->IsError) {
            self->OnFinish({});
            co_return;
        }
    }
    // 2. Every dependency is started before any is awaited, so they load side by side.
    for (size_t i = 0; i < self->Dependencies.size(); ++i) {
        std::shared_ptr<AssetBundleLoader> dep =
            Loader(self->Dependencies[i].Url, self->loaderMode);
        self->Dependencies[i].Loader = dep;
        if (dep) {
            dep->Start();
        }
    }
    // 3. Then awaited in order.
    bool failed = false;
    for (size_t i = 0; i < self->Dependencies.size(); ++i) {
        std::shared_ptr<AbstractLoader> dep = self->Dependencies[i].Loader;
        // A missing loader marks the whole load as failed, but the loop goes on, so the remaining
        // dependencies are still awaited and have their own IsSuccess set.
        if (!dep) {
            failed = true;
            continue;
        }
        while (!dep->IsCompleted) {
            co_await engine::NextFrame{};
            if (self->IsRetired()) {
                co_return;
            }
        }
        // The index is tested again after the wait, as the list may have become shorter meanwhile;
        // writing to the old position would then be out of bounds.
        if (i < self->Dependencies.size() && !dep->IsError) {
            self->Dependencies[i].IsSuccess = true;
        } else {
            failed = true;
        }
    }
    if (failed) {
        self->OnFinish({});
        co_return;
    }
    // Resolved only now, after any download, so the lookup can find the file that was just
    // fetched.
    std::optional<ResInfo> info = ResModule::GetResInfo(url, false, false);
    if (!info) {
        QOVLog::Warning(self->ClassName(), "res info [{0}] is null.", url);
        self->OnFinish({});
        co_return;
    }
    // Opened meanwhile by an immediate load: that bundle is this one's (and this loader is
    // then abandoned).
    std::shared_ptr<AssetBundleLoader> cache =
        GetCacheLoader<AssetBundleLoader>(url, engine::Bundle::StaticType());
    if (cache && cache->IsSuccess()) {
        self->OnFinish(cache->ResultObject);
        co_return;
    }
    std::shared_ptr<engine::BundleOpenRequest> open = engine::Bundle::LoadFromFileAsync(info->Url);
    // Published before the first wait: this is what lets Load take over the open under way and
    // ForceDispose release it.
    self->_assetBundleCreateRequest = open;
    while (open && !open->isDone()) {
        co_await engine::NextFrame{};
        if (self->IsRetired()) {
            co_return;
        }
    }
    engine::Bundle* opened = open ? open->bundle() : nullptr;
    self->OnFinish(opened);
    // Finishing was ignored (everything is being released, or this loader was retired): the
    // bundle belongs to nobody.
    if (opened && (IsIgnore || self->IsRetired()) && self->bundle() != opened) {
        opened->Unload(true);
    }
}

void AssetBundleLoader::OnFinish(LoadResult resultObj) {
    // Read before the result is moved into the base call, after which resultObj can no longer be
    // relied on.
    const bool present = !resultObj.IsNone();
    AbstractLoader::OnFinish(std::move(resultObj));
    if (present) {
        ParseDependencyInfo();
    }
    // Dropped on success and failure alike, so HasPendingOpen turns false once the loader has
    // finished.
    _assetBundleCreateRequest = nullptr;
}

void AssetBundleLoader::ParseDependencyInfo() {
    // Finds the table bundle among the dependencies that loaded. Loading-screen bundles and the
    // table bundles themselves were never given one, so they stop here.
    auto it = std::find_if(Dependencies.begin(), Dependencies.end(), [](const qov::Dependency& d) {
        return d.IsSuccess && StartsWith(d.Url, kTablePrefix);
    });
    if (it == Dependencies.end()) {
        return;
    }
    const std::string tableBundle = it->Url;
    const std::string tableName = TableNameOf(Url);
    std::shared_ptr<AssetBundleLoader> tables =
        GetCacheLoader<AssetBundleLoader>(tableBundle, engine::Bundle::StaticType());
    // Tested before the mark below, so a table bundle that is not usable yet doesn't use up the
    // single read of this table; a later load can still try.
    if (!tables || !tables->IsSuccess() || !tables->bundle()) {
        return;
    }
    // Read at most once per process, whether or not the reading succeeds.
    if (ResRunTimeInfoMgr::TryMarkAssetBundleDependenciesLoaded(tableName)) {
        return;
    }
    std::string error;
    if (ReadTable(tables->bundle(), tableName, error)) {
        return;
    }
    // The MD5 serves only the error line. The file test also decides on the second try, because
    // that one opens the file by its data-folder path and cannot reach one that exists only in the
    // package.
    const bool fileExists = FileUtils::IsResInData(tableBundle);
    const std::string md5 =
        fileExists ? QOVUtils::CalcMD5ByPath(FileUtils::GetDataResPath2(tableBundle)) : "";
    QOVLog::Error(
        kTag, "ParseDependencyInfo LoadAsset failed, url={0}, fileExists={1}, md5={2}, error={3}",
        tableBundle, fileExists, md5, error);
    if (fileExists) {
        ParseDependencyFromFreshBundle(tableBundle, tableName);
    }
}

// The caller must pass a non-null bundle. A missing or empty table gives true, so false is kept
// for data that could not be parsed, and error then carries the reason.
bool AssetBundleLoader::ReadTable(engine::Bundle* tableBundle, const std::string& tableName,
                                  std::string& error) {
    auto* text = tableBundle->LoadAsset<engine::TextAsset>(tableName);
    if (!text) {
        return true;
    }
    bool ok = true;
    if (!text->bytes().empty()) {
        const std::string& bytes = text->bytes();
        // The span points into the text asset's own bytes without copying them, so the asset is
        // unloaded only after parsing and merging.
        std::optional<ResRunTimeInfoMgr::DependencyMap> data =
            ResRunTimeInfoMgr::ReadAssetResDependencyFileData(
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                         bytes.size()),
                &error);
        if (data) {
            ResRunTimeInfoMgr::MergeAssetDependencyData(*data);
        } else {
            ok = false;
        }
    }
    engine::Assets::UnloadAsset(text);
    return ok;
}

// Second try with a separately opened bundle instead of the cached one. It is the last: failures
// are logged and not passed on, so the bundle that was being loaded stays successful without its
// table.
void AssetBundleLoader::ParseDependencyFromFreshBundle(const std::string& tableBundle,
                                                       const std::string& tableName) {
    const std::string filePath = FileUtils::GetDataResPath2(tableBundle);
    engine::Bundle* fresh = nullptr;
    try {
        fresh = engine::Bundle::LoadFromFile(filePath);
    } catch (const std::exception& e) {
        QOVLog::Error(kTag, "ParseDependencyFromFreshBundle failed, url={0}, error={1}",
                      tableBundle, e.what());
        return;
    }
    if (!fresh) {
        QOVLog::Error(kTag,
                      "ParseDependencyFromFreshBundle LoadFromFile null, url={0}, filePath={1}",
                      tableBundle, filePath);
        return;
    }
    std::string error;
    const bool ok = ReadTable(fresh, tableName, error);
    // Unloaded before the result is looked at, so the temporary bundle is released whether or not
    // the table could be read.
    fresh->Unload(true);
    if (!ok) {
        QOVLog::Error(kTag, "ParseDependencyFromFreshBundle failed, url={0}, error={1}",
                      tableBundle, error);
    }
}

void AssetBundleLoader::DoDispose() {
    // An abandoned loader leaves the bundle alone, because its result may be the one LoadRoutine
    // took from the cached loader, which still uses it.
    if (IsCompleted && !IsError && !IsAbandon) {
        if (engine::Bundle* b = bundle()) {
            b->Unload(true);
        }
    }
}

// Also covers a loader stopped in the middle of an open, which DoDispose passes over because it is
// not completed. The pending request is taken off the loader first, then its bundle is unloaded.
void AssetBundleLoader::ForceDispose() {
    AbstractLoader::ForceDispose();
    std::shared_ptr<engine::BundleOpenRequest> open = std::move(_assetBundleCreateRequest);
    _assetBundleCreateRequest = nullptr;
    if (!open) {
        return;
    }
    if (engine::Bundle* b = open->bundle()) {
        b->Unload(true);
        return;
    }
    std::optional<ResInfo> info = ResModule::GetResInfo(Url, false, false);
    if (!info) {
        QOVLog::Warning(ClassName(), "res info [{0}] is null.", Url);
        return;
    }
    if (engine::Bundle* b = engine::Bundle::LoadFromFile(info->Url)) {
        b->Unload(true);
    } else {
        QOVLog::Warning(ClassName(), "assetbundle [{0}] is null.", Url);
    }
}

}  // namespace qov
