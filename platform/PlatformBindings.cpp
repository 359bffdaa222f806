#include "platform/PlatformBindings.h"

#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaCallback.h"
#include "engine/object/Behaviour.h"
#include "platform/HttpRequest.h"
#include "platform/HttpResponse.h"
#include "platform/NSEventType.h"
#include "platform/SocketConnection.h"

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

void BindSocketConnection(engine::LuaBinder& b) {
    using SC = SocketConnection;
    b.BeginEnum("NSEventType")
        .Value("Connecting", NSEventType::Connecting)
        .Value("ConnectTimedout", NSEventType::ConnectTimedout)
        .Value("SendTimedout", NSEventType::SendTimedout)
        .Value("Connected", NSEventType::Connected)
        .Value("Disconnected", NSEventType::Disconnected)
        .Value("Message", NSEventType::Message)
        .Value("Error", NSEventType::Error)
        .EndEnum();
    b.BeginClass<SC, engine::Behaviour>("SocketConnection")
        .StaticMethod("Create", &SC::Create)
        .Method("NextSequence", &SC::NextSequence)
        .Method("Connect",
                [](SC& sc, const std::string& host, uint16_t port) {
                    // A script error for the caller, as for any disposed object.
                    if (sc.IsDisposed()) {
                        throw std::logic_error(
                            "Cannot access a disposed object. Object name: 'SockentConnection'.");
                    }
                    sc.Connect(host, port);
                })
        .Method("Send",
                [](SC& sc, uint16_t type, uint32_t sequenceIDf, std::string_view data) {
                    if (data.size() > std::numeric_limits<uint32_t>::max()) {
                        throw std::length_error("payload too long for a frame");
                    }
                    sc.Send(type, sequenceIDf,
                            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()),
                                                     data.size()));
                })
        .Method("CancelCurrentSend", &SC::CancelCurrentSend)
        .Method("ResumeSend", &SC::ResumeSend)
        .Method("Disconnect", &SC::Disconnect)
        .Method("Dispose", &SC::Dispose)
        .Property("OnSocketConnected", &SC::OnSocketConnected)
        .Property("OnSendTimedout", &SC::OnSendTimedout)
        .Property("OnConnectTimedout", &SC::OnConnectTimedout)
        .Property("OnSocketDisconnected", &SC::OnSocketDisconnected)
        .Property("OnSocketError", &SC::OnSocketError)
        .Property("OnSocketMessage", &SC::OnSocketMessage)
        .Property("SendTimeout", &SC::SendTimeout, &SC::SetSendTimeout)
        .Property("ConnectionTimeout", &SC::ConnectionTimeout, &SC::SetConnectionTimeout)
        .Property("Host", &SC::Host)
        .Property("Port", &SC::Port)
        .Property("IsClosed", &SC::IsClosed)
        .Property("IsDisposed", &SC::IsDisposed)
        .Property("LastSendTime", &SC::LastSendTime)
        .Property("LastReceiveTime", &SC::LastReceiveTime)
        .Property("IsSocketConnected", &SC::IsSocketConnected)
        .EndClass();
}

}  // namespace

void PlatformBindings::Register(engine::LuaState& state) {
    engine::LuaBinder b(state);
    BindHttp(b);
    BindSocketConnection(b);
}

}  // namespace qov
