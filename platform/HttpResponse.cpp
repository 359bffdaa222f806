/*
 * Presents a finished engine request to scripts, with a fixed fallback wherever the request or its
 * answer is absent. The object shares ownership of both, so they stay alive as long as a script
 * holds it.
 */
#include "platform/HttpResponse.h"

namespace qov {

HttpResponse::HttpResponse(std::shared_ptr<engine::HttpRequest> request,
                           std::shared_ptr<const engine::HttpResponse> response)
    : _request(std::move(request)), _response(std::move(response)) {}

std::shared_ptr<HttpResponse> HttpResponse::Response(
    std::shared_ptr<engine::HttpRequest> request,
    std::shared_ptr<const engine::HttpResponse> response) {
    return std::make_shared<HttpResponse>(std::move(request), std::move(response));
}

int HttpResponse::StatusCode() const {
    return _response ? _response->statusCode : -1;
}

bool HttpResponse::IsSuccess() const {
    if (!_response) {
        return false;
    }
    const int code = _response->statusCode;
    // For example 204 and 304 succeed, while 301 and 404 do not.
    return (code >= 200 && code <= 299) || code == 304;
}

std::optional<std::vector<uint8_t>> HttpResponse::Data() const {
    if (!_response) {
        return std::nullopt;
    }
    // An answer with an empty body gives an empty vector, which differs from nullopt.
    return _response->data;
}

std::string HttpResponse::DataAsText() const {
    // Empty text can mean an empty body or no answer; StatusCode tells them apart.
    return _response ? _response->DataAsText() : std::string();
}

std::string HttpResponse::Message() const {
    return _response ? _response->message : std::string();
}

int HttpResponse::ReqState() const {
    return _request ? static_cast<int>(_request->state())
                    : static_cast<int>(engine::HttpRequestState::Initial);
}

}  // namespace qov
