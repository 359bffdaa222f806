#pragma once

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/lua/LuaStack.h"
#include "engine/net/HttpRequest.h"

namespace qov {

class HttpResponse;

// The scripts' HTTP requests (GET or POST with form fields and binary parts) over the
// engine's client. A request with callbacks stays in CallbackRequestList until it completes,
// which keeps it alive; a soft restart (Reset) drops every pending callback. Main thread.
class HttpRequest : public std::enable_shared_from_this<HttpRequest> {
public:
    using FinishDelegate = std::function<void(const std::shared_ptr<HttpResponse>&)>;

    static inline const std::map<std::string, engine::HttpMethod> _methods = {
        {"GET", engine::HttpMethod::Get},
        {"POST", engine::HttpMethod::Post},
    };
    // Script-visible and replaceable; never null.
    static inline engine::LuaArray<std::shared_ptr<HttpRequest>> CallbackRequestList =
        std::make_shared<std::vector<std::shared_ptr<HttpRequest>>>();

    // Null, with one log line, for an address that is not an absolute http(s) address, a
    // method other than "GET" or "POST" (case counts) or a form usage outside 0 to 4.
    static std::shared_ptr<HttpRequest> Request(const std::string& url, const std::string& method,
                                                int formUsage, const std::string& serverUrl);

    // Whole seconds; 0 or less is refused (the client would take it as no limit).
    void SetConnectTimeout(int sec);
    void SetTimeout(int sec);
    void SetDisableCache(bool val);
    void AddField(const std::string& fieldName, const std::string& value);
    void AddBinaryData(const std::string& fieldName, std::span<const uint8_t> content,
                       const std::string& fileName = {}, const std::string& mimeType = {});
    void AddCallback(FinishDelegate callback);
    void ClearCallbacks();
    void Send();
    int State() const;

    // The completion: leaves CallbackRequestList, then (unless the client is shutting down)
    // calls every callback in order, also those added meanwhile, and forgets them. A
    // callback added after that is never called, so it is not kept.
    void DoCallback(const std::shared_ptr<HttpResponse>& response);

    // Soft restart: pending requests complete without calling anything.
    static void Reset();

private:
    explicit HttpRequest(std::shared_ptr<engine::HttpRequest> request);

    std::shared_ptr<engine::HttpRequest> _request;
    std::vector<FinishDelegate> _finishCallbacks;
    bool _completed = false;
    bool _inPass = false;
};

}  // namespace qov
