#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/net/HttpFragment.h"
#include "engine/net/HttpResponse.h"

namespace engine {

class HttpClient;

enum class HttpMethod { Get, Post };

// How form fields and binary parts become the body of a POST (a GET sends its fields in the
// query). Automatic and the engine's own encoding both pick multipart when there are binary
// parts and URL-encoding otherwise; raw JSON sends the fields as one JSON object of strings
// and refuses binary parts.
enum class HttpFormUsage : int {
    Automatic = 0,
    UrlEncoded = 1,
    Multipart = 2,
    RawJson = 3,
    Engine = 4
};

enum class HttpRequestState : int {
    Initial = 0,
    Queued = 1,
    Processing = 2,
    Finished = 3,
    Error = 4,
    Aborted = 5,
    ConnectionTimedOut = 6,
    TimedOut = 7,
};

// "Initial", "Queued", ... as scripts and log lines name the states.
const char* HttpRequestStateName(HttpRequestState state);

namespace detail {
struct HttpTransfer;
struct HttpPart {
    std::string name;
    std::vector<uint8_t> content;
    std::string fileName;
    std::string mimeType;
    bool binary = false;
};
}  // namespace detail

// One HTTP request. Filled and sent on the main thread; its handlers run on the main thread
// from the runtime's main-thread queue, in this order per delivery: progress, then the
// fragments (streamed) or the completion (whole body). A failed request completes with no
// response and a state telling why. After Abort nothing is called any more.
class HttpRequest : public std::enable_shared_from_this<HttpRequest> {
public:
    using FinishedHandler = std::function<void(HttpRequest&, const HttpResponse*)>;
    // Each batch of fragments in order, then once more with `ended` set. The response is the
    // one whose body is streaming; null on the last call when the request failed.
    using FragmentsHandler = std::function<void(HttpRequest&, const HttpResponse*,
                                                std::vector<HttpFragment>& fragments, bool ended)>;
    // Received body bytes and the declared length (-1 when unknown).
    using ProgressHandler = std::function<void(HttpRequest&, int64_t received, int64_t length)>;

    // `url` is taken as is when absolute, else resolved against `serverUrl`.
    static std::shared_ptr<HttpRequest> Create(std::string url, HttpMethod method = HttpMethod::Get,
                                               std::string serverUrl = {});
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    // True for an absolute http or https address the client would send to.
    static bool IsAbsoluteHttpUrl(const std::string& url);
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Settings, taken before Send. Time-outs must be positive; false when refused.
    bool SetConnectTimeout(std::chrono::milliseconds timeout);
    bool SetTimeout(std::chrono::milliseconds timeout);
    // Asks every cache on the way for a fresh answer.
    void SetDisableCache(bool disable) { disableCache_ = disable; }
    bool disableCache() const { return disableCache_; }
    void SetFormUsage(HttpFormUsage usage) { formUsage_ = usage; }
    // Names (and values of headers, file names and MIME types) holding CR, LF or NUL are
    // refused: false and one log line, and the request goes without them.
    bool AddField(std::string name, std::string value);
    bool AddBinaryData(std::string name, std::span<const uint8_t> content,
                       std::string fileName = {}, std::string mimeType = {});
    bool SetHeader(std::string name, std::string value);
    // Streamed delivery in fragments of `fragmentSize` bytes (the last may be shorter).
    void SetStreaming(bool on, size_t fragmentSize = 1 << 20);
    bool streaming() const { return streaming_; }
    // A body that grows past this many bytes fails the request (counted as it arrives).
    void SetMaxBodySize(int64_t bytes) { maxBodySize_ = bytes; }

    void OnFinished(FinishedHandler handler) { onFinished_ = std::move(handler); }
    void OnFragments(FragmentsHandler handler) { onFragments_ = std::move(handler); }
    void OnProgress(ProgressHandler handler) { onProgress_ = std::move(handler); }
    // Drops every handler; the request goes on without reporting.
    void DetachCallbacks();

    // Hands the request to the client (once). False, with one log line, when the address is
    // not an absolute http or https address or the request was sent already.
    bool Send();
    bool Send(HttpClient& client);
    // Stops the request; no handler is called afterwards. Nothing once it has completed.
    void Abort();

    HttpRequestState state() const;
    bool sent() const { return transfer_ != nullptr; }
    bool done() const;
    const std::string& url() const { return url_; }
    HttpMethod method() const { return method_; }
    // Body bytes received so far.
    int64_t downloaded() const;
    // Streamed bytes received and not yet dropped: the part of the buffer budget in use.
    int64_t bufferedBytes() const;
    // The declared body length; -1 until known or when none was declared.
    int64_t contentLength() const;
    // The address being fetched: the last redirect target once one was followed.
    std::string currentUrl() const;
    // The host name of currentUrl ("" when it has none).
    std::string currentHost() const;
    // The completed response; null before completion and when the request failed.
    const std::shared_ptr<const HttpResponse>& response() const { return response_; }

private:
    friend class HttpClient;
    HttpRequest(std::string url, HttpMethod method, std::string serverUrl);
    bool Editable(const char* what) const;

    std::string url_;
    HttpMethod method_;
    std::string serverUrl_;
    std::chrono::milliseconds connectTimeout_{std::chrono::seconds(20)};
    std::chrono::milliseconds timeout_{std::chrono::seconds(60)};
    bool disableCache_ = false;
    HttpFormUsage formUsage_ = HttpFormUsage::Automatic;
    std::vector<detail::HttpPart> parts_;
    std::vector<std::pair<std::string, std::string>> headers_;
    bool streaming_ = false;
    size_t fragmentSize_ = 1 << 20;
    int64_t maxBodySize_ = -1;  // -1: the client's limit

    FinishedHandler onFinished_;
    FragmentsHandler onFragments_;
    ProgressHandler onProgress_;
    bool detached_ = false;
    bool abortedUnsent_ = false;

    HttpClient* client_ = nullptr;
    std::shared_ptr<detail::HttpTransfer> transfer_;
    std::shared_ptr<const HttpResponse> response_;
    int64_t reportedDownloaded_ = -1;
};

}  // namespace engine
