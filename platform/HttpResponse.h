#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/net/HttpRequest.h"
#include "engine/net/HttpResponse.h"

namespace qov {

// The scripts' read-only view of a completed request and what the server answered (none
// when no answer arrived: failures, time-outs, aborts).
class HttpResponse {
public:
    HttpResponse(std::shared_ptr<engine::HttpRequest> request,
                 std::shared_ptr<const engine::HttpResponse> response);
    static std::shared_ptr<HttpResponse> Response(
        std::shared_ptr<engine::HttpRequest> request,
        std::shared_ptr<const engine::HttpResponse> response);

    // -1 when no answer arrived.
    int StatusCode() const;
    // 200 to 299, or 304.
    bool IsSuccess() const;
    // nullopt when no answer arrived.
    std::optional<std::vector<uint8_t>> Data() const;
    std::string DataAsText() const;
    std::string Message() const;
    int ReqState() const;

private:
    std::shared_ptr<engine::HttpRequest> _request;
    std::shared_ptr<const engine::HttpResponse> _response;
};

}  // namespace qov
