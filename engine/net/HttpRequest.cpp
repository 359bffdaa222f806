/*
 * Collects what a request should send and, on Send, fixes it in an HttpTransfer that the client's
 * worker can use by itself. The setters fill the request's fields; Send resolves the address,
 * encodes the fields as a query or body, copies the limits and submits the transfer. From then on
 * transfer_ is set, which blocks further edits of fields and headers, and the state and progress
 * getters read from it. The fragment code here gives dropped bytes back to the budget that the
 * worker charges.
 */
#include "engine/net/HttpRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "engine/app/Logger.h"
#include "engine/app/Utf8.h"
#include "engine/net/HttpClient.h"
#include "engine/net/HttpTransfer.h"

namespace engine {

namespace {

bool HasLineBreakOrNul(std::string_view s) {
    // The length is explicit because a view made from the bare literal would end before its NUL.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void Refuse(const char* what, std::string_view name) {
    Logger::LogWarning(std::string("HttpRequest: ") + what +
                       " refused (CR, LF or NUL in it): " + Utf8::Sanitized(name));
}

// application/x-www-form-urlencoded text of one name or value.
void AppendEncoded(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : s) {
        // Unsigned, because a negative char would give a negative index into kHex. The text "a
        // b&c" becomes "a%20b%26c"; a space is written as %20, not as a plus sign.
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
}

std::string_view AsText(const std::vector<uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The address with query fields added, or "" when it is not an absolute http(s) address
// (after resolving it against `base` when relative).
std::string ResolveUrl(const std::string& url, const std::string& base,
                       const std::vector<detail::HttpPart>& queryFields, bool* https) {
    CURLU* u = curl_url();
    if (!u) {
        return {};
    }
    CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), 0);
    if (rc != CURLUE_OK && !base.empty() &&
        curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK) {
        rc = curl_url_set(u, CURLUPART_URL, url.c_str(), 0);
    }
    std::string out;
    char* scheme = nullptr;
    if (rc == CURLUE_OK && curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
        const std::string s = scheme;
        curl_free(scheme);
        if (s == "http" || s == "https") {
            *https = s == "https";
            for (const detail::HttpPart& f : queryFields) {
                std::string pair = f.name + "=" + std::string(AsText(f.content));
                // Curl adds the separator and encodes the pair, apart from its first equals sign;
                // q=2 added to "?x=1" gives "?x=1&q=2".
                curl_url_set(u, CURLUPART_QUERY, pair.c_str(), CURLU_APPENDQUERY | CURLU_URLENCODE);
            }
            char* full = nullptr;
            if (curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK) {
                out = full;
                curl_free(full);
            }
        }
    }
    curl_url_cleanup(u);
    return out;
}

}  // namespace

const char* HttpRequestStateName(HttpRequestState state) {
    switch (state) {
        case HttpRequestState::Initial:
            return "Initial";
        case HttpRequestState::Queued:
            return "Queued";
        case HttpRequestState::Processing:
            return "Processing";
        case HttpRequestState::Finished:
            return "Finished";
        case HttpRequestState::Error:
            return "Error";
        case HttpRequestState::Aborted:
            return "Aborted";
        case HttpRequestState::ConnectionTimedOut:
            return "ConnectionTimedOut";
        case HttpRequestState::TimedOut:
            return "TimedOut";
    }
    return "Unknown";
}

std::string HttpResponse::DataAsText() const {
    return Utf8::Sanitized(AsText(data));
}

// Adds nothing to outstanding: OnWrite has already charged these bytes, and the fragment takes
// over the duty to give them back.
HttpFragment::HttpFragment(std::vector<uint8_t> bytes, std::shared_ptr<detail::HttpFlow> flow)
    : bytes_(std::move(bytes)), flow_(std::move(flow)) {}

HttpFragment::~HttpFragment() {
    Release();
}

HttpFragment& HttpFragment::operator=(HttpFragment&& other) noexcept {
    if (this != &other) {
        // Gives back the bytes held so far before they are overwritten; otherwise they would count
        // against the budget for good.
        Release();
        bytes_ = std::move(other.bytes_);
        flow_ = std::move(other.flow_);
        other.bytes_.clear();
    }
    return *this;
}

void HttpFragment::Release() {
    // Null for a default-built, moved-from or already released fragment, none of which owes any
    // bytes.
    if (!flow_) {
        return;
    }
    const auto n = static_cast<int64_t>(bytes_.size());
    // fetch_sub returns the old value, so n is taken off once more: 10 outstanding less a fragment
    // of 4 leaves 6.
    const int64_t left = flow_->outstanding.fetch_sub(n) - n;
    // The worker marks itself paused before it checks the budget, so one side always sees
    // the other.
    if (flow_->paused.load() && left < flow_->limit && flow_->waker) {
        flow_->waker->Wake();
    }
    flow_.reset();
}

std::shared_ptr<HttpRequest> HttpRequest::Create(std::string url, HttpMethod method,
                                                 std::string serverUrl) {
    // Requests have to live in a shared_ptr, since Send calls shared_from_this.
    return std::shared_ptr<HttpRequest>(
        new HttpRequest(std::move(url), method, std::move(serverUrl)));
}

HttpRequest::HttpRequest(std::string url, HttpMethod method, std::string serverUrl)
    : url_(std::move(url)), method_(method), serverUrl_(std::move(serverUrl)) {}

HttpRequest::~HttpRequest() = default;

bool HttpRequest::IsAbsoluteHttpUrl(const std::string& url) {
    bool https = false;
    return !ResolveUrl(url, {}, {}, &https).empty();
}

bool HttpRequest::Editable(const char* what) const {
    // Only a Send that got as far as submitting sets transfer_; after one refused for its address
    // the request can still be edited and sent again.
    if (transfer_) {
        Logger::LogWarning(std::string("HttpRequest: ") + what + " after Send is ignored");
        return false;
    }
    return true;
}

bool HttpRequest::SetConnectTimeout(std::chrono::milliseconds timeout) {
    // Zero is refused because curl reads it as its own default connect time-out, not as no time at
    // all.
    if (timeout.count() <= 0) {
        Logger::LogWarning("HttpRequest: a connect time-out must be positive");
        return false;
    }
    connectTimeout_ = timeout;
    return true;
}

bool HttpRequest::SetTimeout(std::chrono::milliseconds timeout) {
    // Curl takes 0 to mean no limit, so letting it through would switch the time-out off.
    if (timeout.count() <= 0) {
        Logger::LogWarning("HttpRequest: a time-out must be positive");
        return false;
    }
    timeout_ = timeout;
    return true;
}

bool HttpRequest::AddField(std::string name, std::string value) {
    if (!Editable("AddField")) {
        return false;
    }
    // Only the name is checked. A value may hold line breaks, as it travels as encoded text or
    // part content and never inside a header.
    if (HasLineBreakOrNul(name)) {
        Refuse("form field name", name);
        return false;
    }
    detail::HttpPart part;
    part.name = Utf8::Sanitized(name);
    const std::string text = Utf8::Sanitized(value);
    part.content.assign(text.begin(), text.end());
    parts_.push_back(std::move(part));
    return true;
}

bool HttpRequest::AddBinaryData(std::string name, std::span<const uint8_t> content,
                                std::string fileName, std::string mimeType) {
    if (!Editable("AddBinaryData")) {
        return false;
    }
    // All three are written into the headers of a multipart part, where a line break could start
    // another header.
    for (const std::string* s : {&name, &fileName, &mimeType}) {
        if (HasLineBreakOrNul(*s)) {
            Refuse("binary part name", *s);
            return false;
        }
    }
    detail::HttpPart part;
    part.name = std::move(name);
    // Copied, so the caller's memory need not outlast this call.
    part.content.assign(content.begin(), content.end());
    part.fileName = std::move(fileName);
    part.mimeType = std::move(mimeType);
    part.binary = true;
    parts_.push_back(std::move(part));
    return true;
}

bool HttpRequest::SetHeader(std::string name, std::string value) {
    if (!Editable("SetHeader")) {
        return false;
    }
    // A colon would move the end of the name: "a:b" with value "c" would be sent as header "a"
    // with value "b: c".
    if (name.empty() || HasLineBreakOrNul(name) || name.find(':') != std::string::npos ||
        HasLineBreakOrNul(value)) {
        Refuse("header", name);
        return false;
    }
    // Appended without a search, so setting the same name twice sends two lines.
    headers_.emplace_back(std::move(name), std::move(value));
    return true;
}

void HttpRequest::SetStreaming(bool on, size_t fragmentSize) {
    streaming_ = on;
    // At least 1, because with a size of 0 OnWrite would take no bytes per round and never finish
    // its loop.
    fragmentSize_ = std::max<size_t>(1, fragmentSize);
}

void HttpRequest::DetachCallbacks() {
    // Clearing the handlers is not enough: one that is running has been moved out by
    // DeliverOnMain, which checks this flag before putting it back.
    detached_ = true;
    onFinished_ = nullptr;
    onFragments_ = nullptr;
    onProgress_ = nullptr;
}

bool HttpRequest::Send() {
    return Send(HttpClient::Shared());
}

bool HttpRequest::Send(HttpClient& client) {
    if (transfer_ || abortedUnsent_) {
        Logger::LogWarning("HttpRequest: sent twice or after Abort: " + Utf8::Sanitized(url_));
        return false;
    }
    const HttpClient::Settings settings = client.settings();
    auto t = std::make_shared<detail::HttpTransfer>();
    std::vector<detail::HttpPart> queryFields;
    // A GET sends its fields in the address; for a POST they go into the body below and the query
    // stays as given.
    if (method_ == HttpMethod::Get) {
        queryFields = parts_;
    }
    t->url = ResolveUrl(url_, serverUrl_, queryFields, &t->httpsOrigin);
    if (t->url.empty()) {
        Logger::LogWarning("HttpRequest: not an absolute http or https address: " +
                           Utf8::Sanitized(url_));
        return false;
    }
    t->method = method_;
    t->connectTimeout = connectTimeout_;
    t->timeout = timeout_;
    for (const auto& [name, value] : headers_) {
        t->headers.push_back(name + ": " + value);
    }
    if (disableCache_) {
        t->headers.emplace_back("Cache-Control: no-cache");
        t->headers.emplace_back("Pragma: no-cache");
    }
    if (method_ == HttpMethod::Post) {
        t->hasBody = true;
        // No wait for a "100 Continue" that many servers never send.
        t->headers.emplace_back("Expect:");
        const bool anyBinary = std::any_of(parts_.begin(), parts_.end(),
                                           [](const detail::HttpPart& p) { return p.binary; });
        HttpFormUsage usage = formUsage_;
        // One binary part is enough to choose multipart, which can carry its file name and type. A
        // format set explicitly is kept whatever the parts are.
        if (usage == HttpFormUsage::Automatic || usage == HttpFormUsage::Engine) {
            usage = anyBinary ? HttpFormUsage::Multipart : HttpFormUsage::UrlEncoded;
        }
        if (usage == HttpFormUsage::Multipart) {
            t->multipart = true;
            t->parts = parts_;
        } else if (usage == HttpFormUsage::RawJson) {
            // The ordered type keeps the fields in the order they were added. Values are written
            // as strings, and a repeated name keeps the last one: a=1 then a=2 gives {"a":"2"}.
            nlohmann::ordered_json body = nlohmann::ordered_json::object();
            for (const detail::HttpPart& p : parts_) {
                if (p.binary) {
                    Logger::LogWarning("HttpRequest: a JSON body takes no binary part: " + p.name);
                    continue;
                }
                body[p.name] = std::string(AsText(p.content));
            }
            // Bytes that are not valid UTF-8 are replaced; the default handler would throw.
            t->body = body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
            t->headers.emplace_back("Content-Type: application/json");
        } else {
            // Gives text such as "a=1&b=2". No content type is added, since curl sends the form
            // type by default with such a body.
            for (const detail::HttpPart& p : parts_) {
                if (!t->body.empty()) {
                    t->body.push_back('&');
                }
                AppendEncoded(t->body, p.name);
                t->body.push_back('=');
                AppendEncoded(t->body, AsText(p.content));
            }
        }
    }
    t->streaming = streaming_;
    t->fragmentSize = fragmentSize_;
    // A negative maxBodySize_ means the request has no limit of its own. One that is set can lower
    // the client's limit but not raise it.
    t->maxBody =
        maxBodySize_ >= 0 ? std::min(maxBodySize_, settings.maxBodyBytes) : settings.maxBodyBytes;
    t->caFile = settings.caFile;
    // Curl takes -1 as no limit on redirects, so negative settings become 0, which turns following
    // off in Start.
    t->maxRedirects = std::max(0, settings.maxRedirects);
    t->flow = std::make_shared<detail::HttpFlow>();
    // Up to fragmentSize - 1 bytes can sit in the worker's pending buffer, where no handler can
    // drop them. A limit below that could pause the transfer for good, so there is room for two
    // fragments: a size of 16 MiB raises an 8 MiB setting to 32 MiB.
    t->flow->limit = static_cast<int64_t>(std::max(settings.maxBufferedBytes, 2 * fragmentSize_));
    t->currentUrl = t->url;
    // Weak, because the request owns the transfer and a strong reference back would keep both
    // alive forever.
    t->request = weak_from_this();
    t->client = &client;
    t->SetState(HttpRequestState::Queued);
    transfer_ = t;
    client_ = &client;
    // Comes after every field is filled in, as the worker may start on the transfer at once.
    client.Submit(shared_from_this(), t);
    return true;
}

// An unsent request is only marked, so that a later Send is refused; one whose end was delivered
// is left as it is. For one in flight, endDelivered makes done() true at once. Cancel comes last
// because it may let go of the last reference to this request.
void HttpRequest::Abort() {
    if (!transfer_) {
        DetachCallbacks();
        abortedUnsent_ = true;
        return;
    }
    if (done()) {
        return;
    }
    DetachCallbacks();
    transfer_->SetState(HttpRequestState::Aborted);
    transfer_->endDelivered = true;
    client_->Cancel(transfer_);
}

HttpRequestState HttpRequest::state() const {
    if (!transfer_) {
        return abortedUnsent_ ? HttpRequestState::Aborted : HttpRequestState::Initial;
    }
    return transfer_->State();
}

// True once the main thread has taken the end, or after an abort in flight. The worker sets the
// final state earlier, so state() can be Finished while this is still false.
bool HttpRequest::done() const {
    return transfer_ && transfer_->endDelivered;
}

int64_t HttpRequest::downloaded() const {
    return transfer_ ? transfer_->downloaded.load() : 0;
}

int64_t HttpRequest::bufferedBytes() const {
    // Counts fragments not yet dropped, including those a handler has kept, and the bytes waiting
    // to fill the next one.
    return transfer_ ? transfer_->flow->outstanding.load() : 0;
}

int64_t HttpRequest::contentLength() const {
    return transfer_ ? transfer_->contentLength.load() : -1;
}

std::string HttpRequest::currentUrl() const {
    if (!transfer_) {
        return url_;
    }
    // The worker replaces this string when the body starts and when the transfer completes, so the
    // copy is made under the lock.
    std::lock_guard guard(transfer_->lock);
    return transfer_->currentUrl;
}

std::string HttpRequest::currentHost() const {
    CURLU* u = curl_url();
    if (!u) {
        return {};
    }
    std::string host;
    char* part = nullptr;
    // The host follows redirects, because it is read from the current address; an address that
    // cannot be parsed gives an empty string.
    if (curl_url_set(u, CURLUPART_URL, currentUrl().c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        host = part;
        curl_free(part);
    }
    curl_url_cleanup(u);
    return host;
}

}  // namespace engine
