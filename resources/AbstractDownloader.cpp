/*
 * Runs pooled HTTP downloads that end in memory or in a file. After Init, Start sends the request,
 * whose results come back through OnMemoryFinished or OnFragments and lead to OnFinish, which
 * calls the handlers and disposes. File bodies go to a ".tmp" beside the target, which is renamed
 * only after the writes and the digest check pass. This work runs inline or on two serial queues;
 * in the queued mode CheckDownloadProgress has to be called regularly, because it notices the end.
 * The pool, the waiting lists and the disk-full latch are shared by all downloaders.
 */
#include "resources/AbstractDownloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/base/QOVDef.h"
#include "core/base/QOVLog.h"
#include "core/util/QOVUtils.h"
#include "engine/app/AtomicFile.h"
#include "engine/app/Md5.h"
#include "engine/native/PackageLibrary.h"
#include "engine/net/HttpClient.h"
#include "engine/runtime/ThreadPool.h"
#include "engine/runtime/Time.h"
#include "resources/DownloadCounter.h"

namespace qov {

namespace fs = std::filesystem;

// Downloaders by class and then by KeyOf. OnFinish takes an entry out before its handlers run.
AbstractDownloader::Pool AbstractDownloader::_downloadersPool;
// Copy of the pool for the progress walk, so that handlers may start or end downloads while it
// runs.
std::vector<std::shared_ptr<AbstractDownloader>> AbstractDownloader::_downloadersPoolTempList;
std::vector<std::shared_ptr<AbstractDownloader>> AbstractDownloader::_downloadersTempList;
// Downloads that failed inside Start and wait for the next CheckDownloadProgress to finish them.
std::vector<std::shared_ptr<AbstractDownloader>> AbstractDownloader::_failedStarts;
// Thread-mode downloads whose last task has been posted, polled until their state says finished.
std::vector<std::shared_ptr<AbstractDownloader>> AbstractDownloader::_writeChecks;

// The temporary file of a file-mode download. In the thread mode the pool tasks own it with
// the downloader: the writes run one after another on one queue and the digest on another,
// so hashing overlaps writing; whichever ends last checks and moves the file. The main
// thread reads the results only after it has seen `finished`, which is set last.
struct AbstractDownloader::WriteState {
    std::string tempPath;
    std::string targetPath;
    std::string expectedMd5;
    // -1 while no file is open. The first Write opens it, or Close when the body was empty.
    int fd = -1;
    int64_t written = 0;
    int64_t settled = 0;  // bytes known to be on the device
    engine::Md5 md5;
    std::string checkedMd5;
    // Stays false until Conclude has compared the digest, so it is also false after a failed
    // write.
    bool md5Right = false;
    // Falls to false at the first failure and is not raised again; later writes and the rename
    // depend on it.
    std::atomic<bool> ioRight{true};
    // Set on the main thread to make queued tasks skip their work. A task on the writer queue then
    // deletes the file, so the descriptor is never closed under a running write.
    std::atomic<bool> abandon{false};
    std::atomic<bool> finished{false};
    std::atomic<int> endsLeft{2};  // thread mode: the writer's and the hasher's last tasks
};

namespace {

// A used-up quota counts as a full disk.
bool IsDiskFull(int err) {
    return err == ENOSPC || err == EDQUOT;
}

std::string ErrnoText(int err) {
    return std::generic_category().message(err);
}

// True when `target` lies inside the resource root, the persistent data folder or (a
// relative name) the working directory, without ".." anywhere.
bool InsideStorageRoots(const std::string& target) {
    if (target.empty()) {
        return false;
    }
    // Backslashes are turned first so that "a\..\b" falls apart into parts and its ".." is seen.
    std::string slashed = target;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const fs::path p(slashed);
    for (const fs::path& part : p) {
        if (part == "..") {
            return false;
        }
    }
    if (p.is_relative()) {
        return true;
    }
    const fs::path normal = p.lexically_normal();
    for (const std::string& root : {QOVDef::DataResPathNoFileProtocol(), QOVDef::DataPath()}) {
        if (root.empty()) {
            continue;
        }
        const fs::path r = fs::path(root).lexically_normal();
        // Whole parts are compared, not text, so root "/data/res" does not admit "/data/resx/a".
        // For root "/data/res/" and target "/data/res/a.bin" the walk stops at the root's empty
        // last part against "a.bin", which counts as inside.
        auto [ri, ni] = std::mismatch(r.begin(), r.end(), normal.begin(), normal.end());
        // A root written with a trailing separator ends in an empty part.
        const bool rootDone = ri == r.end() || (std::next(ri) == r.end() && ri->empty());
        // Something must follow the root: the root folder itself is no target.
        if (rootDone && ni != normal.end()) {
            return true;
        }
    }
    return false;
}

void CloseFile(AbstractDownloader::WriteState& w) {
    if (w.fd >= 0) {
        ::close(w.fd);
        w.fd = -1;
    }
}

// May run more than once for the same state: a closed descriptor is -1, and the result of the
// unlink is ignored.
void DeleteTemp(AbstractDownloader::WriteState& w) {
    CloseFile(w);
    ::unlink(w.tempPath.c_str());
}

}  // namespace

// Writes, checks and moves, for both file modes; `latch` is set by a disk-full errno.
struct DownloadFileOps {
    // Taking the value resets it to 0, so one injected errno fails one fragment.
    static int TakeInjected(std::atomic<int>& injected) { return injected.exchange(0); }

    static bool Write(AbstractDownloader::WriteState& w,
                      const std::vector<engine::HttpFragment>& fragments,
                      std::atomic<int>& injected, std::atomic<bool>& latch) {
        // After a failure nothing more is written, as later batches would land behind a gap.
        if (!w.ioRight.load()) {
            return false;
        }
        if (w.fd < 0) {
            w.fd = ::open(w.tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (w.fd < 0) {
                return Failed(w, errno, latch);
            }
        }
        for (const engine::HttpFragment& f : fragments) {
            const uint8_t* p = f.bytes().data();
            size_t left = f.size();
            if (const int err = TakeInjected(injected); err != 0) {
                return Failed(w, err, latch);
            }
            // A write may take only part of the bytes. With 1000 left and 400 taken, the next
            // round starts 400 further on with 600 left. An interrupted call is simply repeated.
            while (left > 0) {
                const ssize_t n = ::write(w.fd, p, left);
                if (n < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    return Failed(w, errno, latch);
                }
                p += n;
                left -= static_cast<size_t>(n);
            }
            Settle(w, static_cast<int64_t>(f.size()));
        }
        return true;
    }

    static void Hash(AbstractDownloader::WriteState& w,
                     const std::vector<engine::HttpFragment>& fragments) {
        for (const engine::HttpFragment& f : fragments) {
            w.md5.Update(f.bytes());
        }
    }

    // Starts writing each fragment out at once and waits for what lies more than a few
    // fragments behind, so the flush before the rename finds little left to do.
    static void Settle(AbstractDownloader::WriteState& w, int64_t added) {
        constexpr int64_t kLag = 8 * 1048576;
        ::sync_file_range(w.fd, w.written, added, SYNC_FILE_RANGE_WRITE);
        w.written += added;
        // With 10 MiB written and nothing settled, upTo is 2 MiB: the call waits for those first 2
        // MiB and leaves the newest 8 under way. The results are not looked at, because the fsync
        // in Close is what decides whether the data arrived.
        if (w.written - w.settled > kLag) {
            const int64_t upTo = w.written - kLag;
            ::sync_file_range(
                w.fd, w.settled, upTo - w.settled,
                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
            w.settled = upTo;
        }
    }

    // Flushes and closes the file.
    static void Close(AbstractDownloader::WriteState& w, std::atomic<bool>& latch) {
        if (w.fd < 0 && w.ioRight.load()) {
            // An empty body: nothing was written yet.
            w.fd = ::open(w.tempPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (w.fd < 0) {
                Failed(w, errno, latch);
            }
        }
        if (w.fd >= 0) {
            // The flush has to precede the rename, or a crash could leave the target name on
            // incomplete data. It is skipped after a failure, since that file gets deleted anyway.
            if (w.ioRight.load() && ::fsync(w.fd) != 0) {
                Failed(w, errno, latch);
            }
            // The descriptor is forgotten whatever close returns, so DeleteTemp cannot close the
            // number a second time after another file has received it.
            const int closed = ::close(w.fd);
            w.fd = -1;
            if (closed != 0 && w.ioRight.load()) {
                Failed(w, errno, latch);
            }
        }
    }

    // When every write went through, checks the digest and renames the file over the
    // target. Every failure deletes the temporary file.
    static void Conclude(AbstractDownloader::WriteState& w, std::atomic<bool>& latch) {
        // Needs the file closed and every fragment hashed, which the callers ensure by their order
        // or through endsLeft.
        if (!w.ioRight.load()) {
            DeleteTemp(w);
            return;
        }
        w.checkedMd5 = w.md5.FinishHex();
        // Without an expected digest, whatever was received counts as right.
        w.md5Right = w.expectedMd5.empty() || engine::Md5::SameHex(w.checkedMd5, w.expectedMd5);
        if (!w.md5Right) {
            DeleteTemp(w);
            return;
        }
        int err = 0;
        // A failed move clears ioRight while md5Right stays true, so it is reported as an io
        // failure and not as a wrong digest.
        if (!engine::AtomicFile::Move(w.tempPath, w.targetPath, nullptr, &err)) {
            Failed(w, err, latch);
            DeleteTemp(w);
        }
    }

    // Thread mode: the last of the writer's and the hasher's final tasks concludes.
    static void EndOne(AbstractDownloader::WriteState& w, std::atomic<bool>& latch) {
        // fetch_sub gives the value before the subtraction: the first task to end sees 2 and
        // leaves, the second sees 1 and concludes. An abandoned state is left to the deleting
        // task, which sets finished itself.
        if (w.endsLeft.fetch_sub(1) == 1 && !w.abandon.load()) {
            Conclude(w, latch);
            w.finished.store(true);
        }
    }

    // Returns false so that Write can pass the result straight on. A full disk also sets the
    // shared latch, which makes later Starts fail without a request.
    static bool Failed(AbstractDownloader::WriteState& w, int err, std::atomic<bool>& latch) {
        w.ioRight.store(false);
        if (IsDiskFull(err)) {
            latch.store(true);
        }
        return false;
    }
};
AbstractDownloader::~AbstractDownloader() = default;

// The path is normalised so that "a/./b" and "a/b" give one key. Memory downloads have an empty
// second half and differ by URL alone.
AbstractDownloader::Key AbstractDownloader::KeyOf(const std::string& url,
                                                  const std::string& filePath) {
    return {url, filePath.empty() ? std::string() : fs::path(filePath).lexically_normal().string()};
}

void AbstractDownloader::Init(const std::string& url, const std::string& md5,
                              const std::string& path, const std::string& filePath,
                              const std::string& abUrl, const std::string& progressKey,
                              const std::string& serverUrl, int64_t totalSize) {
    Url = url;
    MD5 = md5;
    OrgPath = path;
    FilePath = filePath;
    ABUrl = abUrl;
    ProgressKey = progressKey;
    HttpRequest = engine::HttpRequest::Create(url, engine::HttpMethod::Get, serverUrl);
    IsDownloading = false;
    // Above 0 this is the exact size the body must have and the base of the progress. Otherwise
    // the length from the response serves for progress and the size is not checked.
    TotalSize = totalSize;
    SetProgress(0.0f);
    IsCompleted = false;
    IsError = false;
    IsDisposed = false;
    ResultObject.reset();
    IsWriteFinish = false;
    IsIORight = true;
    IsDownloadCompleted = false;
    HttpRequest->SetTimeout(std::chrono::seconds(kTimeoutSeconds));
    HttpRequest->SetDisableCache(true);
    QOVLog::Info(ClassName(), "Download Asset Url: {0}, MD5: {1}, FilePath: {2}.", Url, MD5,
                 FilePath);
}

// The last count is kept, so it can still be read when there is no request to ask.
int64_t AbstractDownloader::Downloaded() {
    if (HttpRequest) {
        _downloaded = HttpRequest->downloaded();
    }
    return _downloaded;
}

int64_t AbstractDownloader::DownloadSize() {
    if (TotalSize > 0) {
        return TotalSize;
    }
    if (HttpRequest) {
        // A negative length is shown as 0.
        _downloadSize = std::max<int64_t>(0, HttpRequest->contentLength());
    }
    return _downloadSize;
}

// Empty callbacks are turned away here, because DoCallback calls each entry without testing it.
void AbstractDownloader::AddCallback(DownloaderDelgate callback) {
    if (callback) {
        _finishCallbacks.push_back(std::move(callback));
    }
}

void AbstractDownloader::AddProgressCallback(DownloaderProgressDelegate callback) {
    if (callback) {
        _progressCallbacks.push_back(std::move(callback));
    }
}

// Collects the warnings, one per line, for the finish record and also logs each of them.
void AbstractDownloader::Warn(const std::string& msg) {
    if (!_warnings.empty()) {
        _warnings += "\n";
    }
    _warnings += msg;
    AddErrorMsg(ClassName(), msg, true);
}

// Start does not call handlers itself, so its caller never sees a callback before Start has
// returned. The shared pointer keeps the downloader alive until the next check.
void AbstractDownloader::FailLater() {
    _failedStarts.push_back(shared_from_this());
}

void AbstractDownloader::Start() {
    // A downloader runs once: a repeated Start, or one after the end, does nothing.
    if (IsDownloading || IsCompleted || IsDisposed) {
        return;
    }
    IsDownloading = true;
    _startTimeStamp = std::chrono::system_clock::now();
    if (_isDiskFullError.load()) {
        FailLater();
        return;
    }
    // The request is held by the downloader and holds these handlers, so a strong pointer in them
    // would form a cycle. With a weak one, a late event finds nothing and returns.
    std::weak_ptr<AbstractDownloader> weak = weak_from_this();
    HttpRequest->OnProgress([weak](engine::HttpRequest&, int64_t received, int64_t length) {
        std::shared_ptr<AbstractDownloader> self = weak.lock();
        if (!self) {
            return;
        }
        // The first progress event marks when data really began to flow, as opposed to when Start
        // was called.
        if (!self->_realTimeStamp) {
            self->_realTimeStamp = std::chrono::system_clock::now();
        }
        // With a TotalSize of 200 and 50 bytes received the progress is 0.25. The cap at 1 covers
        // a body longer than announced.
        const int64_t size = self->TotalSize > 0 ? self->TotalSize : length;
        // No size known yet: no progress to tell.
        if (size > 0) {
            self->OnProgress(
                std::min(1.0f, static_cast<float>(received) / static_cast<float>(size)));
        }
    });
    if (FilePath.empty()) {
        HttpRequest->OnFinished([weak](engine::HttpRequest&, const engine::HttpResponse* r) {
            if (std::shared_ptr<AbstractDownloader> self = weak.lock()) {
                self->OnMemoryFinished(r);
            }
        });
    } else {
        // The target is checked and the write state made before the request goes out, because the
        // first fragments already need both.
        if (!PrepareFile()) {
            FailLater();
            return;
        }
        HttpRequest->SetStreaming(true, kFragmentSize);
        HttpRequest->OnFragments([weak](engine::HttpRequest&, const engine::HttpResponse* r,
                                        std::vector<engine::HttpFragment>& batch, bool ended) {
            if (std::shared_ptr<AbstractDownloader> self = weak.lock()) {
                self->OnFragments(r, batch, ended);
            }
        });
    }
    SendStartRecord();
    if (!HttpRequest->Send()) {
        AddErrorMsg("Start", "the request cannot be sent: " + Url, true);
        // Only file mode has a write state. It is given up here because no fragment will arrive to
        // end it.
        if (_writeState) {
            AbandonFile();
        }
        FailLater();
    }
}

std::string AbstractDownloader::TargetUnder(std::string_view root, std::string_view name) {
    // A refused name gives an empty string. Callers have to test for it, because an empty FilePath
    // selects the memory mode.
    if (!engine::PackageLibrary::IsContainedName(name)) {
        AddErrorMsg("TargetUnder", "download target refused: " + std::string(name), true);
        return {};
    }
    std::string target(root);
    if (!target.empty() && target.back() != '/' && target.back() != '\\') {
        target.push_back('/');
    }
    target.append(name);
    return target;
}

bool AbstractDownloader::PrepareFile() {
    if (!InsideStorageRoots(FilePath)) {
        AddErrorMsg("Start", "download target outside the storage roots: " + FilePath, true);
        return false;
    }
    const Key key = KeyOf(Url, FilePath);
    for (const auto& [cls, byKey] : _downloadersPool) {
        for (const auto& [k, other] : byKey) {
            // Only the path half of the key is compared, across all classes: two running downloads
            // of different URLs to one target would write the same ".tmp".
            if (other.get() != this && k.second == key.second && other->IsDownloading &&
                !other->IsCompleted) {
                AddErrorMsg("Start", "download target taken by " + other->Url + ": " + FilePath,
                            true);
                return false;
            }
        }
    }
    std::error_code ec;
    const fs::path parent = fs::path(FilePath).parent_path();
    if (!parent.empty()) {
        fs::create_directories(parent, ec);
        if (ec) {
            // A full disk sets the latch instead of logging a message.
            if (IsDiskFull(ec.value())) {
                _isDiskFullError.store(true);
            } else {
                AddErrorMsg("Start", ec.message() + ": " + parent.string(), true);
            }
            return false;
        }
    }
    // The temporary file lies in the target's own folder, so the final move stays on one file
    // system.
    const std::string temp = FilePath + ".tmp";
    // Every download starts from zero.
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
        AddErrorMsg("Start", ErrnoText(errno) + ": " + temp, true);
        return false;
    }
    // The mode is fixed per download here, so a later change of the setting does not touch one
    // that is under way.
    _threadMode = _useThreadDownload;
    _writeState = std::make_shared<WriteState>();
    _writeState->tempPath = temp;
    _writeState->targetPath = FilePath;
    _writeState->expectedMd5 = MD5;
    if (_threadMode) {
        _lastTask = std::make_unique<engine::SerialQueue>();
        _hashQueue = std::make_unique<engine::SerialQueue>();
    }
    return true;
}

bool AbstractDownloader::Acceptable(const engine::HttpResponse* response) {
    // During shutdown the response is refused without a warning.
    if (engine::HttpClient::IsShuttingDown()) {
        return false;
    }
    // No response means that the request ended without an answer; its state then tells why.
    if (!response) {
        Warn(std::string("Http Request State: ") +
             engine::HttpRequestStateName(HttpRequest->state()) + " url: " + Url);
        return false;
    }
    const int code = response->statusCode;
    // 200 to 399 passes, so 206 is accepted and 404 refused.
    if (code < 200 || code >= 400) {
        Warn("Http Request code not between 200~400: " + std::to_string(code) + " url: " + Url);
        if (!response->message.empty()) {
            Warn(response->message + " (url:" + Url + ")");
        }
        return false;
    }
    _versionMajor = response->versionMajor;
    _versionMinor = response->versionMinor;
    return true;
}

bool AbstractDownloader::SizeAsExpected(int64_t received) {
    // With a TotalSize of 1000, a body of 990 bytes fails. A TotalSize of 0 accepts every length.
    if (TotalSize > 0 && received != TotalSize) {
        Warn("Error: size mismatch. url: " + Url + ", " + std::to_string(TotalSize) + ", " +
             std::to_string(received));
        return false;
    }
    return true;
}

void AbstractDownloader::OnMemoryFinished(const engine::HttpResponse* response) {
    if (!Acceptable(response)) {
        OnFinish(std::nullopt, false);
        return;
    }
    // The length is compared before the digest, which spares hashing a body that is already known
    // to be wrong.
    if (!SizeAsExpected(static_cast<int64_t>(response->data.size()))) {
        OnFinish(std::nullopt, false);
        return;
    }
    if (!MD5.empty()) {
        const std::string computed = QOVUtils::CalcMD5(response->data);
        if (!engine::Md5::SameHex(computed, MD5)) {
            Warn("Error: md5 verification failed 2. url: " + Url + ", " + MD5 + ", " + computed);
            OnFinish(std::nullopt, false);
            return;
        }
    }
    OnFinish(response->data, true);
}

void AbstractDownloader::OnFragments(const engine::HttpResponse* response,
                                     std::vector<engine::HttpFragment>& fragments, bool ended) {
    // Once the end has been handled, late batches are ignored.
    if (IsDownloadCompleted) {
        return;
    }
    // The size can be judged only with the last batch, but the response is tested with each one.
    if (!Acceptable(response) || (ended && !SizeAsExpected(HttpRequest->downloaded()))) {
        _failedOnMain = true;
        // In thread mode tasks may still be using the file, so the finish waits until the queue
        // has deleted it and CheckDownloadProgress calls FinishWritten. Inline, nothing else holds
        // the file and the download ends at once.
        if (_threadMode) {
            HttpRequest->Abort();
            EndThreadChain(true);
        } else {
            AbandonFile();
            OnFinish(std::nullopt, false);
        }
        return;
    }
    WriteState& w = *_writeState;
    if (_threadMode) {
        if (!w.ioRight.load()) {
            // A write failed: the rest of the body is not worth fetching.
            HttpRequest->Abort();
            EndThreadChain(true);
            return;
        }
        // Both queues read the same batch, which is const and shared, so its bytes live until the
        // slower queue is done with them.
        auto batch =
            std::make_shared<const std::vector<engine::HttpFragment>>(std::move(fragments));
        std::shared_ptr<WriteState> state = _writeState;
        _lastTask->Post([state, batch, ended] {
            if (state->finished.load()) {
                return;
            }
            if (state->abandon.load()) {
                DeleteTemp(*state);
                state->finished.store(true);
                return;
            }
            // The result is not needed here: ioRight keeps a failure, and on the last batch Close
            // and EndOne must run regardless, or finished would never be set.
            DownloadFileOps::Write(*state, *batch, _injectedWriteErrno, _isDiskFullError);
            if (ended) {
                DownloadFileOps::Close(*state, _isDiskFullError);
                DownloadFileOps::EndOne(*state, _isDiskFullError);
            }
        });
        // An abandoned state is only skipped here; deleting the file belongs to the writer queue.
        _hashQueue->Post([state, batch, ended] {
            if (state->finished.load() || state->abandon.load()) {
                return;
            }
            DownloadFileOps::Hash(*state, *batch);
            if (ended) {
                DownloadFileOps::EndOne(*state, _isDiskFullError);
            }
        });
        // The main thread has no more batches to pass on. From here CheckDownloadProgress waits
        // for the two queues.
        if (ended) {
            _endTimeStamp = std::chrono::system_clock::now();
            IsDownloadCompleted = true;
            _writeChecks.push_back(shared_from_this());
        }
        return;
    }
    if (!DownloadFileOps::Write(w, fragments, _injectedWriteErrno, _isDiskFullError)) {
        IsIORight = false;
        Warn("Error: io failed. url: " + Url);
        AbandonFile();
        OnFinish(std::nullopt, false);
        return;
    }
    // Inline, the bytes are hashed after their write, and on the last batch before Conclude asks
    // for the digest.
    DownloadFileOps::Hash(w, fragments);
    if (!ended) {
        return;
    }
    // Taken before the last flush and the check, so neither counts in the recorded time.
    _endTimeStamp = std::chrono::system_clock::now();
    IsDownloadCompleted = true;
    DownloadFileOps::Close(w, _isDiskFullError);
    DownloadFileOps::Conclude(w, _isDiskFullError);
    IsIORight = w.ioRight.load();
    IsMD5Right = w.md5Right;
    CheckedMD5 = w.checkedMd5;
    // The io result is tested first, because after a failed write no digest was computed and
    // IsMD5Right is false as well.
    if (!IsIORight) {
        Warn("Error: io failed. url: " + Url);
        OnFinish(std::nullopt, false);
    } else if (!IsMD5Right) {
        Warn("Error: md5 verification failed 1. url: " + Url + ", " + MD5 + ", " + CheckedMD5);
        OnFinish(std::nullopt, false);
    } else {
        IsWriteFinish = true;
        OnFinish(std::nullopt, true);
    }
}

// Ends the writer queue early, at most once per download. With abandon set, the tasks already
// waiting skip their work, and the task posted behind them deletes the file and sets finished.
void AbstractDownloader::EndThreadChain(bool abandon) {
    if (!_writeState || IsDownloadCompleted) {
        return;
    }
    IsDownloadCompleted = true;
    if (abandon) {
        _writeState->abandon.store(true);
    }
    std::shared_ptr<WriteState> state = _writeState;
    _lastTask->Post([state] {
        if (state->finished.load()) {
            return;
        }
        DeleteTemp(*state);
        state->finished.store(true);
    });
    _writeChecks.push_back(shared_from_this());
}

// Runs on the main thread after finished was seen, so the plain fields of the state can be read
// without a lock.
void AbstractDownloader::FinishWritten() {
    WriteState& w = *_writeState;
    IsIORight = w.ioRight.load() && !w.abandon.load();
    IsMD5Right = w.md5Right;
    CheckedMD5 = w.checkedMd5;
    IsWriteFinish = true;
    // The reason was already logged when the failure was found, so no second warning is added.
    if (_failedOnMain) {
        OnFinish(std::nullopt, false);
        return;
    }
    if (!IsIORight) {
        Warn("Error: io failed. url: " + Url);
    }
    if (!IsMD5Right) {
        Warn("Error: md5 verification failed 3. url: " + Url + ", " + MD5 + ", " + CheckedMD5);
    }
    OnFinish(std::nullopt, IsMD5Right && IsIORight);
}

// Unlike EndThreadChain this does not enter _writeChecks, so no FinishWritten follows and the
// caller has to end the download itself.
void AbstractDownloader::AbandonFile() {
    if (!_writeState) {
        return;
    }
    _writeState->abandon.store(true);
    if (_threadMode) {
        std::shared_ptr<WriteState> state = _writeState;
        _lastTask->Post([state] {
            DeleteTemp(*state);
            state->finished.store(true);
        });
    } else {
        DeleteTemp(*_writeState);
        _writeState->finished.store(true);
    }
}

void AbstractDownloader::OnProgress(float progress) {
    SetProgress(progress);
}

// The one way to a reported end. Flags and result are set before the handlers run, so these see
// the final state, and IsCompleted must be true for Dispose to act. Progress goes to 1 on failure
// too.
void AbstractDownloader::OnFinish(std::optional<Bytes> resultObj, bool success) {
    SetProgress(1.0f);
    IsDownloading = false;
    ResultObject = std::move(resultObj);
    IsCompleted = true;
    IsError = !success;
    // A handler that retries must get a new downloader, not this finished one.
    RemoveFromPool();
    SendFinishRecord(success);
    DoCallback(success ? DownloadStatus::Success : DownloadStatus::Failed, ResultObject);
    Dispose();
}

void AbstractDownloader::DoCallback(DownloadStatus status, const std::optional<Bytes>& resultObj) {
    // A handler may let go of the last outside reference, so the object holds itself until the
    // loop is over.
    std::shared_ptr<AbstractDownloader> keep = shared_from_this();
    if (!engine::HttpClient::IsShuttingDown()) {
        // By index: a handler may add another, which is called too.
        for (size_t i = 0; i < _finishCallbacks.size(); ++i) {
            // The callback is copied before the call, because a handler that adds another can make
            // the vector move its elements.
            DownloaderDelgate callback = _finishCallbacks[i];
            callback(status, resultObj);
        }
        if (OnDownloadAssetCallback) {
            DownloadAssetCallback observer = OnDownloadAssetCallback;
            observer(status, GetProgress(), OrgPath, MD5, static_cast<float>(Downloaded()),
                     TotalSize);
        }
    }
    _finishCallbacks.clear();
}

void AbstractDownloader::RemoveFromPool() {
    auto cls = _downloadersPool.find(_class);
    if (cls == _downloadersPool.end()) {
        return;
    }
    auto it = cls->second.find(KeyOf(Url, FilePath));
    // The entry goes only if it is this very object: a newer downloader may already hold the same
    // key.
    if (it != cls->second.end() && it->second.get() == this) {
        cls->second.erase(it);
    }
}

void AbstractDownloader::Dispose() {
    // An unfinished download is left running; ReleaseAll stops those through Detach.
    if (!IsCompleted || IsDisposed) {
        return;
    }
    // Leaving the pool may drop the last reference while the function still has work to do.
    std::shared_ptr<AbstractDownloader> keep = shared_from_this();
    RemoveFromPool();
    if (HttpRequest) {
        HttpRequest->DetachCallbacks();
        HttpRequest->Abort();
    }
    DoDispose();
    IsDisposed = true;
}

// Despite its name this too skips an unfinished download. It differs from Dispose in leaving the
// pool and the request alone.
void AbstractDownloader::ForceDispose() {
    if (!IsCompleted || IsDisposed) {
        return;
    }
    DoDispose();
    IsDisposed = true;
}

void AbstractDownloader::DoDispose() {
    _lastTask.reset();
    _hashQueue.reset();
    _finishCallbacks.clear();
    _progressCallbacks.clear();
}

// Stops an unfinished download without telling its handlers. The queues are kept, unlike in
// DoDispose, so that ReleaseAll can still wait for them.
void AbstractDownloader::Detach() {
    _finishCallbacks.clear();
    _progressCallbacks.clear();
    if (HttpRequest) {
        HttpRequest->DetachCallbacks();
        HttpRequest->Abort();
    }
    if (_writeState && !_writeState->finished.load()) {
        AbandonFile();
    }
    IsDisposed = true;
}

void AbstractDownloader::CheckDownloadProgress() {
    if (!_failedStarts.empty()) {
        std::vector<std::shared_ptr<AbstractDownloader>> failed;
        // The list is emptied before the handlers run: a retry that fails in Start joins the new
        // list and waits for the next call.
        failed.swap(_failedStarts);
        for (const auto& d : failed) {
            if (!d->IsCompleted && !d->IsDisposed) {
                d->OnFinish(std::nullopt, false);
            }
        }
    }
    if (!_writeChecks.empty()) {
        // Works on a copy, because the handlers behind FinishWritten can start or end downloads
        // and so change _writeChecks.
        _downloadersTempList.assign(_writeChecks.begin(), _writeChecks.end());
        for (const auto& d : _downloadersTempList) {
            if (!d->_writeState->finished.load()) {
                continue;
            }
            _writeChecks.erase(std::find(_writeChecks.begin(), _writeChecks.end(), d));
            // A download disposed in the meantime just leaves the list and reports nothing.
            if (!d->IsCompleted && !d->IsDisposed) {
                d->FinishWritten();
            }
        }
        _downloadersTempList.clear();
    }
    const double now = engine::Time::timeAsDouble();
    // Failed starts and finished files are handled on every call, progress only once per interval.
    // With an interval of 0.5 a call 0.2 after the last report stops here; a negative last time
    // lets the first one through.
    if (_lastCheckProgressTime >= 0.0 && now - _lastCheckProgressTime < _checkProgressTime) {
        return;
    }
    _downloadersPoolTempList.clear();
    for (const auto& [cls, byKey] : _downloadersPool) {
        for (const auto& [key, d] : byKey) {
            _downloadersPoolTempList.push_back(d);
        }
    }
    for (const auto& d : _downloadersPoolTempList) {
        // A handler called earlier in this walk may have ended a download that is still in the
        // copy.
        if (d->IsCompleted || d->IsDisposed || !d->IsDownloading) {
            continue;
        }
        const float downloaded = static_cast<float>(d->Downloaded());
        for (size_t i = 0; i < d->_progressCallbacks.size(); ++i) {
            DownloaderProgressDelegate callback = d->_progressCallbacks[i];
            callback(DownloadStatus::Progress, d->GetProgress(), downloaded);
        }
        // Tested again, because the progress callbacks just called may have completed it.
        if (OnDownloadAssetCallback && !d->IsCompleted) {
            DownloadAssetCallback observer = OnDownloadAssetCallback;
            observer(DownloadStatus::Progress, d->GetProgress(), d->OrgPath, d->MD5, downloaded,
                     d->TotalSize);
        }
    }
    _downloadersPoolTempList.clear();
    _lastCheckProgressTime = now;
}

void AbstractDownloader::ReleaseAll() {
    std::vector<std::shared_ptr<AbstractDownloader>> all;
    for (const auto& [cls, byKey] : _downloadersPool) {
        for (const auto& [key, d] : byKey) {
            all.push_back(d);
        }
    }
    // Downloads whose file is being checked are still pooled: they end in OnFinish.
    _downloadersPool.clear();
    _failedStarts.clear();
    _writeChecks.clear();
    // ForceDispose settles the completed ones; what is still not disposed after it is running or
    // never started, and Detach stops it.
    for (const auto& d : all) {
        d->ForceDispose();
        if (!d->IsDisposed) {
            d->Detach();
        }
    }
    // Each write chain closes and deletes its file before a new download may take the name.
    for (const auto& d : all) {
        // Only thread-mode downloads have queues, and PrepareFile makes both together, so testing
        // one is enough.
        if (d->_lastTask) {
            d->_lastTask->WaitIdle();
            d->_hashQueue->WaitIdle();
        }
    }
    // A negative time makes the next CheckDownloadProgress report without waiting for the
    // interval.
    _lastCheckProgressTime = -1.0;
}

void AbstractDownloader::SetCheckProgressTime(float seconds) {
    // Zero and negative intervals are ignored and the former value stays.
    if (seconds > 0.0f) {
        _checkProgressTime = seconds;
    }
}

void AbstractDownloader::AddErrorMsg(const std::string& tag, const std::string& msg,
                                     bool isWarning) {
    if (isWarning) {
        QOVLog::Warning(tag, "{0}", msg);
    } else {
        QOVLog::Error(tag, "{0}", msg);
    }
    // The collected text starts each message after a blank line and grows only while collecting is
    // switched on.
    if (_downloadErrorMsgEnabled) {
        _downloadErrorMsg += "\n\n";
        _downloadErrorMsg += msg;
    }
}

size_t AbstractDownloader::PoolSize() {
    size_t n = 0;
    for (const auto& [cls, byKey] : _downloadersPool) {
        n += byKey.size();
    }
    return n;
}

void AbstractDownloader::SendStartRecord() {
    if (!_enableDownloadCounter) {
        return;
    }
    auto info = std::make_shared<DownloadCounterInfo>();
    info->fileName = Url;
    info->md5 = MD5;
    info->url = HttpRequest->currentHost();
    info->fileSize = static_cast<int>(TotalSize);
    info->startTimeStamp = DownloadCounter::TimeStamp(_startTimeStamp);
    info->action = "StartDownload";
    DownloadCounter::AddStartCounterInfo(Url, info);
}

void AbstractDownloader::SendFinishRecord(bool success) {
    if (!_enableDownloadCounter) {
        return;
    }
    const auto now = std::chrono::system_clock::now();
    // A download that failed before its body was complete has no end time, so the present moment
    // stands in. A start at 10.0 s and an end at 12.5 s are recorded as 2500.
    const auto end = _endTimeStamp.value_or(now);
    auto info = std::make_shared<DownloadCounterInfo>();
    info->fileName = Url;
    info->time = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - _startTimeStamp).count());
    info->versionMajor = _versionMajor;
    info->versionMinor = _versionMinor;
    info->md5 = MD5;
    info->url = HttpRequest ? HttpRequest->currentHost() : std::string();
    info->fileSize = static_cast<int>(TotalSize);
    info->action = "FinishDownload";
    info->errorMsg = _warnings;
    info->isSuccess = success;
    info->realStartTimeStamp = _realTimeStamp ? DownloadCounter::TimeStamp(*_realTimeStamp) : "";
    info->endTimeStamp = DownloadCounter::TimeStamp(end);
    DownloadCounter::AddCounterInfo(Url, info);
}

}  // namespace qov
