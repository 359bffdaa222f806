/*
 * Carries calls from the game to the platform's native side and native messages back. Outgoing
 * methods pack their arguments and pass through Send or an Ask helper to Native, which logs a
 * failure and keeps its text; some wrap a second method name and a text inside callSdk instead of
 * having a bridge method of their own. Incoming messages are looked up by name in Receivers and
 * end either in the keyboard wrapper or in registered handlers: BeCallFunc runs a whole list,
 * BeCallFunc2 the one handler kept for an opCode. OnCreate connects the receiver to the bridge and
 * OnDestroy disconnects it.
 */
#include "platform/QOVSDK.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "core/base/Formatter.h"
#include "core/base/JsonReader.h"
#include "core/base/QOVDef.h"
#include "core/base/QOVLog.h"
#include "engine/app/Logger.h"
#include "engine/app/Screen.h"
#include "engine/object/SceneObject.h"
#include "engine/runtime/ThreadPool.h"
#include "platform/KeyboardWrapper.h"

namespace qov {

namespace {

constexpr const char* kTag = "QOVSDK";
// Group letters of the device-group request: one per ratio.
constexpr size_t kMaxGroups = 26;

// One slot for the whole process, created on first use. It holds the text of the latest failure
// only, and nothing here locks it, so it belongs to the thread that makes the ordinary calls.
std::string& FailureSlot() {
    static std::string reason;
    return reason;
}

engine::NativeBridge& Bridge() {
    return engine::NativeBridge::Default();
}

}  // namespace

// ---- handlers

struct QOVSDK::SdkCallback::ScriptTarget final : Target {
    explicit ScriptTarget(ScriptFunction f) : function(std::move(f)) {}
    void Call(const std::string& json) const override { function(json); }
    // Compares the script functions themselves, so two callbacks wrapped separately around one
    // function are equal. That lets a script remove a handler by passing the same function again.
    // The cast gives null for a FunctionTarget, which makes mixed kinds unequal.
    bool Same(const Target& other) const override {
        auto* o = dynamic_cast<const ScriptTarget*>(&other);
        return o && o->function == function;
    }
    ScriptFunction function;
};

struct QOVSDK::SdkCallback::FunctionTarget final : Target {
    explicit FunctionTarget(std::function<void(const std::string&)> f) : function(std::move(f)) {}
    void Call(const std::string& json) const override { function(json); }
    // std::function offers no comparison of its contents, so only identity counts. Copies of one
    // SdkCallback share the target and match; two callbacks built separately from the same lambda
    // do not.
    bool Same(const Target& other) const override { return &other == this; }
    std::function<void(const std::string&)> function;
};

// A function that is no longer alive leaves target_ null, which makes the callback empty. Liveness
// is tested here only, not again before each call.
QOVSDK::SdkCallback::SdkCallback(ScriptFunction function) {
    if (function.function().IsAlive()) {
        target_ = std::make_shared<ScriptTarget>(std::move(function));
    }
}

// An empty std::function would throw std::bad_function_call when invoked, so it gets no target and
// the callback counts as empty.
QOVSDK::SdkCallback::SdkCallback(std::function<void(const std::string&)> function) {
    if (function) {
        target_ = std::make_shared<FunctionTarget>(std::move(function));
    }
}

void QOVSDK::SdkCallback::operator()(const std::string& json) const {
    // The target is kept alive for the call, even if the handler drops its registration.
    std::shared_ptr<const Target> target = target_;
    // Calling an empty callback does nothing. BeCallFunc2 relies on this, because AddSdkCallback
    // stores empty callbacks too.
    if (target) {
        target->Call(json);
    }
}

// Two empty callbacks are equal, and an empty one never equals a filled one. The pointer test
// comes first, so copies of one callback match without a look inside the target.
bool operator==(const QOVSDK::SdkCallback& a, const QOVSDK::SdkCallback& b) {
    if (!a.target_ || !b.target_) {
        return !a.target_ && !b.target_;
    }
    return a.target_ == b.target_ || a.target_->Same(*b.target_);
}

// The pointer reaches into the shared target, so it stays valid only while some copy of this
// callback still holds that target. Null means the callback is empty or wraps a C++ function.
const QOVSDK::SdkCallback::ScriptFunction* QOVSDK::SdkCallback::script() const {
    auto* s = dynamic_cast<const ScriptTarget*>(target_.get());
    return s ? &s->function : nullptr;
}

// ---- lifecycle

const std::string& QOVSDK::NativeFailure() {
    // This is a reference to the live slot: the next failing call changes the text under the
    // caller, so copy it if it must last.
    return FailureSlot();
}

void QOVSDK::ClearNativeFailure() {
    FailureSlot().clear();
}

void QOVSDK::OnCreate() {
    Publish();
    // The one texture that GetScreenShot loads every picture into; it is created here so that no
    // call has to allocate another.
    chatTexture_ = engine::NewObject<engine::Texture2D>(2, 2, engine::TextureFormat::RGB24, false);
    if (chatTexture_) {
        chatTexture_->SetName("ChatTexture");
    }
    // The native side reaches the receivers through the object's name.
    receiverName_ = sceneObject() ? sceneObject()->name() : std::string(kTag);
    // The handler holds a Handle rather than a bare this, so a message arriving after the object
    // has gone is dropped without a log line. A live object with an unknown method name gets the
    // warning instead.
    Bridge().SetReceiver(receiverName_, [self = engine::Handle<QOVSDK>(this)](
                                            const std::string& method, const std::string& message) {
        if (QOVSDK* sdk = self.Get()) {
            auto it = Receivers().find(method);
            if (it == Receivers().end()) {
                QOVLog::Warning(kTag, "no receiver {0} for a native message", method);
                return;
            }
            (sdk->*(it->second))(message);
        }
    });
    if (LogFunnelStage) {
        LogFunnelStage("QOVSDK", -15);
    }
    // The hooks may be unset, so each is tested before it is called; the mouse switch needs both
    // hooks present and a true answer from the first.
    if (IsGooglePlayGamesOnPC && IsGooglePlayGamesOnPC() && UseMouseInputOnPC) {
        UseMouseInputOnPC();
    }
}

void QOVSDK::OnDestroy() {
    Withdraw();
    // Uses the name saved in OnCreate, not the scene object's present one, so a rename in between
    // cannot leave the registration behind.
    Bridge().RemoveReceiver(receiverName_);
    // Destroyed before the handle is reset, because the handle is what leads to the texture.
    engine::Object::Destroy(chatTexture_.Get());
    chatTexture_.Reset();
}

void QOVSDK::Run() {
    SetSDKLanguage();
}

void QOVSDK::SetSDKLanguage() {
    std::string code = QOVDef::GetSdkLang();
    // With no language code nothing is sent, so the native side is not handed an empty one.
    if (code.empty()) {
        return;
    }
    QOVLog::Info(kTag, "Set SDK Language {0}.", code);
    Send("setLanguage", {code});
}

// Drops the handlers but leaves the bridge receiver in place. Native messages keep arriving
// afterwards and find no handler until the scripts register again; the keyboard messages are
// unaffected.
void QOVSDK::Reset() {
    onSdkCallback_.clear();
    onSdkCallbacks_.clear();
}

// ---- the helpers per result type

engine::NativeOutcome QOVSDK::Native(const char* method, engine::NativeArgs&& args) {
    // The outcome is returned whether or not the call succeeded. A success does not clear the
    // failure slot, so to judge one particular call, run ClearNativeFailure before it and read
    // NativeFailure after it.
    engine::NativeOutcome out = Bridge().TryCall(method, args);
    if (!out.ok) [[unlikely]] {
        FailureSlot() = std::string("native call ") + method + " failed: " + out.error;
        QOVLog::Warning(kTag, "native call {0} failed: {1}", method, out.error);
    }
    return out;
}

// The outcome is dropped, so the log line and the failure slot are the only signs that a sent call
// failed.
void QOVSDK::Send(const char* method, engine::NativeArgs args) {
    Native(method, std::move(args));
}

// Like the other Ask helpers, it converts the value without looking at the ok flag. The caller
// gets a plain result and must consult NativeFailure to learn whether the call went through.
std::string QOVSDK::AskString(const char* method, engine::NativeArgs args) {
    return engine::NativeBridge::ToString(Native(method, std::move(args)).value);
}

bool QOVSDK::AskBool(const char* method, engine::NativeArgs args) {
    return engine::NativeBridge::ToBool(Native(method, std::move(args)).value);
}

int32_t QOVSDK::AskInt(const char* method, engine::NativeArgs args) {
    return engine::NativeBridge::ToInt32(Native(method, std::move(args)).value);
}

int64_t QOVSDK::AskLong(const char* method, engine::NativeArgs args) {
    return engine::NativeBridge::ToInt64(Native(method, std::move(args)).value);
}

std::vector<uint8_t> QOVSDK::AskBytes(const char* method, engine::NativeArgs args) {
    return engine::NativeBridge::ToBytes(Native(method, std::move(args)).value);
}

// ---- generic entry points

void QOVSDK::CallAndroidSDKFunc(const std::string& method, const std::string& param) {
    // The bridge sees only callSdk, with the real method name as its first argument. A failure is
    // therefore recorded as "native call callSdk failed", without the inner name.
    Send("callSdk", {method, param});
}

std::string QOVSDK::CallAndroidSDKResultFunc(const std::string& method, const std::string& param) {
    // The counterpart of CallAndroidSDKFunc for calls with an answer: the text comes back in the
    // same call, not through a receiver.
    return AskString("getSdkResult", {method, param});
}

void QOVSDK::CallNative(const std::string& jsonStr) {
    // Without the EscapeDataString hook the JSON goes out as it is; with it, the native side gets
    // the encoded text. The two other callNative and callGMNative senders follow the same rule.
    Send("callNative", {EscapeDataString ? EscapeDataString(jsonStr) : jsonStr});
}

void QOVSDK::CallGMNative(const std::string& jsonStr) {
    Send("callGMNative", {EscapeDataString ? EscapeDataString(jsonStr) : jsonStr});
}

void QOVSDK::CallNativeThread(const std::string& jsonStr) {
    // Encoded here, so the work item needs nothing of the main thread.
    std::string encoded = EscapeDataString ? EscapeDataString(jsonStr) : jsonStr;
    // Goes to the bridge directly instead of through Native, which would write the unguarded
    // failure slot from a pool thread. A failure here shows up in the log only, and NativeFailure
    // stays as it was. The lambda owns its text, so the caller's string may go away at once.
    engine::ThreadPool::Shared().Post([encoded = std::move(encoded)] {
        engine::NativeOutcome out = Bridge().TryCall("callNative", {encoded});
        if (!out.ok) {
            QOVLog::Warning(kTag, "native call callNative failed: {0}", out.error);
        }
    });
}

// ---- receivers and routing

const std::map<std::string, QOVSDK::Receiver, std::less<>>& QOVSDK::Receivers() {
    // The keys are the exact strings that incoming messages must carry, case and spelling
    // included. Changing one, even the odd "KeyboardVisiabilityChanged", cuts off the messages
    // sent under the old name. A new receiver needs an entry here to be reachable.
    static const std::map<std::string, Receiver, std::less<>> table = {
        {"BeCallFunc", &QOVSDK::BeCallFunc},
        {"ChatCallFunc", &QOVSDK::ChatCallFunc},
        {"BeCallFunc2", &QOVSDK::BeCallFunc2},
        {"DeleteSurroundingText", &QOVSDK::DeleteSurroundingText},
        {"KeyboardCommitText", &QOVSDK::KeyboardCommitText},
        {"ComposingTextEvent", &QOVSDK::ComposingTextEvent},
        {"FinishComposingTextEvent", &QOVSDK::FinishComposingTextEvent},
        {"ComposingRegionEvent", &QOVSDK::ComposingRegionEvent},
        {"KeyboardVisiabilityChanged", &QOVSDK::KeyboardVisiabilityChanged},
    };
    return table;
}

// Does the same lookup as the bridge handler in OnCreate, but finds the object through the
// published instance. It returns false when there is no instance or no such receiver, and true
// once the receiver has run, whatever that made of the message.
bool QOVSDK::Receive(const std::string& method, const std::string& message) {
    QOVSDK* sdk = Instance();
    auto it = Receivers().find(method);
    if (!sdk || it == Receivers().end()) {
        QOVLog::Warning(kTag, "no receiver {0} for a native message", method);
        return false;
    }
    (sdk->*(it->second))(message);
    return true;
}

// The first argument is ignored and the result of Receive is dropped; an unknown method leaves
// just its warning.
void QOVSDK::MacSDKCallback(const std::string&, const std::string& method,
                            const std::string& dicStr) {
    Receive(method, dicStr);
}

void QOVSDK::BeCallFunc(const std::string& jsonStr) {
    if (onSdkCallback_.empty()) {
        return;
    }
    // A snapshot: handlers may add or remove handlers while the list is walked.
    std::vector<SdkCallback> handlers = onSdkCallback_;
    // The walk is over the copy, so a handler removed by an earlier one still runs for this
    // message, and one added meanwhile waits for the next. Handlers run in the order they were
    // added.
    for (const SdkCallback& h : handlers) {
        h(jsonStr);
    }
}

// Shares the handler list with BeCallFunc, so a handler cannot tell from the call which of the two
// messages it came by; only the text can show it.
void QOVSDK::ChatCallFunc(const std::string& jsonStr) {
    BeCallFunc(jsonStr);
}

void QOVSDK::BeCallFunc2(const std::string& jsonStr) {
    std::optional<JsonReader::Json> root = JsonReader::Parse(jsonStr);
    if (!root) {
        return;  // the reader wrote its line
    }
    if (!root->is_object()) {
        QOVLog::Warning(kTag, "BeCallFunc2: the answer is not a JSON object");
        return;
    }
    // A message without an opCode keeps -1 and so goes to the handler registered under -1, if
    // there is one.
    int opCode = -1;
    if (const JsonReader::Json* member = JsonReader::GetMember(*root, "opCode")) {
        // Unsigned values are tested on their own, because 18446744073709551615 read as int64_t
        // would become -1 and pass for the default code. 3000000000 is refused as above
        // 2147483647, and 2.0 as not an integer. A refused message reaches no handler.
        if (!member->is_number_integer() ||
            (member->is_number_unsigned() &&
             member->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int>::max())) ||
            (!member->is_number_unsigned() &&
             (member->get<int64_t>() < std::numeric_limits<int>::min() ||
              member->get<int64_t>() > std::numeric_limits<int>::max()))) {
            QOVLog::Warning(kTag, "BeCallFunc2: opCode {0} is not an integer in range",
                            member->dump());
            return;
        }
        opCode = static_cast<int>(member->get<int64_t>());
    }
    // An opCode without an entry is ignored silently. A found entry stays registered after it has
    // run, so later messages with the same code reach it again.
    auto it = onSdkCallbacks_.find(opCode);
    if (it == onSdkCallbacks_.end()) {
        return;
    }
    // A copy: the handler may remove or replace its own entry while it runs.
    SdkCallback handler = it->second;
    handler(jsonStr);
}

void QOVSDK::DeleteSurroundingText(const std::string& strLength) {
    std::string_view text(strLength);
    // Takes the text up to the first colon: "3:1" gives "3". Without a colon, find returns npos
    // and substr keeps the whole text, so "3" works as well. The second count passed on is a fixed
    // 0.
    std::string_view before = text.substr(0, text.find(':'));
    KeyboardWrapper::Instance().DeleteSurroundingText(KeyboardWrapper::ParseCount(before), 0);
}

void QOVSDK::KeyboardCommitText(const std::string& text) {
    KeyboardWrapper::Instance().commitText(text);
}

void QOVSDK::ComposingTextEvent(const std::string& text) {
    KeyboardWrapper::Instance().ComposingTextEvent(text);
}

void QOVSDK::FinishComposingTextEvent(const std::string&) {
    KeyboardWrapper::Instance().FinishComposingTextEvent();
}

void QOVSDK::ComposingRegionEvent(const std::string& lengthStr) {
    KeyboardWrapper::Instance().ComposingRegionEvent(KeyboardWrapper::ParseCount(lengthStr));
}

void QOVSDK::KeyboardVisiabilityChanged(const std::string& isKeyboardShown) {
    // Only the exact lowercase text "true" means shown; "True", "1" or an empty message counts as
    // hidden.
    KeyboardWrapper::Instance().VisibilityChanged(isKeyboardShown == "true");
}

// ---- handler registration

void QOVSDK::AddSdkCallBack(SdkCallback callback) {
    // Empty callbacks are not stored, but duplicates are: a handler added twice runs twice for
    // each message.
    if (callback) {
        onSdkCallback_.push_back(std::move(callback));
    }
}

void QOVSDK::DeleteSdkCallBack(const SdkCallback& callback) {
    // Searches from the back, so the latest matching registration goes: removing A from A, B, A
    // leaves A, B. Just one entry is removed per call, and an unknown callback changes nothing.
    for (auto it = onSdkCallback_.rbegin(); it != onSdkCallback_.rend(); ++it) {
        if (*it == callback) {
            // A reverse iterator's base() points one past its element, and erase needs a forward
            // iterator to the element itself, hence the step by std::next first.
            onSdkCallback_.erase(std::next(it).base());
            return;
        }
    }
}

void QOVSDK::AddSdkCallback(int opCode, SdkCallback callback) {
    // Replaces an earlier handler for the same opCode without notice. An empty callback is stored
    // as well and so silences that code, although the entry still exists.
    onSdkCallbacks_[opCode] = std::move(callback);
}

void QOVSDK::RemoveSdkCallback(int opCode) {
    onSdkCallbacks_.erase(opCode);
}

void QOVSDK::RemoveAllSdkCallback() {
    onSdkCallbacks_.clear();
}

void QOVSDK::SetOnSdkCallback(SdkCallback callback) {
    // Clears the list before adding, so the new handler becomes the only one. Passing an empty
    // callback leaves no handlers at all.
    onSdkCallback_.clear();
    AddSdkCallBack(std::move(callback));
}

// ---- keyboard

void QOVSDK::ShowKeyboard() {
    Send("showKeyboard");
}

void QOVSDK::ShowKeyboard(int keyboardType, bool autocorrection, bool multiline, bool secure) {
    // Uses the same native name as the overload without arguments; the argument list is all that
    // sets the two calls apart.
    Send("showKeyboard", {keyboardType, autocorrection, multiline, secure});
}

void QOVSDK::HideKeyboard() {
    Send("hideKeyboard");
}

void QOVSDK::ForceFinishComposing() {
    Send("forceFinishComposing");
}

void QOVSDK::ToggleKeyboard() {
    Send("toggleKeyboard");
}

// Returns the screen height minus the native answer, not the answer itself: with a screen of 2400
// and an answer of 1500 the result is 900.
int QOVSDK::GetKeyboardHeight() {
    int32_t keyboard = AskInt("getKeyboardHeight");
    // Widened: a keyboard height far out of range must not overflow the difference.
    int64_t rest = static_cast<int64_t>(engine::Screen::height()) - keyboard;
    // Clamped before narrowing: with a screen of 2400 and an answer of -2147483648 the difference
    // is 2147486048, which becomes 2147483647 instead of wrapping round.
    return static_cast<int>(std::clamp<int64_t>(rest, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

// ---- account and login

int QOVSDK::LoginChannel(const std::string& tpCode) {
    static const std::map<std::string, int, std::less<>> channels = {
        {"fb", 1},     {"google", 2}, {"agc", 4},  {"line", 5},     {"twitter", 6}, {"vk", 7},
        {"amazon", 8}, {"apple", 9},  {"gpg", 10}, {"gpg_new", 11}, {"yandex", 12},
    };
    // The match is exact, so "FB" is as unknown as an empty code; both give 0, which Login sends
    // to its default case.
    auto it = channels.find(tpCode);
    return it == channels.end() ? 0 : it->second;
}

void QOVSDK::Login(const std::string& tpCode) {
    Login(LoginChannel(tpCode), "");
}

// The code "twitter" becomes 6 and ends in twitterLogin. Numbers without a case, such as 0, 4 and
// 9, use the general login call. No text code maps to 13, so that case is reached only by callers
// passing the number. The string argument is not used.
void QOVSDK::Login(int tp, const std::string&) {
    switch (tp) {
        case 1:
            return Send("fbLogin");
        case 2:
            return Send("googleLogin");
        case 5:
            return Send("lineLogin");
        case 6:
            return Send("twitterLogin");
        case 7:
            return Send("vkLogin");
        case 8:
            return Send("amazonLogin");
        case 10:
            return CallAndroidSDKFunc("gpgLogin", "");
        case 11:
            return CallAndroidSDKFunc("gpgLoginNew", "");
        case 12:
            return Send("yandexLogin");
        case 13:
            return Send("epicLogin");
        default:
            return Send("login");
    }
}

void QOVSDK::TpLoginNew(const std::string& tpCode) {
    // The JSON is put together by hand, so the value must pass through Escaped; otherwise a quote
    // in it would end the member early. The code a"b travels as {"tpCode":"a\"b"}.
    CallAndroidSDKFunc("tpLoginNew", "{\"tpCode\":\"" + Escaped(tpCode) + "\"}");
}

void QOVSDK::TpBind(const std::string& tpType) {
    Send("tpBind", {tpType});
}
void QOVSDK::TpUnbind(const std::string& tpType) {
    Send("tpUnbind", {tpType});
}
void QOVSDK::GetBindTpType() {
    Send("getBindTpType");
}
void QOVSDK::AfterAutoLogin() {
    Send("afterAutoLogin");
}
void QOVSDK::SetPlayerInfo(const std::string& playerID, const std::string& playerName,
                           const std::string& displayPlayerID) {
    Send("setPlayerInfo", {playerID, playerName, displayPlayerID});
}
void QOVSDK::QuitGame() {
    Send("quitGame");
}
void QOVSDK::GetInviterInfo() {
    Send("getInviterInfo");
}
void QOVSDK::DoBeforeSwitch(const std::string& tpStr) {
    Send("getTpUserGameInfo", {tpStr});
}

void QOVSDK::AddPlayerState(int64_t timestamp, const std::string& state,
                            const std::string& sceneName) {
    // The timestamp is sent as a JSON string, not a number: 1700 becomes "timestamp":"1700". It
    // needs no escaping, as std::to_string yields only digits and perhaps a minus sign.
    CallAndroidSDKFunc("addPlayerState", "{\"timestamp\":\"" + std::to_string(timestamp) +
                                             "\",\"state\":\"" + Escaped(state) +
                                             "\",\"sceneName\":\"" + Escaped(sceneName) + "\"}");
}

void QOVSDK::ShowMinorAuthenticationView(const std::string& playerId) {
    // The id is the whole parameter text here, not a member of a JSON object as in AddPlayerState.
    CallAndroidSDKFunc("showMinorAuthenticationView", playerId);
}

// ---- payment

void QOVSDK::DoPurchaseWithDefaultMethod(const std::string& channelID, const std::string& serverID,
                                         const std::string& packageID, bool is_on) {
    Send("doPurchaseWithDefaultMethod", {channelID, serverID, packageID, is_on});
}
void QOVSDK::DoVerticalPay(const std::string& channelID, const std::string& mainPay,
                           const std::string& serverID, const std::string& packageID,
                           const std::string& packageName, const std::string& defaultPrice,
                           bool is_on) {
    Send("doVerticalPay",
         {channelID, mainPay, serverID, packageID, packageName, defaultPrice, is_on});
}
void QOVSDK::buySubscribe(const std::string& channelID, const std::string& serverID,
                          const std::string& packageID) {
    Send("buySubscribe", {channelID, serverID, packageID});
}
void QOVSDK::OfferSpecialOrder(const std::string& packageID, const std::string& orderSn) {
    Send("offerSpecialOrder", {packageID, orderSn});
}
void QOVSDK::CheckSpecialOrder(const std::string& channelID, const std::string& serverID,
                               const std::string& packageID, const std::string& extra) {
    // The arguments leave in another order than the parameters arrive: package first, channel
    // third. All are strings, so the compiler would not notice a swap.
    Send("checkSpecialOrder", {packageID, serverID, channelID, extra});
}
void QOVSDK::QueryRefillGiftbags(const std::string& playerID) {
    Send("queryRefillGiftbags", {playerID});
}
void QOVSDK::CreateRefillOrder(const std::string& giftbagId, const std::string& serverId,
                               const std::string& playerId) {
    Send("createRefillOrder", {giftbagId, serverId, playerId});
}
void QOVSDK::QueryGooglePrice(bool isSubs) {
    Send("queryGooglePrice", {isSubs});
}
void QOVSDK::UpdateAppBySDK() {
    Send("updateAppBySDK");
}

// ---- tracking

void QOVSDK::Tracking(const std::string& eventName, const std::string& jsonParams) {
    Send("tracking", {eventName, jsonParams});
}
void QOVSDK::FbTracking(const std::string& eventName, double valueToSum,
                        const std::string& jsonParams) {
    Send("fbTracking", {eventName, valueToSum, jsonParams});
}
void QOVSDK::AfTracking(const std::string& eventName, const std::string& jsonParams) {
    Send("afTracking", {eventName, jsonParams});
}
void QOVSDK::TrackStart(int playerID) {
    Send("trackStart", {playerID});
}
void QOVSDK::LogEvent(const std::string& str) {
    Send("logEvent", {str});
}
void QOVSDK::LogProtoEvent(const std::string& str) {
    CallAndroidSDKFunc("logProtoEvent", str);
}
void QOVSDK::LogGameLoginEvent(const std::string& info, int stageId,
                               const std::string& appVersion) {
    Send("logGameLoginEvent", {info, stageId, appVersion});
}
void QOVSDK::MarkSceneLoad(const std::string& sceneName) {
    Send("markSceneLoad", {sceneName});
}
void QOVSDK::MarkSceneFin(int playerStateLength) {
    Send("markSceneFin", {playerStateLength});
}
void QOVSDK::SetTargetFrameRate(int targetFrameRate) {
    Send("setTargetFrameRate", {targetFrameRate});
}
void QOVSDK::SetAPMPlayerInfo(const std::string& playerInfo) {
    Send("setAPMPlayerInfo", {playerInfo});
}
void QOVSDK::SetQualityLevelAndResolution(int qualityLevel, int resolution) {
    Send("setQualityLevelAndResolution", {qualityLevel, resolution});
}
void QOVSDK::InitAPMContext() {
    // The native name is shorter than this method's, so a search for the failure text has to look
    // for initContext.
    Send("initContext");
}

// ---- sharing

void QOVSDK::ShareTextToOtherApp(const std::string& type, const std::string& url) {
    Send("shareTextToOtherApp", {type, url});
}
void QOVSDK::FbShare(bool useAppLink, const std::string& homePage, const std::string& title,
                     const std::string& link, const std::string& msg, const std::string& img_link,
                     const std::string& tag, const std::string& quote, const std::string& player_id,
                     const std::string& type) {
    Send("fbShare",
         {useAppLink, homePage, title, link, msg, img_link, tag, quote, player_id, type});
}
void QOVSDK::TwitterShare(const std::string& title, const std::string& link,
                          const std::string& desc, const std::string& imgLink,
                          const std::string& hashTag, const std::string& type) {
    Send("twitterShare", {title, link, desc, imgLink, hashTag, type});
}
void QOVSDK::VKShare(const std::string& title, const std::string& link, const std::string& msg,
                     const std::string& img_link, const std::string& type) {
    // The message goes first, ahead of title and link, unlike the parameter list. Keep this order
    // when adding an argument.
    Send("vkShare", {msg, title, link, img_link, type});
}
void QOVSDK::INSShare(const std::string& img_link, const std::string& type) {
    Send("insShare", {img_link, type});
}
void QOVSDK::ShowVorskLikesWindow(const std::string& pageUrl, const std::string& pageId) {
    Send("showVorskLikesWindow", {pageUrl, pageId});
}

// ---- chat and help

void QOVSDK::InitChatSystem(int width, int height, int top, const std::string& version) {
    Send("initChatSystem", {width, height, top, version});
}
void QOVSDK::ShowOrHideChatView(bool isClosed) {
    Send("showOrHideChatView", {isClosed});
}
void QOVSDK::InitGMChatSystem(int width, int height, int top, const std::string& version) {
    Send("initGMChatSystem", {width, height, top, version});
}
void QOVSDK::ShowGMChatView(const std::string& errorMsg) {
    Send("showGMChatView", {errorMsg});
}
void QOVSDK::ShowGMChatView(const std::string& errorMsg, const std::string& errorCode) {
    Send("showGMChatView", {errorMsg, errorCode});
}
void QOVSDK::HideGMChatView() {
    Send("hideGMChatView");
}
void QOVSDK::GetScreenShotBytes(float scale) {
    // Hands nothing back to the caller, in contrast to GetScreenShot, which has the picture's
    // bytes when its call returns.
    Send("getScreenShotBytes", {scale});
}
void QOVSDK::ChangeTopBar(int hide) {
    Send("changeTopBar", {hide});
}
void QOVSDK::OpenHelperActivity(int, int articleID) {
    // The first parameter is accepted but not passed on; the same holds for the two methods that
    // follow.
    Send("openHelperActivity", {articleID});
}
void QOVSDK::OpenHelperActivityWithTitle(int, const std::string& title) {
    Send("openHelperActivityWithTitle", {title});
}
void QOVSDK::OpenForum(int, const std::string& title, const std::string& url) {
    Send("openForum", {title, url});
}

engine::Texture2D* QOVSDK::GetScreenShot() {
    std::vector<uint8_t> bytes = AskBytes("getScreenShot");
    engine::Texture2D* texture = chatTexture_.Get();
    // The texture writes its own line when the bytes do not decode.
    if (!texture || !texture->LoadImage(bytes.data(), bytes.size())) {
        return nullptr;
    }
    return texture;
}

// ---- network diagnosis and reports

void QOVSDK::GetPingRes(const std::string& str, bool inGame) {
    Send("getPingRes", {str, inGame});
}
void QOVSDK::GetPingRes2(int opCode, const std::string& str, bool inGame, SdkCallback callback) {
    // Registered before the call goes out, so an answer delivered while the call is still running
    // finds its handler. The opCode itself is not sent: it has to equal the one the native answer
    // carries. A second request under the same code replaces the first handler.
    AddSdkCallback(opCode, std::move(callback));
    Send("getPingRes2", {str, inGame});
}
void QOVSDK::CancelPing() {
    Send("shutdownPingAction");
}
void QOVSDK::UpLoadGameLogFile(const std::string& playerID, const std::string& logPath) {
    Send("upLoadGameLogFile", {playerID, logPath});
}
void QOVSDK::UpLoadGameLogFile2(int opCode, const std::string& playerID, const std::string& logPath,
                                SdkCallback callback) {
    // The same order and the same opCode rule as in GetPingRes2. The handler remains registered
    // after the upload has been answered, until it is replaced or removed.
    AddSdkCallback(opCode, std::move(callback));
    Send("upLoadGameLogFile2", {playerID, logPath});
}
void QOVSDK::ReportMessage(const std::string& message) {
    Send("reportMessage", {message});
}
void QOVSDK::ReportMessageWithPingAddress(const std::string& message, const std::string& address,
                                          const std::string& port) {
    Send("reportMessageWithPingAddress", {message, address, port});
}
void QOVSDK::ReportMessageToBackupPlatform(const std::string& message,
                                           const std::string& targetDomain) {
    Send("reportMessageToBackupPlatform", {message, targetDomain});
}
std::string QOVSDK::GetVPNInfo() {
    return AskString("getVPNInfo");
}
void QOVSDK::TestSpeedFromUrls(const std::string& param) {
    CallAndroidSDKFunc("testSpeedFromUrls", param);
}
void QOVSDK::RecommendedCDN() {
    CallAndroidSDKFunc("recommendedCDN", "");
}
void QOVSDK::RecommendRoutine() {
    CallAndroidSDKFunc("recommendRoutine", "");
}
std::string QOVSDK::GetCurrentDomain() {
    // The answer is fetched through getSdkResult, so a failure is recorded under that name.
    return CallAndroidSDKResultFunc("getCurrentDomain", "");
}

// ---- device and files

std::string QOVSDK::GetDeviceID() {
    return AskString("getDeviceID");
}
std::string QOVSDK::GetDeviceType() {
    return AskString("getDeviceType");
}
int QOVSDK::AndroidOSVersion() {
    return AskInt("androidOSVersion");
}
int64_t QOVSDK::GetDiskFreeSize() {
    return AskLong("getDiskFreeSize");
}
bool QOVSDK::IsAndroidPad() {
    return AskBool("isPad");
}
std::string QOVSDK::GetLang() {
    return GetDeviceLang();
}
std::string QOVSDK::ReadSdcardFile(const std::string& path) {
    return ReadSDCardFile(path);
}
bool QOVSDK::WriteSdcardFile(const std::string& path, const std::string& content) {
    return WriteSDCardFile(path, content);
}
bool QOVSDK::DeleteSdcardFile(const std::string& path) {
    return DeleteSDCardFile(path);
}

// The stand-in keeps no state per activity, so these conveniences need no instance.
int QOVSDK::GetAndroidOSVersion() {
    return AskInt("androidOSVersion");
}
std::string QOVSDK::GetDeviceLang() {
    std::string lang = AskString("getLang");
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes above 0x7F. "zh-CN" comes out as "zh-cn", so callers should
    // compare against lowercase codes.
    std::transform(lang.begin(), lang.end(), lang.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lang;
}
std::string QOVSDK::ReadSDCardFile(const std::string& path) {
    return AskString("readSdcardFile", {path});
}
bool QOVSDK::WriteSDCardFile(const std::string& path, const std::string& content) {
    return AskBool("writeSdcardFile", {path, content});
}
bool QOVSDK::DeleteSDCardFile(const std::string& path) {
    return AskBool("deleteSdcardFile", {path});
}

void QOVSDK::CheckPermission(int requestCode, const std::string& permissions) {
    Send("checkPermission", {requestCode, permissions});
}
void QOVSDK::RequestPermission(int requestCode, const std::string& permissions) {
    Send("requestPermission", {requestCode, permissions});
}
void QOVSDK::JumpToAppSettings() {
    Send("jumpToAppSettings");
}
std::string QOVSDK::PopLocalIntentMsg() {
    return AskString("popLocalIntentMsg");
}
void QOVSDK::TempFunc(const std::string& str) {
    Send("tempFunc", {str});
}

// ---- pictures

void QOVSDK::PickupGallery() {
    Send("pickupGallery");
}
void QOVSDK::GetImageFromAlbum() {
    Send("getImageFromAlbum");
}
void QOVSDK::GetImageFromAlbumToPhotoWall() {
    Send("getImageFromAlbumToPhotoWall");
}
void QOVSDK::TakePhoto() {
    Send("takePhoto");
}
void QOVSDK::DownloadImageToAlbum(const std::string& path) {
    Send("downloadImageToAlbum", {path});
}

// ---- notifications

bool QOVSDK::IsNotificationEnabled() {
    return AskBool("isNotificationEnabled");
}
void QOVSDK::ClearAllNotify() {
    Send("clearAllNotify");
}
void QOVSDK::SetServerNotification(bool value) {
    Send("setServerNotification", {value});
}

// ---- experiments

void QOVSDK::GetExperimentalGroupsByDeviceId(const std::string& scene) {
    CallAndroidSDKFunc("getExperimentalGroupsByDeviceId", "{\"scene\":\"" + Escaped(scene) + "\"}");
}

void QOVSDK::GetExperimentalGroupsByUserId(const std::string& scene) {
    CallAndroidSDKFunc("getExperimentalGroupsByUserId", "{\"scene\":\"" + Escaped(scene) + "\"}");
}

void QOVSDK::GetExperimentalGroupsByPlayerId(const std::string& scene, const std::string& playerID,
                                             const std::string& createTime,
                                             const std::string& serverID) {
    // Format reads doubled braces as literal ones, which leaves {0} to {3} as the places to fill.
    // A createTime of "nil", Lua's spelling of a missing value, is sent as "0"; other texts are
    // escaped and sent as they are.
    CallAndroidSDKFunc(
        "getExperimentalGroupsByPlayerId",
        Format("{{\"scene\":\"{0}\", \"playerID\":\"{1}\", \"createTime\":\"{2}\", "
               "\"serverID\":\"{3}\"}}",
               Escaped(scene), Escaped(playerID),
               createTime == "nil" ? std::string("0") : Escaped(createTime), Escaped(serverID)));
}

std::string QOVSDK::GetDeviceGroups(const std::string& str) {
    // The method name goes out exactly as spelled here, and the text is passed on unchanged. The
    // other overloads build that text and end in this one.
    return CallAndroidSDKResultFunc("devideGroups", str);
}

namespace {

// The request text of the device groups; nullopt for more ratios than group letters.
std::optional<std::string> DeviceGroupsText(const std::vector<int>& ratios,
                                            const std::string& escapedKey) {
    // The letters run from 'A' + 0 to 'A' + 25, which is 'Z'; a 27th group would get '[', the next
    // character in ASCII.
    if (ratios.size() > kMaxGroups) {
        QOVLog::Warning(kTag, "GetDeviceGroups: {0} ratios, more than the {1} group letters",
                        ratios.size(), kMaxGroups);
        return std::nullopt;
    }
    // The groups travel as a JSON array text inside a string member, so its quotes are
    // escaped once more.
    std::string groups;
    // For the ratios 30 and 70 this yields
    // {\"ratio\":30,\"group_key\":\"A\"},{\"ratio\":70,\"group_key\":\"B\"}, with the backslashes
    // in the text itself. The position in the list decides the letter, so reordering the ratios
    // renames the groups.
    for (size_t i = 0; i < ratios.size(); ++i) {
        if (i > 0) {
            groups += ",";
        }
        groups += "{\\\"ratio\\\":" + std::to_string(ratios[i]) + ",\\\"group_key\\\":\\\"" +
                  static_cast<char>('A' + i) + "\\\"}";
    }
    // The key must arrive already escaped; escaping it again here would double its backslashes. An
    // empty list of ratios gives "groups":"[]".
    return "{\"groups\":\"[" + groups + "]\",\"uniqueKey\":\"" + escapedKey + "\"}";
}

}  // namespace

std::string QOVSDK::GetDeviceGroups(const std::vector<int>& ratios, const std::string& key) {
    std::optional<std::string> text = DeviceGroupsText(ratios, Escaped(key));
    // Too many ratios give an empty string without any native call; the warning has been written
    // by then.
    if (!text) {
        return "";
    }
    engine::Logger::Log("GetDeviceGroups: " + *text);
    return GetDeviceGroups(*text);
}

std::string QOVSDK::GetDeviceGroups(int ratio1, int ratio2, const std::string& key) {
    // Two ratios never exceed kMaxGroups, so the optional always holds a text and is read without
    // a test. Lowering that limit below two would break this.
    std::string text = *DeviceGroupsText({ratio1, ratio2}, Escaped(key));
    engine::Logger::Log("=======" + text);
    return GetDeviceGroups(text);
}

void QOVSDK::UploadTargetExperimentalLog(const std::string& expID, const std::string& playerID,
                                         const std::string& eventName,
                                         const std::string& eventValue,
                                         const std::string& trackingGroup) {
    // The place for eventValue has no quotes around it in the pattern, because EscapeAndAddQuote
    // supplies them; the other values are only escaped and take theirs from the pattern.
    CallAndroidSDKFunc("uploadTargetExperimentalLog",
                       Format("{{\"expID\":\"{0}\", \"playerID\":\"{1}\", \"eventName\":\"{2}\", "
                              "\"eventValue\":{3}, \"trackingGroup\":\"{4}\"}}",
                              Escaped(expID), Escaped(playerID), Escaped(eventName),
                              EscapeAndAddQuote(eventValue), Escaped(trackingGroup)));
}

std::string QOVSDK::Escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters below. As unsigned values they fail it and are copied as they are,
        // which keeps UTF-8 text intact.
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (u < 0x20) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += kHex[u >> 4];
                    out += kHex[u & 0x0F];
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string QOVSDK::EscapeAndAddQuote(const std::string& input) {
    // Returns a complete JSON string, so an empty input becomes a pair of quotes and the member
    // that holds it stays valid.
    return "\"" + Escaped(input) + "\"";
}

}  // namespace qov
