/*
 * Publishes the platform classes to Lua: HTTP requests, the socket connection, the SDK bridge and
 * notifications. Each Bind function describes its classes to a LuaBinder, and the Register
 * functions at the end run them on a given Lua state. Operations that reach native code are mostly
 * bound through Guard, which clears the recorded failure, makes the call, and packs the result
 * with a pointer to any new failure. The LuaStack specialisations then push either the value or a
 * conversion failure, so a native error surfaces in the script that made the call. Small adapters
 * cover what the C++ signatures don't offer scripts directly, such as nil handling, default
 * arguments and two colour formats.
 */
#include "platform/PlatformBindings.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaCallback.h"
#include "engine/lua/LuaValueTypes.h"
#include "engine/object/Behaviour.h"
#include "platform/HttpRequest.h"
#include "platform/HttpResponse.h"
#include "platform/LocalNotification.h"
#include "platform/NSEventType.h"
#include "platform/QOVNotification.h"
#include "platform/QOVSDK.h"
#include "platform/SocketConnection.h"

namespace qov {
namespace {

using ScriptFinish = engine::LuaCallback<void(std::shared_ptr<HttpResponse>)>;
using RequestList = engine::LuaArray<std::shared_ptr<HttpRequest>>;

// A construction the scripts got wrong is their error (the reason is logged).
std::shared_ptr<HttpRequest> MakeRequest(const std::string& url, const std::string& method,
                                         int formUsage, const std::string& serverUrl) {
    // Request reports refused arguments with a null pointer. Throwing here means a script gets
    // either a usable request or an error at the line that built it, not a nil that fails later in
    // a chained call.
    std::shared_ptr<HttpRequest> r = HttpRequest::Request(url, method, formUsage, serverUrl);
    if (!r) {
        throw std::invalid_argument("HttpRequest: bad address, method or form usage");
    }
    return r;
}

// The quoted names are what scripts call, so renaming a C++ method is harmless as long as its
// string stays the same.
void BindHttp(engine::LuaBinder& b) {
    // Read-only for scripts: every entry is a property with a getter and no setter.
    b.BeginClass<HttpResponse>("HttpResponse")
        .Property("StatusCode", &HttpResponse::StatusCode)
        .Property("IsSuccess", &HttpResponse::IsSuccess)
        .Property(
            // nil when no answer arrived
            "Data", +[](HttpResponse* r) { return r->Data(); })
        .Property("DataAsText", &HttpResponse::DataAsText)
        .Property("Message", &HttpResponse::Message)
        .Property("ReqState", &HttpResponse::ReqState)
        .EndClass();
    // Request and New are two script names for the same factory, so both raise the same error on
    // bad arguments.
    b.BeginClass<HttpRequest>("HttpRequest")
        .StaticMethod("Request", &MakeRequest)
        .StaticMethod("New", &MakeRequest)
        .StaticMethod("Reset", &HttpRequest::Reset)
        .StaticProperty(
            "CallbackRequestList", [] { return HttpRequest::CallbackRequestList; },
            [](RequestList list) {
                // A script may assign nil to drop the list. A fresh empty vector takes its place,
                // so this setter doesn't leave the static pointer null for code that walks the
                // list.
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
                        // The two empty strings after this lambda are the defaults for the
                        // trailing parameters: a script that passes just a name and content gets
                        // an empty fileName and mimeType.
                        r->AddBinaryData(name, content, fileName, mimeType);
                    },
                    std::string(), std::string()))
        .Method(
            "AddCallback",
            +[](HttpRequest* r, ScriptFinish callback) {
                // A nil callback adds nothing, so the response handler below doesn't have to test
                // for an empty function when the answer arrives.
                if (!callback) {
                    return;
                }
                // The callback is captured by value because the parameter ends with this call,
                // while the request may run the handler much later. The wrapper also adapts the
                // handler's const reference to the by-value pointer in the script signature.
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

// Connect and Send go through lambdas that check their input and throw; the other methods and
// properties are bound straight to the class.
void BindSocketConnection(engine::LuaBinder& b) {
    using SC = SocketConnection;
    // The values come from the C++ enum, Connecting = 0 to Error = 6, so scripts that compare
    // event numbers depend on that numbering staying fixed.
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
                        // The test runs before Connect, so a disposed connection isn't asked to
                        // open anything, and the script sees the misuse as an error instead of a
                        // call with no effect.
                        throw std::logic_error(
                            "Cannot access a disposed object. Object name: 'SockentConnection'.");
                    }
                    sc.Connect(host, port);
                })
        .Method("Send",
                [](SC& sc, uint16_t type, uint32_t sequenceIDf, std::string_view data) {
                    // A frame states its payload size in 32 bits, so 4294967295 bytes is the
                    // longest that can be announced. A longer string is refused here, before a
                    // narrowed size could put the stream out of step.
                    if (data.size() > std::numeric_limits<uint32_t>::max()) {
                        throw std::length_error("payload too long for a frame");
                    }
                    // The cast changes the element type without copying: the span looks at the
                    // string_view's own bytes. Its length is explicit, so zero bytes inside the
                    // payload are kept.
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
}  // namespace qov

namespace qov {
namespace {

// A bound operation's result with the failure of the native call it made: a failure reaches
// the script as a script error (the value cannot cross), otherwise the value does.
template <class T>
struct Checked {
    // Held by value, so it stays intact even if the operation returned a reference.
    T value;
    // Null means success. Otherwise it points at the failure text owned by the class that recorded
    // it, so the result has to be pushed before another guarded call clears that text.
    const std::string* failure = nullptr;
};
// The counterpart for operations that return void, since a struct can't have a void member.
struct CheckedNone {
    const std::string* failure = nullptr;
};

}  // namespace
}  // namespace qov

namespace engine {

// These specialisations come before the Bind functions that return Checked results, because a
// specialisation must be declared before the first use that would instantiate it.
template <class T>
struct LuaStack<qov::Checked<T>> {
    static LuaConversion Push(lua_State* L, const qov::Checked<T>& v) {
        // On failure nil takes the value's place on the stack, so the stack grows the same way on
        // both paths. The value itself is ignored: after a failed native call it is whatever the
        // operation fell back to.
        if (v.failure) [[unlikely]] {
            (void)LuaStack<std::nullptr_t>::Push(L, nullptr);
            return LuaConversion::Fail(*v.failure);
        }
        return LuaStack<T>::Push(L, v.value);
    }
};

template <>
struct LuaStack<qov::CheckedNone> {
    // A void operation also yields nil when it succeeds; the conversion result is what separates
    // success from failure.
    static LuaConversion Push(lua_State* L, const qov::CheckedNone& v) {
        (void)LuaStack<std::nullptr_t>::Push(L, nullptr);
        if (v.failure) [[unlikely]] {
            return LuaConversion::Fail(*v.failure);
        }
        return {};
    }
};

// Script functions (or {table, function} pairs) become answer handlers; a handler reads back
// as its script function (nil for one made in C++).
template <>
struct LuaStack<qov::QOVSDK::SdkCallback> {
    using Script = qov::QOVSDK::SdkCallback::ScriptFunction;
    static bool Is(lua_State* L, int i) { return LuaStack<Script>::Is(L, i); }
    // The output is assigned after the script function has been read successfully, so on a failed
    // conversion the caller's handler keeps its former value.
    static LuaConversion Get(lua_State* L, int i, qov::QOVSDK::SdkCallback& out) {
        Script fn;
        LuaConversion c = LuaStack<Script>::Get(L, i, fn);
        if (c) {
            out = qov::QOVSDK::SdkCallback(std::move(fn));
        }
        return c;
    }
    // script() gives null for a handler that holds no script function, and such a handler has no
    // Lua form, hence the nil.
    static LuaConversion Push(lua_State* L, const qov::QOVSDK::SdkCallback& v) {
        if (const Script* s = v.script()) {
            return LuaStack<Script>::Push(L, *s);
        }
        return LuaStack<std::nullptr_t>::Push(L, nullptr);
    }
    static const char* Name() { return "function"; }
};

}  // namespace engine

namespace qov {
namespace {

using S = QOVSDK;
using Str = const std::string&;
using Callback = QOVSDK::SdkCallback;

// SdkFailures and PluginFailures share the same two static functions so that Guard can take either
// as its Src. The two classes record failures separately, so an operation must be paired with the
// source it reports to, or its failure goes unnoticed.
struct SdkFailures {
    static const std::string& Failure() { return QOVSDK::NativeFailure(); }
    static void Clear() { QOVSDK::ClearNativeFailure(); }
};
// The source for operations that end in LocalNotification's plugin calls.
struct PluginFailures {
    static const std::string& Failure() { return LocalNotification::NativeFailure(); }
    static void Clear() { LocalNotification::ClearNativeFailure(); }
};

// An empty string stands for no failure. The address of the text is passed on, not a copy, which
// relies on Failure() referring to a string that outlives this call, as LocalNotification's static
// one does.
template <class Src>
const std::string* Failed() {
    const std::string& f = Src::Failure();
    return f.empty() ? nullptr : &f;
}

// The decay strips references and const, so an operation returning const std::string& is carried
// as Checked<std::string>, and one returning void becomes CheckedNone.
template <class R>
using CheckedOf = std::conditional_t<std::is_void_v<R>, CheckedNone, Checked<std::decay_t<R>>>;

// The script form of an operation that calls the native side: the same parameters, and a
// result that carries the call's failure.
template <class Src, auto Fn>
struct Guard;

// Matches member functions. The class, result and parameters are deduced from the pointer's type,
// so no signature is repeated at the binding. A const member function has a different type and
// doesn't match, which shows up as a compile error on the incomplete primary template.
template <class Src, class R, class C, class... A, R (C::*Fn)(A...)>
struct Guard<Src, Fn> {
    // The object comes first, followed by the operation's own parameter types, so the script-side
    // argument list is that of the original method.
    static CheckedOf<R> Call(C& self, A... a) {
        // Native calls record failures but don't reset them on success. Without this clear, a
        // failure from an earlier call would be reported against this one.
        Src::Clear();
        if constexpr (std::is_void_v<R>) {
            (self.*Fn)(std::forward<A>(a)...);
            // Braces evaluate after the call statement above, so this picks up a reason recorded
            // during the call.
            return {Failed<Src>()};
        } else {
            // std::forward<A> hands reference parameters on as they are and moves those taken by
            // value, so the guard adds no extra copy of a string or callback.
            R r = (self.*Fn)(std::forward<A>(a)...);
            return {std::move(r), Failed<Src>()};
        }
    }
};

// The same steps for static member functions and free functions, which have plain pointer types
// and no object to pass. The notification wrappers further down use this form.
template <class Src, class R, class... A, R (*Fn)(A...)>
struct Guard<Src, Fn> {
    // As with the member form, the clear, the call and the read must stay in this order.
    static CheckedOf<R> Call(A... a) {
        Src::Clear();
        if constexpr (std::is_void_v<R>) {
            Fn(std::forward<A>(a)...);
            return {Failed<Src>()};
        } else {
            // The result is kept in a local so that it can be moved into the returned pair
            // together with the failure read afterwards.
            R r = Fn(std::forward<A>(a)...);
            return {std::move(r), Failed<Src>()};
        }
    }
};

// A compile-time pointer to an ordinary function, so the binder can take a guarded operation
// wherever it takes a function pointer. Nothing is allocated or looked up when a script calls it.
template <auto Fn>
constexpr auto Sdk = &Guard<SdkFailures, Fn>::Call;
// The same, with failures read from LocalNotification.
template <auto Fn>
constexpr auto Plugin = &Guard<PluginFailures, Fn>::Call;

// Entries wrapped in Sdk raise a script error when their native call fails. Entries bound directly
// skip that check, and any reason they leave behind is wiped by the next Sdk call. When adding an
// operation, wrap it if it can record a native failure.
void BindQOVSDK(engine::LuaBinder& b) {
    // Overloaded operations need a static_cast, since a bare &S::Login names several functions.
    // The overloads are listed under one script name and are guarded one by one: AfterAutoLogin
    // without arguments is wrapped, its three-string form is not. The onSdkCallback getter shows
    // the first handler in the list, or a default-built one when the list is empty, because
    // front() on an empty container is undefined.
    b.BeginClass<QOVSDK, engine::Behaviour>("QOVSDK")
        .StaticProperty("Instance", &S::Instance)
        .Property(
            "onSdkCallback",
            [](S& s) { return s.onSdkCallback().empty() ? Callback{} : s.onSdkCallback().front(); },
            [](S& s, Callback cb) { s.SetOnSdkCallback(std::move(cb)); })
        // core
        .Method("Run", Sdk<&S::Run>)
        .Method("Reset", &S::Reset)
        .Method("initSDK", &S::initSDK)
        .Method("SetSDKLanguage", Sdk<&S::SetSDKLanguage>)
        .Method("CallAndroidSDKFunc", Sdk<&S::CallAndroidSDKFunc>)
        .Method("CallAndroidSDKResultFunc", Sdk<&S::CallAndroidSDKResultFunc>)
        .Method("CallNative", Sdk<&S::CallNative>)
        .Method("CallGMNative", Sdk<&S::CallGMNative>)
        .Method("CallNativeThread", &S::CallNativeThread)
        .Method("BeCallFunc", &S::BeCallFunc)
        .Method("ChatCallFunc", &S::ChatCallFunc)
        .Method("BeCallFunc2", &S::BeCallFunc2)
        .Method("DeleteSurroundingText", &S::DeleteSurroundingText)
        .Method("KeyboardCommitText", &S::KeyboardCommitText)
        .Method("ComposingTextEvent", &S::ComposingTextEvent)
        .Method("FinishComposingTextEvent", &S::FinishComposingTextEvent)
        .Method("ComposingRegionEvent", &S::ComposingRegionEvent)
        .Method("KeyboardVisiabilityChanged", &S::KeyboardVisiabilityChanged)
        .StaticMethod("MacSDKCallback", &S::MacSDKCallback)
        .Method("AddSdkCallBack", &S::AddSdkCallBack)
        .Method("DeleteSdkCallBack", &S::DeleteSdkCallBack)
        .Method("AddSdkCallback", &S::AddSdkCallback)
        .Method("RemoveSdkCallback", &S::RemoveSdkCallback)
        .Method("RemoveAllSdkCallback", &S::RemoveAllSdkCallback)
        // keyboard
        .Method("ShowKeyboard", Sdk<static_cast<void (S::*)()>(&S::ShowKeyboard)>,
                Sdk<static_cast<void (S::*)(int, bool, bool, bool)>(&S::ShowKeyboard)>)
        .Method("ForceFinishComposing", Sdk<&S::ForceFinishComposing>)
        .Method("GetKeyboardHeight", Sdk<&S::GetKeyboardHeight>)
        // account and login
        .Method("Login", Sdk<static_cast<void (S::*)(Str)>(&S::Login)>,
                Sdk<static_cast<void (S::*)(int, Str)>(&S::Login)>)
        .Method("TpLoginNew", Sdk<&S::TpLoginNew>)
        .Method("TpBind", Sdk<&S::TpBind>)
        .Method("TpUnbind", Sdk<&S::TpUnbind>)
        .Method("GetBindTpType", Sdk<&S::GetBindTpType>)
        .Method("AfterAutoLogin", Sdk<static_cast<void (S::*)()>(&S::AfterAutoLogin)>,
                static_cast<void (S::*)(Str, Str, Str)>(&S::AfterAutoLogin))
        .Method("SetPlayerInfo", Sdk<&S::SetPlayerInfo>)
        .Method("QuitGame", Sdk<&S::QuitGame>)
        .Method("GetInviterInfo", Sdk<&S::GetInviterInfo>)
        .Method("DoBeforeSwitch", Sdk<static_cast<void (S::*)(Str)>(&S::DoBeforeSwitch)>,
                static_cast<void (S::*)(Str, Str)>(&S::DoBeforeSwitch))
        .Method("AddPlayerState", Sdk<&S::AddPlayerState>)
        .Method("ShowMinorAuthenticationView", Sdk<&S::ShowMinorAuthenticationView>)
        // payment
        .Method("DoPurchaseWithDefaultMethod", Sdk<&S::DoPurchaseWithDefaultMethod>)
        .Method("DoVerticalPay", Sdk<&S::DoVerticalPay>)
        .Method("buySubscribe", Sdk<&S::buySubscribe>)
        .Method("OfferSpecialOrder", Sdk<&S::OfferSpecialOrder>)
        .Method("CheckSpecialOrder", Sdk<&S::CheckSpecialOrder>)
        .Method("QueryRefillGiftbags", Sdk<&S::QueryRefillGiftbags>)
        .Method("CreateRefillOrder", Sdk<&S::CreateRefillOrder>)
        .Method("QueryGooglePrice", Sdk<&S::QueryGooglePrice>)
        .Method("UpdateAppBySDK", Sdk<&S::UpdateAppBySDK>)
        .Method("restoreSubscription", &S::restoreSubscription)
        .Method("DoStandalonePay", &S::DoStandalonePay)
        // tracking
        .Method("Tracking", Sdk<&S::Tracking>)
        .Method("FbTracking", Sdk<&S::FbTracking>)
        .Method("AfTracking", Sdk<&S::AfTracking>)
        .Method("TrackStart", Sdk<&S::TrackStart>)
        .Method("LogEvent", Sdk<&S::LogEvent>)
        .Method("LogProtoEvent", Sdk<&S::LogProtoEvent>)
        .Method("LogGameLoginEvent", Sdk<&S::LogGameLoginEvent>)
        .Method("MarkSceneLoad", Sdk<&S::MarkSceneLoad>)
        .Method("MarkSceneFin", Sdk<&S::MarkSceneFin>)
        .Method("SetTargetFrameRate", Sdk<&S::SetTargetFrameRate>)
        .Method("SetAPMPlayerInfo", Sdk<&S::SetAPMPlayerInfo>)
        .Method("SetQualityLevelAndResolution", Sdk<&S::SetQualityLevelAndResolution>)
        .Method("InitAPMContext", Sdk<&S::InitAPMContext>)
        // sharing
        .Method("ShareTextToOtherApp", Sdk<&S::ShareTextToOtherApp>)
        .Method("FbShare", Sdk<&S::FbShare>)
        .Method("TwitterShare", Sdk<&S::TwitterShare>)
        .Method("VKShare", Sdk<&S::VKShare>)
        .Method("INSShare", Sdk<&S::INSShare>)
        .Method("ShowVorskLikesWindow", Sdk<&S::ShowVorskLikesWindow>)
        // chat and help
        .Method("InitChatSystem", Sdk<&S::InitChatSystem>)
        .Method("ShowOrHideChatView", Sdk<&S::ShowOrHideChatView>)
        .Method("InitGMChatSystem", Sdk<&S::InitGMChatSystem>)
        .Method("ShowGMChatView", Sdk<static_cast<void (S::*)(Str)>(&S::ShowGMChatView)>,
                Sdk<static_cast<void (S::*)(Str, Str)>(&S::ShowGMChatView)>)
        .Method("HideGMChatView", Sdk<&S::HideGMChatView>)
        .Method("GetScreenShotBytes", Sdk<&S::GetScreenShotBytes>)
        .Method("GetScreenShot", Sdk<&S::GetScreenShot>)
        .Method("ChangeTopBar", Sdk<&S::ChangeTopBar>)
        .Method("OpenHelperActivity", Sdk<&S::OpenHelperActivity>)
        .Method("OpenHelperActivityWithTitle", Sdk<&S::OpenHelperActivityWithTitle>)
        .Method("OpenForum", Sdk<&S::OpenForum>)
        // network diagnosis and reports
        .Method("GetPingRes", Sdk<&S::GetPingRes>)
        .Method("GetPingRes2", Sdk<&S::GetPingRes2>)
        .Method("CancelPing", Sdk<&S::CancelPing>)
        .Method("UpLoadGameLogFile", Sdk<&S::UpLoadGameLogFile>)
        .Method("UpLoadGameLogFile2", Sdk<&S::UpLoadGameLogFile2>)
        .Method("ReportMessage", Sdk<&S::ReportMessage>)
        .Method("ReportMessageWithPingAddress", Sdk<&S::ReportMessageWithPingAddress>)
        .Method("ReportMessageToBackupPlatform", Sdk<&S::ReportMessageToBackupPlatform>)
        .Method("GetVPNInfo", Sdk<&S::GetVPNInfo>)
        .Method("TestSpeedFromUrls", Sdk<&S::TestSpeedFromUrls>)
        .Method("RecommendedCDN", Sdk<&S::RecommendedCDN>)
        .Method("RecommendRoutine", Sdk<&S::RecommendRoutine>)
        .Method("GetCurrentDomain", Sdk<&S::GetCurrentDomain>)
        // device and files
        .Method("GetDeviceID", Sdk<&S::GetDeviceID>)
        .Method("GetDeviceType", Sdk<&S::GetDeviceType>)
        .Method("AndroidOSVersion", Sdk<&S::AndroidOSVersion>)
        .StaticMethod("GetAndroidOSVersion", Sdk<&S::GetAndroidOSVersion>)
        .Method("GetDiskFreeSize", Sdk<&S::GetDiskFreeSize>)
        .Method("IsAndroidPad", Sdk<&S::IsAndroidPad>)
        .Method("GetLang", Sdk<&S::GetLang>)
        .StaticMethod("GetDeviceLang", Sdk<&S::GetDeviceLang>)
        .Method("ReadSdcardFile", Sdk<&S::ReadSdcardFile>)
        .Method("WriteSdcardFile", Sdk<&S::WriteSdcardFile>)
        .Method("DeleteSdcardFile", Sdk<&S::DeleteSdcardFile>)
        .StaticMethod("ReadSDCardFile", Sdk<&S::ReadSDCardFile>)
        .StaticMethod("WriteSDCardFile", Sdk<&S::WriteSDCardFile>)
        .StaticMethod("DeleteSDCardFile", Sdk<&S::DeleteSDCardFile>)
        .Method("CheckPermission", Sdk<&S::CheckPermission>)
        .Method("RequestPermission", Sdk<&S::RequestPermission>)
        .Method("JumpToAppSettings", Sdk<&S::JumpToAppSettings>)
        .Method("PopLocalIntentMsg", Sdk<&S::PopLocalIntentMsg>)
        .Method("TempFunc", Sdk<&S::TempFunc>)
        // pictures
        .Method("PickupGallery", Sdk<&S::PickupGallery>)
        .Method("GetImageFromAlbum", Sdk<&S::GetImageFromAlbum>)
        .Method("GetImageFromAlbumToPhotoWall", Sdk<&S::GetImageFromAlbumToPhotoWall>)
        .Method("TakePhoto", Sdk<&S::TakePhoto>)
        .Method("DownloadImageToAlbum", Sdk<&S::DownloadImageToAlbum>)
        // notifications
        .Method("IsNotificationEnabled", Sdk<&S::IsNotificationEnabled>)
        .Method("ClearAllNotify", Sdk<&S::ClearAllNotify>)
        .Method("SetServerNotification", Sdk<&S::SetServerNotification>)
        // experiments
        .Method("GetExperimentalGroupsByDeviceId", Sdk<&S::GetExperimentalGroupsByDeviceId>)
        .Method("GetExperimentalGroupsByUserId", Sdk<&S::GetExperimentalGroupsByUserId>)
        .Method("GetExperimentalGroupsByPlayerId", Sdk<&S::GetExperimentalGroupsByPlayerId>)
        .Method(
            "GetDeviceGroups", Sdk<static_cast<std::string (S::*)(Str)>(&S::GetDeviceGroups)>,
            Sdk<static_cast<std::string (S::*)(const std::vector<int>&, Str)>(&S::GetDeviceGroups)>,
            Sdk<static_cast<std::string (S::*)(int, int, Str)>(&S::GetDeviceGroups)>)
        .Method("UploadTargetExperimentalLog", Sdk<&S::UploadTargetExperimentalLog>)
        .StaticMethod("EscapeAndAddQuote", &S::EscapeAndAddQuote)
        // nothing on this build
        .Method("SetAppUserModelID", &S::SetAppUserModelID)
        .Method("CallIOSSDKFunc", &S::CallIOSSDKFunc)
        .Method("CallOSXSDKFunc", &S::CallOSXSDKFunc)
        .Method("IsNotificationEnabledOSX", &S::IsNotificationEnabledOSX)
        .Method("Test", &S::Test)
        .Method("CallLanucherToForeground", &S::CallLanucherToForeground)
        .Method("GetLocalImagePath", &S::GetLocalImagePath)
        .Method("OpenUrlWithLoginStatus", &S::OpenUrlWithLoginStatus)
        .Method("GetServerAppVersion", &S::GetServerAppVersion)
        .Method("SetNotification", static_cast<void (S::*)(Str, Str)>(&S::SetNotification),
                static_cast<void (S::*)(Str, Str, bool)>(&S::SetNotification))
        .Method("LogNotificationEvent", &S::LogNotificationEvent)
        .Method("CloseAndRestart", &S::CloseAndRestart)
        .Method("BindUserEmail", &S::BindUserEmail)
        .Method("UnbindUserEmail", &S::UnbindUserEmail)
        .Method("QueryUserEmail", &S::QueryUserEmail)
        .Method("CheckDiscordUserInServer", &S::CheckDiscordUserInServer)
        .Method("GetCurrentScreenIndex", &S::GetCurrentScreenIndex)
        .Method("SetKeyboardHook", &S::SetKeyboardHook)
        .Method("CloseWebView", &S::CloseWebView)
        .Method("StopAnti", &S::StopAnti)
        // fixed answers on this build
        .Method("GetGPUInfo", &S::GetGPUInfo)
        .Method("GetCPUInfo", &S::GetCPUInfo)
        .Method("GetMemoryInfo", &S::GetMemoryInfo)
        .Method("GetHasNotch", &S::GetHasNotch)
        .Method("IsAvailableIOS14", &S::IsAvailableIOS14)
        .Method("IsATTStatusAuthorized", &S::IsATTStatusAuthorized)
        .Method("IsATTSystemDisabled", &S::IsATTSystemDisabled)
        .Method("GetAppMaxWidth", &S::GetAppMaxWidth)
        .Method("GetAppMaxHeight", &S::GetAppMaxHeight)
        .Method("GetScreenMaxSize", &S::GetScreenMaxSize)
        .EndClass();
}

// Script colours: a Color table (floats) or one number 0xRRGGBBAA.
LocalNotification::Color32 Bytes(const engine::Color& c) {
    // Floats are clamped and rounded: (1, 0.5, 0, 1) becomes the bytes 255, 128, 0, 255.
    return LocalNotification::ToColor32(c);
}
LocalNotification::Color32 Bytes(uint32_t rgba) {
    // 0xFF8000FF splits into 255, 128, 0, 255, the same bytes as the table (1, 0.5, 0, 1).
    return LocalNotification::FromRGBA(rgba);
}

using Mode = LocalNotification::NotificationExecuteMode;
using LN = LocalNotification;

// A template on the colour type, because Guard needs one concrete function per signature. Bytes
// picks the conversion by overload, so the Color and number versions share this body.
template <class Col>
void Send(int id, int64_t delay, Str title, Str message, Str subText, Col bgColor, Str summaryJson,
          Str frontendParams, Str soundName, bool sound, bool vibrate, bool lights, Str bigIcon,
          Mode executeMode) {
    // The delay goes through in seconds; LocalNotification turns it into milliseconds. Converting
    // here as well would multiply it by 1000 twice.
    LN::SendNotification(id, delay, title, message, subText, Bytes(bgColor), summaryJson,
                         frontendParams, soundName, sound, vibrate, lights, bigIcon, executeMode);
}

// Ten parameters against the fourteen of Send, without the sound, vibrate and lights switches and
// the mode. Here the delay is an int, as in the overload it calls.
template <class Col>
void SendShort(int id, int delay, Str title, Str message, Str subText, Col color, Str summaryJson,
               Str frontendParams, Str soundName, Str bigIcon) {
    // The ten-argument overload turns the three switches on and uses the Exact mode.
    LN::SendNotification(id, delay, title, message, subText, Bytes(color), summaryJson,
                         frontendParams, soundName, bigIcon);
}

// The delay and the time-out are both in seconds, and there is no execute mode, since the
// repeating plugin call takes none.
template <class Col>
void Repeat(int id, int64_t delay, int64_t timeout, Str title, Str message, Str subText,
            Col bgColor, Str summaryJson, Str frontendParams, Str soundName, bool sound,
            bool vibrate, bool lights, Str bigIcon) {
    LN::SendRepeatingNotification(id, delay, timeout, title, message, subText, Bytes(bgColor),
                                  summaryJson, frontendParams, soundName, sound, vibrate, lights,
                                  bigIcon);
}

// Eleven parameters: the repeating form without the three switches, which the overload it calls
// sets to true.
template <class Col>
void RepeatShort(int id, int64_t delay, int64_t timeout, Str title, Str message, Str subText,
                 Col bgColor, Str summaryJson, Str frontendParams, Str soundName, Str bigIcon) {
    LN::SendRepeatingNotification(id, delay, timeout, title, message, subText, Bytes(bgColor),
                                  summaryJson, frontendParams, soundName, bigIcon);
}

// These bindings use Plugin, not Sdk, because their failures land in LocalNotification's slot.
void BindNotifications(engine::LuaBinder& b) {
    // Four functions stand behind each send name: long and short, each with a Color table or a
    // number. Argument count separates long from short (14 or 10 for one-off, 14 or 11 for
    // repeating), and the colour argument separates the two of equal length.
    b.BeginClass<LocalNotification>("LocalNotification")
        .BeginEnum("NotificationExecuteMode")
        .Value("Inexact", Mode::Inexact)
        .Value("Exact", Mode::Exact)
        .Value("ExactAndAllowWhileIdle", Mode::ExactAndAllowWhileIdle)
        .EndEnum()
        .StaticMethod("SendNotification", Plugin<&Send<engine::Color>>, Plugin<&Send<uint32_t>>,
                      Plugin<&SendShort<engine::Color>>, Plugin<&SendShort<uint32_t>>)
        .StaticMethod("SendRepeatingNotification", Plugin<&Repeat<engine::Color>>,
                      Plugin<&Repeat<uint32_t>>, Plugin<&RepeatShort<engine::Color>>,
                      Plugin<&RepeatShort<uint32_t>>)
        .StaticMethod("CancelAllNotifications", Plugin<&LN::CancelAllNotifications>)
        .EndClass();
    // Reset and CleanNotification are guarded with the plugin's failure source, while Run is bound
    // directly and reports no native failure to the script.
    b.BeginClass<QOVNotification, engine::Behaviour>("QOVNotification")
        .StaticProperty("Instance", &QOVNotification::Instance)
        .Property("onAppPause", &QOVNotification::onAppPause)
        .Property("onAppFocus", &QOVNotification::onAppFocus)
        .Method("Run", &QOVNotification::Run)
        .Method("Reset", Plugin<&QOVNotification::Reset>)
        .Method("CleanNotification", Plugin<&QOVNotification::CleanNotification>)
        .EndClass();
}

}  // namespace

// Builds its own binder, so the SDK class can be registered on a state that doesn't get the HTTP
// and socket classes.
void PlatformBindings::RegisterQOVSDK(engine::LuaState& state) {
    engine::LuaBinder b(state);
    BindQOVSDK(b);
}

// Stands alone in the same way, for a state that needs just the notification classes.
void PlatformBindings::RegisterNotifications(engine::LuaState& state) {
    engine::LuaBinder b(state);
    BindNotifications(b);
}

// Covers everything the two narrower functions do, so a caller uses either this one or its pick of
// those, not both on the same state.
void PlatformBindings::Register(engine::LuaState& state) {
    engine::LuaBinder b(state);
    BindHttp(b);
    BindSocketConnection(b);
    // These two take the state, not b, and make further binders on it while b is still alive.
    RegisterQOVSDK(state);
    RegisterNotifications(state);
}

}  // namespace qov
