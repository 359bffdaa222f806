#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "engine/net/HttpRequest.h"
#include "engine/runtime/ThreadPool.h"
#include "resources/DownloadStatus.h"

namespace qov {

using Bytes = std::vector<uint8_t>;

// Fetches one file over HTTP GET and either hands its bytes to the caller (memory mode, no
// target) or streams it into the target path + ".tmp" and renames that over the target after
// the MD5 check (file modes: written in the client's callbacks on the main thread, or on the
// thread pool one write after another). One downloader exists per (class, address, target)
// at a time; a second request for it joins the first, and one download owns a target file.
// Every download ends, Success or Failed, with its handlers called once. Main thread, except
// the thread mode's writes.
class AbstractDownloader : public std::enable_shared_from_this<AbstractDownloader> {
public:
    using DownloaderDelgate = std::function<void(DownloadStatus, const std::optional<Bytes>&)>;
    using DownloaderProgressDelegate =
        std::function<void(DownloadStatus, float progress, float downloaded)>;
    // The resource module's observer of every downloader: (status, progress, path, md5,
    // downloaded bytes, expected size), on each progress tick and each finish.
    using DownloadAssetCallback = std::function<void(DownloadStatus, float, const std::string&,
                                                     const std::string&, float, int64_t)>;

    static constexpr size_t kFragmentSize = 1048576;
    static constexpr int kTimeoutSeconds = 180;

    virtual ~AbstractDownloader();
    AbstractDownloader(const AbstractDownloader&) = delete;
    AbstractDownloader& operator=(const AbstractDownloader&) = delete;

    // The downloader of (T, url, filePath), made and initialised when there is none; an
    // existing one is returned unchanged. Null, with the warning "url is null.", for "".
    template <class T>
    static std::shared_ptr<T> AutoNew(const std::string& url, const std::string& md5,
                                      const std::string& path, const std::string& filePath,
                                      const std::string& abUrl, const std::string& progressKey,
                                      const std::string& serverUrl, int64_t totalSize);

    std::string Url;
    std::string MD5;  // hexadecimal, any case; "" skips the check
    std::string OrgPath;
    std::string FilePath;  // "" selects the memory mode
    std::string ABUrl;
    std::string ProgressKey;
    std::shared_ptr<engine::HttpRequest> HttpRequest;
    int64_t TotalSize = 0;  // from the version list; 0 when unknown
    bool IsDownloading = false;
    bool IsCompleted = false;
    bool IsError = false;
    bool IsDisposed = false;
    std::optional<Bytes> ResultObject;
    bool IsWriteFinish = false;
    bool IsMD5Right = false;
    std::string CheckedMD5;
    bool IsIORight = true;
    bool IsDownloadCompleted = false;

    virtual float GetProgress() const { return progress_; }
    virtual void SetProgress(float value) { progress_ = value; }
    virtual void Init(const std::string& url, const std::string& md5, const std::string& path,
                      const std::string& filePath, const std::string& abUrl,
                      const std::string& progressKey, const std::string& serverUrl,
                      int64_t totalSize);
    virtual void OnFinish(std::optional<Bytes> resultObj, bool success);
    virtual void OnProgress(float progress);
    virtual void DoDispose();

    bool IsSuccess() const { return !IsError; }
    int64_t Downloaded();
    int64_t DownloadSize();

    // None is ignored; before or after Start.
    void AddCallback(DownloaderDelgate callback);
    void AddProgressCallback(DownloaderProgressDelegate callback);
    // Sends the request; nothing when running or completed. A download that cannot start
    // (request not sent, target refused or taken, folder not made, the disk-full latch) ends
    // as Failed in the next per-frame step.
    void Start();
    void Release() { Dispose(); }
    // Only for a completed downloader: leaves the pool, stops its request, drops handlers.
    void Dispose();
    void ForceDispose();

    // The per-frame step (the resource module calls it each frame): ends the downloads that
    // failed to start, finishes the thread-mode downloads whose file is written, and every
    // CheckProgressTime seconds calls the progress handlers of downloads in flight.
    static void CheckDownloadProgress();
    // Soft restart: every download in flight is dropped silently (handlers detached, request
    // aborted, temporary file closed and deleted before this returns) and the pool emptied.
    static void ReleaseAll();

    static float CheckProgressTime() { return _checkProgressTime; }
    // Values of 0 or less are ignored.
    static void SetCheckProgressTime(float seconds);
    static void SetUseThreadDownload(bool value) { _useThreadDownload = value; }
    static bool UseThreadDownload() { return _useThreadDownload; }
    static void SetEnableCounterInfo(bool value) { _enableDownloadCounter = value; }
    static void SetDownloadErrorMsgEnabled(bool value) { _downloadErrorMsgEnabled = value; }
    static const std::string& GetDownloadErrorMsg() { return _downloadErrorMsg; }
    static void SetDownloadErrorMsg(const std::string& text) { _downloadErrorMsg = text; }
    // Logs `msg` under `tag` (a warning, or an error) and collects it when collection is on.
    static void AddErrorMsg(const std::string& tag, const std::string& msg, bool isWarning);
    // Set by a write, flush or rename that found the disk full (ENOSPC, EDQUOT); never
    // cleared in a process.
    static bool IsDiskFullError() { return _isDiskFullError.load(); }
    // Downloads in the pool (all classes).
    static size_t PoolSize();
    // The one check of a target file made from a name a caller gave: `root` + "/" + `name`
    // ("/" only when `root` lacks it), or "" with one warning when `name` is empty,
    // absolute, has a ".." component or a NUL, so that it cannot leave `root`.
    static std::string TargetUnder(std::string_view root, std::string_view name);

    // The resource module's observer; installed by it, empty until then.
    static inline DownloadAssetCallback OnDownloadAssetCallback;

    // Tests: the next file write of a download fails with this errno (0: none).
    static void InjectWriteFailure(int errorNumber) { _injectedWriteErrno.store(errorNumber); }
    // Tests only: clears the disk-full latch.
    static void ResetDiskFullLatchForTest() { _isDiskFullError.store(false); }

    // The class name used as the log tag.
    virtual const char* ClassName() const = 0;

    struct WriteState;

protected:
    AbstractDownloader() = default;

private:
    using Key = std::pair<std::string, std::string>;  // address, normalised target
    using Pool = std::map<std::type_index, std::map<Key, std::shared_ptr<AbstractDownloader>>>;

    static Key KeyOf(const std::string& url, const std::string& filePath);
    // Ends the download as Failed in the next per-frame step.
    void FailLater();
    bool PrepareFile();
    void OnMemoryFinished(const engine::HttpResponse* response);
    void OnFragments(const engine::HttpResponse* response,
                     std::vector<engine::HttpFragment>& fragments, bool ended);
    // False, with the warnings, when the answer is not one to take (shutting down included).
    bool Acceptable(const engine::HttpResponse* response);
    bool SizeAsExpected(int64_t received);
    void EndThreadChain(bool abandon);
    void FinishWritten();
    void AbandonFile();
    void Warn(const std::string& msg);
    void DoCallback(DownloadStatus status, const std::optional<Bytes>& resultObj);
    void RemoveFromPool();
    void Detach();
    void SendStartRecord();
    void SendFinishRecord(bool success);

    float progress_ = 0.0f;
    std::vector<DownloaderDelgate> _finishCallbacks;
    std::vector<DownloaderProgressDelegate> _progressCallbacks;
    int64_t _downloaded = 0;
    int64_t _downloadSize = 0;
    std::chrono::system_clock::time_point _startTimeStamp{};
    std::optional<std::chrono::system_clock::time_point> _realTimeStamp;
    std::optional<std::chrono::system_clock::time_point> _endTimeStamp;
    std::type_index _class = typeid(void);
    bool _threadMode = false;
    bool _failedOnMain = false;
    int _versionMajor = 0;
    int _versionMinor = 0;
    std::string _warnings;  // this download's warnings, for its finish record
    std::shared_ptr<WriteState> _writeState;
    std::unique_ptr<engine::SerialQueue> _lastTask;   // the writes
    std::unique_ptr<engine::SerialQueue> _hashQueue;  // the digest, beside the writes

    static Pool _downloadersPool;
    static std::vector<std::shared_ptr<AbstractDownloader>> _downloadersPoolTempList;
    static std::vector<std::shared_ptr<AbstractDownloader>> _downloadersTempList;
    static std::vector<std::shared_ptr<AbstractDownloader>> _failedStarts;
    static std::vector<std::shared_ptr<AbstractDownloader>> _writeChecks;
    static inline float _checkProgressTime = 0.5f;
    static inline double _lastCheckProgressTime = -1.0;
    static inline bool _useThreadDownload = false;
    static inline std::atomic<bool> _isDiskFullError{false};
    static inline bool _downloadErrorMsgEnabled = false;
    static inline std::string _downloadErrorMsg;
    static inline bool _enableDownloadCounter = false;
    static inline std::atomic<int> _injectedWriteErrno{0};
};

template <class T>
std::shared_ptr<T> AbstractDownloader::AutoNew(const std::string& url, const std::string& md5,
                                               const std::string& path, const std::string& filePath,
                                               const std::string& abUrl,
                                               const std::string& progressKey,
                                               const std::string& serverUrl, int64_t totalSize) {
    if (url.empty()) {
        AddErrorMsg("AutoNew", "url is null.", true);
        return nullptr;
    }
    auto& byKey = _downloadersPool[typeid(T)];
    const Key key = KeyOf(url, filePath);
    if (auto it = byKey.find(key); it != byKey.end()) {
        return std::static_pointer_cast<T>(it->second);
    }
    std::shared_ptr<T> d(new T());
    d->_class = typeid(T);
    d->Init(url, md5, path, filePath, abUrl, progressKey, serverUrl, totalSize);
    byKey.emplace(key, d);
    return d;
}

}  // namespace qov
