/*
 * Drives curl transfers on one worker thread and carries their results to the main thread. Submit
 * queues a command; the worker starts an easy handle for it, curl's callbacks fill the
 * HttpTransfer, and Complete and Finish publish the outcome. RequestHttpDrain then posts
 * DeliverOnMain, which runs the request's handlers. The two threads meet in the transfer: its lock
 * guards the ready fragments, the head, the final response and the drain flags, while byte counts
 * are atomics. Easy handles are used only on the worker, and the in-flight map only by the
 * client's own methods and DeliverOnMain.
 */
#include "engine/net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/app/Application.h"
#include "engine/app/Logger.h"
#include "engine/app/Utf8.h"
#include "engine/net/HttpTransfer.h"
#include "engine/runtime/Runtime.h"

namespace engine {

std::atomic<bool> HttpClient::shuttingDown_{false};

namespace {

using detail::HttpTransfer;

// Each Worker calls this before it makes a curl handle; call_once makes a second client built at
// the same time wait until the set-up is complete.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Log lines name the address without its query, which may carry tokens.
std::string ForLog(const std::string& url) {
    return Utf8::Sanitized(std::string_view(url).substr(0, url.find_first_of("?#")));
}

std::string_view TrimLineEnd(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) {
        s.remove_suffix(1);
    }
    return s;
}

// The string curl returns belongs to the easy handle, so it is copied here and stays valid after
// the handle is cleaned up.
std::string EffectiveUrl(CURL* easy) {
    char* url = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    return url ? std::string(url) : std::string();
}

}  // namespace

// Merges many arrivals into one main-thread call: while drainPosted is set, further fragments just
// wait in the ready list. DeliverOnMain clears the flag under the same lock in which it takes that
// list, so a fragment is either in the batch taken or causes a new post. The posted closure owns a
// reference, which keeps the transfer alive until it has run.
void detail::RequestHttpDrain(HttpTransfer& t) {
    {
        std::lock_guard guard(t.lock);
        if (t.drainPosted) {
            return;
        }
        t.drainPosted = true;
    }
    std::shared_ptr<HttpTransfer> self = t.shared_from_this();
    // If the post is refused the flag must go back, or later arrivals would take a delivery for
    // pending and never ask for one.
    if (!Runtime::PostToMain([self] { HttpClient::DeliverOnMain(self); })) {
        std::lock_guard guard(t.lock);
        t.drainPosted = false;
    }
}

namespace {

std::shared_ptr<HttpResponse> MakeResponse(HttpTransfer& t) {
    auto r = std::make_shared<HttpResponse>();
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    r->statusCode = static_cast<int>(code);
    r->message = t.reason;
    long version = 0;
    curl_easy_getinfo(t.easy, CURLINFO_HTTP_VERSION, &version);
    // A version not listed here leaves the response's default version numbers in place.
    switch (version) {
        case CURL_HTTP_VERSION_1_0:
            r->versionMajor = 1;
            break;
        case CURL_HTTP_VERSION_1_1:
            r->versionMajor = 1;
            r->versionMinor = 1;
            break;
        case CURL_HTTP_VERSION_2_0:
            r->versionMajor = 2;
            break;
        case CURL_HTTP_VERSION_3:
            r->versionMajor = 3;
            break;
        default:
            break;
    }
    return r;
}

// Curl gives -1 when the server declared no length, as with a chunked body; the same value means
// unknown to readers of contentLength.
void ReadContentLength(HttpTransfer& t) {
    curl_off_t length = -1;
    curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    t.contentLength.store(length >= 0 ? static_cast<int64_t>(length) : -1);
}

// The status of the body about to stream, published once its first bytes arrive.
void PublishHead(HttpTransfer& t) {
    // Runs on the first OnWrite of a transfer. The response and address are built before the lock
    // is taken, so the main thread waits only for two moves.
    t.headPublished = true;
    ReadContentLength(t);
    std::shared_ptr<const HttpResponse> head = MakeResponse(t);
    std::string url = EffectiveUrl(t.easy);
    if (!t.streaming) {
        const int64_t declared = t.contentLength.load();
        // The declared length is just the server's claim. Reserving more than maxBody would
        // allocate memory for a body that OnWrite is going to refuse.
        if (declared > 0 && declared <= t.maxBody) {
            t.whole.reserve(static_cast<size_t>(declared));
        }
    }
    std::lock_guard guard(t.lock);
    t.head = std::move(head);
    t.currentUrl = std::move(url);
}

// Curl calls this for each header line, for every response of a redirect chain; only status lines
// matter here. Returning anything but the line's length makes curl fail the transfer.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<HttpTransfer*>(user);
    const size_t len = size * count;
    const std::string_view line(data, len);
    if (line.starts_with("HTTP/")) {
        // A new response of the redirect chain.
        const size_t code = line.find(' ');
        // In "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, so the reason is "Not Found". A
        // status line without a second space gives an empty reason.
        const size_t text = code == std::string_view::npos ? code : line.find(' ', code + 1);
        t.reason = text == std::string_view::npos ? std::string()
                                                  : std::string(TrimLineEnd(line.substr(text + 1)));
        const std::string url = EffectiveUrl(t.easy);
        // sawHttps stays set for the rest of the chain. The redirect protocols set in Start cover
        // chains that begin on https; this check covers http to https and back to http, where http
        // has to remain an allowed protocol.
        if (url.starts_with("https:")) {
            t.sawHttps = true;
        } else if (t.sawHttps) {
            t.downgraded = true;
            return 0;
        }
    }
    return len;
}

// Takes body bytes from curl. The budget is checked before anything is counted or stored, because
// curl hands over the same bytes again after a pause, and counting them first would count them
// twice. As the check comes before the addition, outstanding may exceed the limit by up to one
// write.
size_t OnWrite(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<HttpTransfer*>(user);
    const size_t len = size * count;
    detail::HttpFlow& flow = *t.flow;
    if (t.streaming && flow.outstanding.load() >= flow.limit) {
        // A fragment dropped between the first check and this store sees paused still false and
        // wakes nobody. The second look at outstanding catches that case; without it the transfer
        // could stay paused with its budget free.
        flow.paused.store(true);
        if (flow.outstanding.load() >= flow.limit) {
            t.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        flow.paused.store(false);
    }
    // A body of exactly maxBody bytes passes. The flag lets Complete tell this stop from other
    // write errors.
    if (t.received + static_cast<int64_t>(len) > t.maxBody) {
        t.tooLarge = true;
        return 0;
    }
    if (!t.headPublished) {
        PublishHead(t);
    }
    t.received += static_cast<int64_t>(len);
    t.downloaded.store(t.received);
    if (!t.streaming) {
        t.whole.insert(t.whole.end(), data, data + len);
    } else {
        // The whole write is charged at once, including bytes that stay in pending. They are given
        // back when the fragment holding them is dropped, or by Release if they never became a
        // fragment.
        flow.outstanding.fetch_add(static_cast<int64_t>(len));
        const char* p = data;
        size_t left = len;
        while (left > 0) {
            if (t.pending.capacity() < t.fragmentSize) {
                t.pending.reserve(t.fragmentSize);
            }
            // Fragments are cut to exactly fragmentSize. With a size of 4 and 3 bytes pending, a
            // write of 6 takes 1 to complete a fragment, then 4 for another, and leaves 1 pending.
            const size_t take = std::min(left, t.fragmentSize - t.pending.size());
            t.pending.insert(t.pending.end(), p, p + take);
            p += take;
            left -= take;
            if (t.pending.size() == t.fragmentSize) {
                HttpFragment fragment(std::move(t.pending), t.flow);
                t.pending = {};
                std::lock_guard guard(t.lock);
                t.ready.push_back(std::move(fragment));
            }
        }
    }
    detail::RequestHttpDrain(t);
    return len;
}

}  // namespace

// The thread, its curl multi handle and the transfers running on it. Other threads touch just the
// command list and stop flag (under the lock), the atomic host limit and the waker; the rest
// belongs to Run.
struct HttpClient::Worker {
    // With add set the transfer is started, otherwise it is removed. The reference keeps the
    // transfer alive while the command waits.
    struct Command {
        bool add = false;
        std::shared_ptr<HttpTransfer> transfer;
    };

    explicit Worker(int hostLimit) : wantedHostLimit(hostLimit) {
        GlobalInit();
        multi = curl_multi_init();
        waker = std::make_shared<detail::HttpWaker>();
        waker->multi = multi;
        // Started last, because Run uses the multi handle and the waker straight away.
        thread = std::thread([this] { Run(); });
    }

    ~Worker() {
        {
            std::lock_guard guard(lock);
            stop = true;
        }
        // Run reads the stop flag once per turn, so waking it spares the join a poll of up to a
        // second.
        waker->Wake();
        thread.join();
    }

    void Post(Command command) {
        {
            std::lock_guard guard(lock);
            commands.push_back(std::move(command));
        }
        // Woken after the push, so the turn that follows finds the command. Commands keep their
        // order, which puts a transfer's start ahead of its removal.
        waker->Wake();
    }

    void Run() {
        std::vector<Command> batch;
        for (;;) {
            {
                std::lock_guard guard(lock);
                if (stop) {
                    break;
                }
                // The list is swapped out so that starting transfers and running curl happen
                // without the lock, and Post never waits for the network. Once stop is seen,
                // commands still queued are not carried out.
                batch.swap(commands);
            }
            for (Command& c : batch) {
                if (c.add) {
                    Start(c.transfer);
                } else if (c.transfer->easy) {
                    Remove(*c.transfer);
                }
            }
            batch.clear();
            const int limit = wantedHostLimit.load();
            // The multi handle is changed only on this thread, so SetSettings just stores the
            // wish. hostLimit starts at -1, which makes the first turn apply any real limit.
            if (limit != hostLimit) {
                hostLimit = limit;
                curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(limit));
            }
            Unpause();
            int running = 0;
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg != CURLMSG_DONE) {
                    continue;
                }
                auto it = active.find(msg->easy_handle);
                if (it != active.end()) {
                    // Complete erases the map entry, so this copy keeps the transfer alive through
                    // the call.
                    std::shared_ptr<HttpTransfer> t = it->second;
                    Complete(*t, msg->data.result);
                }
            }
            // Waits for socket activity, a wake or one second, whichever comes first.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        // Transfers cut off by the stop are removed without Finish, so no result is posted for
        // them. Each easy handle has to leave the multi handle before that is cleaned up.
        while (!active.empty()) {
            std::shared_ptr<HttpTransfer> t = active.begin()->second;
            Remove(*t);
        }
        {
            // Fragments can outlive the worker and still hold the waker, so the handle is taken
            // out of it, under its lock, before it is freed.
            std::lock_guard guard(waker->lock);
            waker->multi = nullptr;
        }
        curl_multi_cleanup(multi);
    }

    void Unpause() {
        for (auto& [easy, t] : active) {
            if (t->paused && t->flow->outstanding.load() < t->flow->limit) {
                // Both flags are cleared before curl resumes, because curl_easy_pause may call
                // OnWrite before it returns, and that call may pause the transfer again. Clearing
                // them afterwards would wipe out the new pause.
                t->paused = false;
                t->flow->paused.store(false);
                curl_easy_pause(easy, CURLPAUSE_CONT);
            }
        }
    }

    void Start(const std::shared_ptr<HttpTransfer>& tp) {
        HttpTransfer& t = *tp;
        {
            std::lock_guard guard(t.lock);
            // Cancel may have run while the command was queued. It has already taken the request
            // out of the in-flight map, so there is no end to publish.
            if (t.aborted) {
                return;
            }
        }
        CURL* e = curl_easy_init();
        if (!e) {
            Logger::LogWarning("HttpClient: no transfer handle for " + ForLog(t.url));
            Finish(t, HttpRequestState::Error, nullptr);
            return;
        }
        t.easy = e;
        curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
        curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
        // Keeps curl from using signals for its time-outs, as signals concern the whole process
        // and not just this thread.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        // Curl keeps this pointer, like the callback data below, without copying what it points
        // to; the transfer must stay in place until the handle is cleaned up.
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorText);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, t.httpsOrigin ? "https" : "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, t.maxRedirects > 0 ? 1L : 0L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(t.maxRedirects));
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.connectTimeout.count()));
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(t.timeout.count()));
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!t.caFile.empty()) {
            curl_easy_setopt(e, CURLOPT_CAINFO, t.caFile.c_str());
        }
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnWrite);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
        if (t.streaming) {
            // Fewer, larger reads for bulk bodies.
            curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 512L * 1024L);
        }
        if (t.hasBody) {
            if (t.multipart) {
                t.mime = curl_mime_init(e);
                for (const detail::HttpPart& p : t.parts) {
                    curl_mimepart* part = curl_mime_addpart(t.mime);
                    curl_mime_name(part, p.name.c_str());
                    // Curl copies the content, and the explicit size lets it contain NUL bytes.
                    curl_mime_data(part, reinterpret_cast<const char*>(p.content.data()),
                                   p.content.size());
                    if (!p.fileName.empty()) {
                        curl_mime_filename(part, p.fileName.c_str());
                    }
                    if (!p.mimeType.empty()) {
                        curl_mime_type(part, p.mimeType.c_str());
                    }
                }
                curl_easy_setopt(e, CURLOPT_MIMEPOST, t.mime);
            } else {
                // The size is given because the body is not treated as a C string. Curl does not
                // copy it, so t.body must not change while the handle lives.
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(t.body.size()));
                curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.body.data());
            }
        }
        for (const std::string& h : t.headers) {
            t.headerList = curl_slist_append(t.headerList, h.c_str());
        }
        if (t.headerList) {
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);
        }
        // On failure the handle is in neither the multi handle nor the active map, so Release is
        // called directly and not through Remove.
        if (curl_multi_add_handle(multi, e) != CURLM_OK) {
            Logger::LogWarning("HttpClient: cannot start " + ForLog(t.url));
            Finish(t, HttpRequestState::Error, nullptr);
            Release(t);
            return;
        }
        active.emplace(e, tp);
        t.SetState(HttpRequestState::Processing);
    }

    // Turns curl's result into a final state, publishes it and then frees the handle. The error
    // text, address and response details are read first, since Remove destroys their source. The
    // HTTP status is not judged: a 404 with a complete body is Finished, with statusCode 404.
    void Complete(HttpTransfer& t, CURLcode code) {
        ReadContentLength(t);
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        const int64_t declared = t.contentLength.load();
        // These answers carry no body but may declare a length; a 304 declaring 1000 bytes with 0
        // received still counts as complete.
        const bool noBody = status == 204 || status == 304 || (status >= 100 && status < 200);
        HttpRequestState state = HttpRequestState::Finished;
        std::string why;
        // A body that does not match its declared length is an error even when curl reports
        // success: 700 bytes received of 1000 declared fails. A length of -1 skips the test.
        if (code == CURLE_OK && declared >= 0 && t.received != declared && !noBody) {
            state = HttpRequestState::Error;
            why = "body of " + std::to_string(t.received) + " bytes, " + std::to_string(declared) +
                  " declared";
        } else if (code == CURLE_OPERATION_TIMEDOUT) {
            // The connect time stays 0 until a connection is made, which tells a time-out while
            // connecting from one during the exchange.
            curl_off_t connected = 0;
            curl_easy_getinfo(t.easy, CURLINFO_CONNECT_TIME_T, &connected);
            state =
                connected == 0 ? HttpRequestState::ConnectionTimedOut : HttpRequestState::TimedOut;
            why = t.errorText[0] ? t.errorText : curl_easy_strerror(code);
        } else if (code != CURLE_OK) {
            state = HttpRequestState::Error;
            // Both refusals reach curl as the same failed write, so the flags set in the callbacks
            // supply the real reason.
            if (t.tooLarge) {
                why = "body larger than " + std::to_string(t.maxBody) + " bytes";
            } else if (t.downgraded) {
                why = "redirect from https to http refused";
            } else {
                why = t.errorText[0] ? t.errorText : curl_easy_strerror(code);
            }
        }
        std::shared_ptr<HttpResponse> response;
        if (state == HttpRequestState::Finished) {
            response = MakeResponse(t);
            response->data = std::move(t.whole);
        } else {
            Logger::LogWarning(std::string("HttpClient: ") +
                               (t.method == HttpMethod::Post ? "POST " : "GET ") + ForLog(t.url) +
                               " failed: " + Utf8::Sanitized(why));
        }
        {
            std::string url = EffectiveUrl(t.easy);
            std::lock_guard guard(t.lock);
            t.currentUrl = std::move(url);
        }
        Finish(t, state, std::move(response));
        Remove(t);
    }

    // Publishes the end; a successful stream hands over its last, shorter fragment.
    void Finish(HttpTransfer& t, HttpRequestState state, std::shared_ptr<HttpResponse> response) {
        // Outlives the locked blocks below, so discarded fragments are destroyed, and may wake the
        // worker, with the transfer's lock free.
        std::vector<HttpFragment> dropped;
        if (t.streaming && response && !t.pending.empty()) {
            HttpFragment last(std::move(t.pending), t.flow);
            t.pending = {};
            std::lock_guard guard(t.lock);
            t.ready.push_back(std::move(last));
        }
        {
            std::lock_guard guard(t.lock);
            // A failed transfer delivers no more data: fragments not yet taken by the main thread
            // are discarded, and the null final response marks the failure.
            if (!response) {
                dropped.swap(t.ready);
            }
            t.final = std::move(response);
            t.ended = true;
        }
        t.SetState(state);
        detail::RequestHttpDrain(t);
    }

    void Remove(HttpTransfer& t) {
        curl_multi_remove_handle(multi, t.easy);
        // Holds the map's reference until Release is done, as it may be the last one to the
        // transfer.
        std::shared_ptr<HttpTransfer> keep;
        if (auto it = active.find(t.easy); it != active.end()) {
            keep = std::move(it->second);
            active.erase(it);
        }
        Release(t);
    }

    void Release(HttpTransfer& t) {
        // The easy handle goes first because it refers to the mime parts and header list until it
        // is cleaned up. Both free functions accept null.
        curl_easy_cleanup(t.easy);
        t.easy = nullptr;
        curl_mime_free(t.mime);
        t.mime = nullptr;
        curl_slist_free_all(t.headerList);
        t.headerList = nullptr;
        if (!t.pending.empty()) {
            // These bytes were charged in OnWrite but have no fragment to give them back. After a
            // successful stream Finish has emptied pending, so nothing is subtracted twice.
            t.flow->outstanding.fetch_sub(static_cast<int64_t>(t.pending.size()));
            t.pending = {};
        }
        t.whole = {};
    }

    CURLM* multi = nullptr;
    std::shared_ptr<detail::HttpWaker> waker;
    std::mutex lock;
    std::vector<Command> commands;
    bool stop = false;
    std::atomic<int> wantedHostLimit;
    int hostLimit = -1;
    // Keeps each transfer alive while curl holds raw pointers into it.
    std::unordered_map<CURL*, std::shared_ptr<HttpTransfer>> active;
    std::thread thread;
};

HttpClient::HttpClient() = default;

// The transfers lose their client pointer first, so deliveries already posted do nothing. The map
// is emptied by a swap before the requests are destroyed, so code run by their destructors finds
// no half-cleared map. The worker is joined last.
HttpClient::~HttpClient() {
    for (auto& [t, request] : inFlight_) {
        t->client = nullptr;
    }
    std::unordered_map<detail::HttpTransfer*, std::shared_ptr<HttpRequest>> doomed;
    doomed.swap(inFlight_);
    doomed.clear();
    worker_.reset();
}

HttpClient& HttpClient::Shared() {
    static HttpClient client;
    return client;
}

void HttpClient::SetSettings(Settings settings) {
    // Read before the move below empties the settings.
    const int hostLimit = settings.maxConnectionsPerHost;
    {
        std::lock_guard guard(settingsLock_);
        settings_ = std::move(settings);
    }
    if (worker_) {
        worker_->wantedHostLimit.store(hostLimit);
        worker_->waker->Wake();
    }
}

HttpClient::Settings HttpClient::settings() const {
    std::lock_guard guard(settingsLock_);
    return settings_;
}

bool HttpClient::IsShuttingDown() {
    return shuttingDown_.load() || Application::isQuitting();
}

void HttpClient::SetShuttingDown(bool value) {
    shuttingDown_.store(value);
}

// The thread starts with the first submitted request, so a client that sends nothing has none.
void HttpClient::StartWorker() {
    if (!worker_) {
        worker_ = std::make_unique<Worker>(settings().maxConnectionsPerHost);
    }
}

void HttpClient::Submit(const std::shared_ptr<HttpRequest>& request,
                        const std::shared_ptr<detail::HttpTransfer>& transfer) {
    StartWorker();
    // The waker must be in place before the command is posted, as fragments may be made and
    // dropped soon after. The map entry keeps the request alive until its end or abort, even if
    // the caller lets go of it; the transfer itself has only a weak reference.
    transfer->flow->waker = worker_->waker;
    inFlight_[transfer.get()] = request;
    worker_->Post({true, transfer});
}

// Marks the transfer aborted under its lock, so a delivery already posted returns without calling
// handlers. The fragments and the map's reference to the request are held in locals and let go at
// the end, outside the lock and after the map has been changed.
void HttpClient::Cancel(const std::shared_ptr<detail::HttpTransfer>& transfer) {
    std::vector<HttpFragment> dropped;
    {
        std::lock_guard guard(transfer->lock);
        transfer->aborted = true;
        dropped.swap(transfer->ready);
    }
    std::shared_ptr<HttpRequest> keep;
    if (auto it = inFlight_.find(transfer.get()); it != inFlight_.end()) {
        keep = std::move(it->second);
        inFlight_.erase(it);
    }
    if (worker_) {
        worker_->Post({false, transfer});
    }
}

void HttpClient::AbortAll() {
    // Works on a copy because Abort leads to Cancel, which erases from the map being walked.
    std::vector<std::shared_ptr<HttpRequest>> all;
    all.reserve(inFlight_.size());
    for (auto& [t, request] : inFlight_) {
        all.push_back(request);
    }
    for (auto& request : all) {
        request->Abort();
    }
}

// Takes everything that has arrived in one locked step, then calls progress, fragment and finish
// handlers in that order without the lock. Each handler may abort the request, so detached_ is
// checked again between them.
void HttpClient::DeliverOnMain(const std::shared_ptr<detail::HttpTransfer>& t) {
    // The emptied vector of the last delivery is swapped in for the ready list, so its capacity is
    // used again.
    std::vector<HttpFragment> batch = std::move(t->spare);
    batch.clear();
    bool ended = false;
    std::shared_ptr<const HttpResponse> head;
    std::shared_ptr<const HttpResponse> final;
    {
        std::lock_guard guard(t->lock);
        t->drainPosted = false;
        if (t->aborted) {
            return;
        }
        batch.swap(t->ready);
        if (t->ended && !t->endDelivered) {
            ended = true;
            t->endDelivered = true;
        }
        head = t->head;
        final = t->final;
    }
    HttpClient* client = t->client;
    std::shared_ptr<HttpRequest> req = t->request.lock();
    // Erased before the handlers run, so inFlightCount no longer includes this request inside
    // them; req keeps it alive until they return.
    if (ended && client) {
        client->inFlight_.erase(t.get());
    }
    if (!client || !req || req->detached_) {
        return;
    }
    if (ended) {
        req->response_ = final;
    }
    const int64_t received = t->downloaded.load();
    if (req->onProgress_ && received != req->reportedDownloaded_) {
        req->reportedDownloaded_ = received;
        // The handler is moved out for the call, so it can replace or clear itself without
        // destroying the function that is running. It is put back unless the request was detached
        // or a new handler was set meanwhile.
        HttpRequest::ProgressHandler cb = std::move(req->onProgress_);
        req->onProgress_ = nullptr;
        cb(*req, received, t->contentLength.load());
        if (!req->detached_ && !req->onProgress_) {
            req->onProgress_ = std::move(cb);
        }
    }
    if (req->detached_) {
        return;
    }
    if (req->streaming_ && (ended || !batch.empty()) && req->onFragments_) {
        HttpRequest::FragmentsHandler cb = std::move(req->onFragments_);
        req->onFragments_ = nullptr;
        // Until the end the handler gets the head, which is published before the first fragment.
        // At the end it gets the final response, null if the transfer failed.
        cb(*req, ended ? final.get() : head.get(), batch, ended);
        if (!req->detached_ && !req->onFragments_) {
            req->onFragments_ = std::move(cb);
        }
    }
    // Fragments the handler did not move out are dropped here, which returns their bytes to the
    // budget and may let a paused transfer go on.
    batch.clear();
    t->spare = std::move(batch);
    if (ended) {
        if (!req->streaming_ && !req->detached_ && req->onFinished_) {
            HttpRequest::FinishedHandler cb = std::move(req->onFinished_);
            req->onFinished_ = nullptr;
            cb(*req, final.get());
        }
        // Handlers may hold what holds the request; nothing is called any more.
        req->onFinished_ = nullptr;
        req->onFragments_ = nullptr;
        req->onProgress_ = nullptr;
    }
}

}  // namespace engine
