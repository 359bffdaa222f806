#pragma once

// Shared state of one request between the main thread and the client's worker; internal to
// engine/net.

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/net/HttpFragment.h"
#include "engine/net/HttpRequest.h"
#include "engine/net/HttpResponse.h"

namespace engine {

class HttpClient;

namespace detail {

// Wakes the worker from any thread; inert once the worker is gone.
struct HttpWaker {
    std::mutex lock;
    CURLM* multi = nullptr;

    void Wake() {
        std::lock_guard guard(lock);
        if (multi) {
            curl_multi_wakeup(multi);
        }
    }
};

// The buffer budget of a streamed request.
struct HttpFlow {
    std::atomic<int64_t> outstanding{0};
    int64_t limit = 0;
    std::atomic<bool> paused{false};
    std::shared_ptr<HttpWaker> waker;
};

struct HttpTransfer : std::enable_shared_from_this<HttpTransfer> {
    // Fixed at Send, read by the worker.
    std::string url;
    HttpMethod method = HttpMethod::Get;
    std::chrono::milliseconds connectTimeout{0};
    std::chrono::milliseconds timeout{0};
    std::vector<std::string> headers;  // "Name: value"
    bool hasBody = false;              // POST
    std::string body;                  // URL-encoded or JSON body
    bool multipart = false;
    std::vector<HttpPart> parts;
    bool streaming = false;
    size_t fragmentSize = 0;
    int64_t maxBody = 0;
    std::string caFile;
    int maxRedirects = 0;
    bool httpsOrigin = false;

    // Main thread only.
    std::weak_ptr<HttpRequest> request;
    HttpClient* client = nullptr;
    bool endDelivered = false;
    std::vector<HttpFragment> spare;  // the batch vector, reused

    // Worker only.
    CURL* easy = nullptr;
    curl_mime* mime = nullptr;
    curl_slist* headerList = nullptr;
    std::vector<uint8_t> pending;  // the fragment being filled
    std::vector<uint8_t> whole;    // whole-body delivery
    int64_t received = 0;
    bool tooLarge = false;
    bool paused = false;
    bool headPublished = false;
    bool sawHttps = false;
    bool downgraded = false;
    std::string reason;  // reason phrase of the last status line
    char errorText[CURL_ERROR_SIZE] = {};

    std::shared_ptr<HttpFlow> flow;
    std::atomic<int> state{static_cast<int>(HttpRequestState::Initial)};
    std::atomic<int64_t> downloaded{0};
    std::atomic<int64_t> contentLength{-1};

    // Under `lock`.
    std::mutex lock;
    std::vector<HttpFragment> ready;
    std::shared_ptr<const HttpResponse> head;   // the status of the body being streamed
    std::shared_ptr<const HttpResponse> final;  // the completed response; null on failure
    std::string currentUrl;
    bool ended = false;
    bool drainPosted = false;
    bool aborted = false;

    HttpRequestState State() const { return static_cast<HttpRequestState>(state.load()); }
    void SetState(HttpRequestState s) { state.store(static_cast<int>(s)); }
};

}  // namespace detail
}  // namespace engine
