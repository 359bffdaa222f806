/*
 * Wraps an engine HTTP request for scripts and delivers its outcome through callbacks. Request
 * checks its arguments, creates the engine request and routes its finish event to DoCallback,
 * while the setters and Send forward to the engine object. The first callback puts the wrapper in
 * the shared CallbackRequestList, which holds a strong reference until DoCallback or Reset removes
 * it. The _completed and _inPass flags decide what happens to a callback that is added late.
 */
#include "platform/HttpRequest.h"

#include <algorithm>
#include <chrono>

#include "core/base/QOVLog.h"
#include "engine/net/HttpClient.h"
#include "engine/runtime/ResetRegistry.h"
#include "platform/HttpResponse.h"

namespace qov {

namespace {
// A new runtime starts from the defaults.
[[maybe_unused]] const bool kResetRegistered = engine::ResetRegistry::Add(&HttpRequest::Reset);

constexpr std::string_view kTag = "HttpRequest";

}  // namespace

HttpRequest::HttpRequest(std::shared_ptr<engine::HttpRequest> request)
    : _request(std::move(request)) {}

std::shared_ptr<HttpRequest> HttpRequest::Request(const std::string& url, const std::string& method,
                                                  int formUsage, const std::string& serverUrl) {
    if (!engine::HttpRequest::IsAbsoluteHttpUrl(url)) {
        QOVLog::Warning(kTag, "not an absolute http or https address: {0}", url);
        return nullptr;
    }
    auto m = _methods.find(method);
    if (m == _methods.end()) {
        QOVLog::Warning(kTag, "unknown method: {0}", method);
        return nullptr;
    }
    // Checked before the cast further down, so the engine is not handed a value beyond its last
    // form usage: 4 passes, 5 and -1 do not.
    if (formUsage < 0 || formUsage > static_cast<int>(engine::HttpFormUsage::Engine)) {
        QOVLog::Warning(kTag, "unknown form usage: {0}", formUsage);
        return nullptr;
    }
    auto request = engine::HttpRequest::Create(url, m->second, serverUrl);
    // Starting limits, which SetConnectTimeout and SetTimeout can replace.
    request->SetConnectTimeout(std::chrono::seconds(20));
    request->SetTimeout(std::chrono::seconds(60));
    request->SetFormUsage(static_cast<engine::HttpFormUsage>(formUsage));
    // The constructor is private, so std::make_shared cannot reach it.
    std::shared_ptr<HttpRequest> self(new HttpRequest(request));
    // The wrapper owns the engine request, which holds this handler. A strong capture would close
    // a cycle; with a weak one, a wrapper that is already gone simply misses the completion.
    std::weak_ptr<HttpRequest> weak = self;
    request->OnFinished([weak](engine::HttpRequest& r, const engine::HttpResponse*) {
        if (std::shared_ptr<HttpRequest> me = weak.lock()) {
            me->DoCallback(HttpResponse::Response(r.shared_from_this(), r.response()));
        }
    });
    return self;
}

void HttpRequest::SetConnectTimeout(int sec) {
    if (sec <= 0) {
        QOVLog::Warning(kTag, "connect time-out of {0} s refused", sec);
        return;
    }
    _request->SetConnectTimeout(std::chrono::seconds(sec));
}

void HttpRequest::SetTimeout(int sec) {
    if (sec <= 0) {
        QOVLog::Warning(kTag, "time-out of {0} s refused", sec);
        return;
    }
    _request->SetTimeout(std::chrono::seconds(sec));
}

void HttpRequest::SetDisableCache(bool val) {
    _request->SetDisableCache(val);
}

void HttpRequest::AddField(const std::string& fieldName, const std::string& value) {
    _request->AddField(fieldName, value);
}

void HttpRequest::AddBinaryData(const std::string& fieldName, std::span<const uint8_t> content,
                                const std::string& fileName, const std::string& mimeType) {
    _request->AddBinaryData(fieldName, content, fileName, mimeType);
}

// An empty function is dropped here, since calling it during the completion pass would throw
// std::bad_function_call.
void HttpRequest::AddCallback(FinishDelegate callback) {
    if (!callback) {
        return;
    }
    if (_completed) {
        // During the completion pass it is still called; afterwards never, so it is not
        // worth keeping the request alive for.
        if (_inPass) {
            _finishCallbacks.push_back(std::move(callback));
        }
        return;
    }
    auto& list = *CallbackRequestList;
    // Listed once however many callbacks are added, so the list keeps one reference per request.
    if (std::find(list.begin(), list.end(), shared_from_this()) == list.end()) {
        list.push_back(shared_from_this());
    }
    _finishCallbacks.push_back(std::move(callback));
}

// The request stays in CallbackRequestList until it completes or Reset runs. Called from inside a
// callback, this ends the pass after that callback.
void HttpRequest::ClearCallbacks() {
    _finishCallbacks.clear();
}

void HttpRequest::Send() {
    _request->Send();
}

int HttpRequest::State() const {
    return static_cast<int>(_request->state());
}

void HttpRequest::DoCallback(const std::shared_ptr<HttpResponse>& response) {
    // The list may hold the last reference to this request.
    std::shared_ptr<HttpRequest> keep = shared_from_this();
    // Set before any callback runs, so an AddCallback made from one takes the in-pass branch and
    // does not put the request back in the list.
    _completed = true;
    auto& list = *CallbackRequestList;
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    if (!engine::HttpClient::IsShuttingDown()) {
        _inPass = true;
        // By index: a callback may add more, which are called too, or clear the list.
        for (size_t i = 0; i < _finishCallbacks.size(); ++i) {
            // A copy, because the callback may grow or clear the vector and so destroy the stored
            // function while it is running.
            FinishDelegate callback = _finishCallbacks[i];
            callback(response);
        }
        _inPass = false;
    }
    // Also reached during shutdown, where the callbacks are released without being called.
    _finishCallbacks.clear();
}

void HttpRequest::Reset() {
    // A missing list is recreated, so that the loop below and later AddCallback calls can
    // dereference it.
    if (!CallbackRequestList) {
        CallbackRequestList = std::make_shared<std::vector<std::shared_ptr<HttpRequest>>>();
    }
    for (const std::shared_ptr<HttpRequest>& request : *CallbackRequestList) {
        if (request) {
            // Emptied before the list lets go, because a request still held elsewhere can complete
            // later and must then find nothing to call.
            request->_finishCallbacks.clear();
        }
    }
    CallbackRequestList->clear();
}

}  // namespace qov
