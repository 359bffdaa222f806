#include "platform/PlatformBindings.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaCallback.h"
#include "platform/HttpRequest.h"
#include "platform/HttpResponse.h"

namespace qov {
namespace {

// A body reads as nil when no answer arrived.
struct MaybeBody {
    std::optional<std::vector<uint8_t>> bytes;
};

}  // namespace
}  // namespace qov

namespace engine {

template <>
struct LuaStack<qov::MaybeBody> {
    static bool Push(lua_State* L, const qov::MaybeBody& v) {
        if (!v.bytes) {
            lua_pushnil(L);
            return true;
        }
        return LuaStack<LuaBytes>::Push(L, *v.bytes);
    }
};

}  // namespace engine

namespace qov {
namespace {

using ScriptFinish = engine::LuaCallback<void(std::shared_ptr<HttpResponse>)>;
using RequestList = engine::LuaArray<std::shared_ptr<HttpRequest>>;

// A construction the scripts got wrong is their error (the reason is logged).
std::shared_ptr<HttpRequest> MakeRequest(const std::string& url, const std::string& method,
                                         int formUsage, const std::string& serverUrl) {
    std::shared_ptr<HttpRequest> r = HttpRequest::Request(url, method, formUsage, serverUrl);
    if (!r) {
        throw std::invalid_argument("HttpRequest: bad address, method or form usage");
    }
    return r;
}

void BindHttp(engine::LuaBinder& b) {
    b.BeginClass<HttpResponse>("HttpResponse")
        .Property("StatusCode", &HttpResponse::StatusCode)
        .Property("IsSuccess", &HttpResponse::IsSuccess)
        .Property(
            "Data", +[](HttpResponse* r) { return MaybeBody{r->Data()}; })
        .Property("DataAsText", &HttpResponse::DataAsText)
        .Property("Message", &HttpResponse::Message)
        .Property("ReqState", &HttpResponse::ReqState)
        .EndClass();
    b.BeginClass<HttpRequest>("HttpRequest")
        .StaticMethod("Request", &MakeRequest)
        .StaticMethod("New", &MakeRequest)
        .StaticMethod("Reset", &HttpRequest::Reset)
        .StaticProperty(
            "CallbackRequestList", [] { return HttpRequest::CallbackRequestList; },
            [](RequestList list) {
                HttpRequest::CallbackRequestList =
                    list ? std::move(list)
                         : std::make_shared<std::vector<std::shared_ptr<HttpRequest>>>();
            })
        .Method("SetConnectTimeout", &HttpRequest::SetConnectTimeout)
        .Method("SetTimeout", &HttpRequest::SetTimeout)
        .Method("SetDisableCache", &HttpRequest::SetDisableCache)
        .Method("AddField", &HttpRequest::AddField)
        .Method("AddBinaryData",
                engine::LuaDefaults(
                    +[](HttpRequest* r, const std::string& name, engine::LuaBytes content,
                        const std::string& fileName, const std::string& mimeType) {
                        r->AddBinaryData(name, content, fileName, mimeType);
                    },
                    std::string(), std::string()))
        .Method(
            "AddCallback",
            +[](HttpRequest* r, ScriptFinish callback) {
                if (!callback) {
                    return;
                }
                r->AddCallback([callback](const std::shared_ptr<HttpResponse>& response) {
                    callback(response);
                });
            })
        .Method("ClearCallbacks", &HttpRequest::ClearCallbacks)
        .Method("Send", &HttpRequest::Send)
        .Property("State", &HttpRequest::State)
        .Method("DoCallback", &HttpRequest::DoCallback)
        .EndClass();
}

}  // namespace

void PlatformBindings::Register(engine::LuaState& state) {
    engine::LuaBinder b(state);
    BindHttp(b);
}

}  // namespace qov
