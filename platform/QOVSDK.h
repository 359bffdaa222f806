#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/Asset.h"
#include "engine/assets/Texture2D.h"
#include "engine/lua/LuaCallback.h"
#include "engine/native/NativeBridge.h"
#include "engine/object/Behaviour.h"
#include "engine/object/Handle.h"
#include "engine/object/PublishedInstance.h"

namespace qov {

// The bridge to the platform's native services: named calls with typed arguments on the
// native side, and answers (JSON texts) that come back through the receivers and reach the
// registered handlers. Main thread only, except CallNativeThread's work item.
//
// A failing native call fails the operation that made it: the operation gives its empty
// value, writes one warning line, and leaves the reason in NativeFailure() (the script
// bindings turn it into a script error).
class QOVSDK : public engine::Behaviour, public engine::PublishedInstance<QOVSDK> {
public:
    // The handler of one answer text. It calls a script function, a method of an engine
    // object held by handle (a destroyed object's handler does nothing), or any callable.
    // Handlers are equal when they call the same script function (with the same table) or the
    // same method of the same object; a plain callable equals only its copies.
    class SdkCallback {
    public:
        using ScriptFunction = engine::LuaCallback<void(const std::string&)>;

        SdkCallback() = default;
        SdkCallback(ScriptFunction function);
        SdkCallback(std::function<void(const std::string&)> function);
        template <class T>
        static SdkCallback Method(engine::Handle<T> target, void (T::*method)(const std::string&)) {
            return SdkCallback(std::make_shared<MethodTarget<T>>(std::move(target), method));
        }

        explicit operator bool() const { return static_cast<bool>(target_); }
        void operator()(const std::string& json) const;
        friend bool operator==(const SdkCallback& a, const SdkCallback& b);
        // The script function, for handlers made from one; else null.
        const ScriptFunction* script() const;

    private:
        struct Target {
            virtual ~Target() = default;
            virtual void Call(const std::string& json) const = 0;
            virtual bool Same(const Target& other) const = 0;
        };
        struct ScriptTarget;
        struct FunctionTarget;
        template <class T>
        struct MethodTarget final : Target {
            MethodTarget(engine::Handle<T> t, void (T::*m)(const std::string&))
                : target(std::move(t)), method(m) {}
            void Call(const std::string& json) const override {
                if (T* t = target.Get()) {
                    (t->*method)(json);
                }
            }
            bool Same(const Target& other) const override {
                auto* o = dynamic_cast<const MethodTarget*>(&other);
                return o && o->target == target && o->method == method;
            }
            engine::Handle<T> target;
            void (T::*method)(const std::string&);
        };
        explicit SdkCallback(std::shared_ptr<const Target> target) : target_(std::move(target)) {}

        std::shared_ptr<const Target> target_;
    };

    // Methods the native side may call by name on the bridge object (one text argument).
    using Receiver = void (QOVSDK::*)(const std::string&);

    static constexpr int kPingOpCode = 20;
    static constexpr int kGameLogOpCode = 21;
    static constexpr int kPictureSavedOpCode = 103;
    static constexpr int kPictureChosenOpCode = 100002;
    static constexpr int kLoginClosedOpCode = 100003;

    // Hooks installed at start-up: the helper library and the UI toolkit sit above the bridge.
    // One first-start funnel stage.
    static inline std::function<void(const std::string& desc, int stageId)> LogFunnelStage;
    // Percent-encoding of a text (thread-safe: CallNativeThread encodes before posting).
    static inline std::function<std::string(const std::string&)> EscapeDataString;
    // The Android build runs on a PC.
    static inline std::function<bool()> IsGooglePlayGamesOnPC;
    // UI input by mouse, without touch, on the first UI camera.
    static inline std::function<void()> UseMouseInputOnPC;

    // The reason the last failing native call gave, since ClearNativeFailure; "" when none.
    static const std::string& NativeFailure();
    static void ClearNativeFailure();

    void Run();
    void Reset();
    void initSDK() {}
    void SetSDKLanguage();

    // ---- generic entry points
    void CallAndroidSDKFunc(const std::string& method, const std::string& param);
    std::string CallAndroidSDKResultFunc(const std::string& method, const std::string& param);
    void CallNative(const std::string& jsonStr);
    void CallGMNative(const std::string& jsonStr);
    // "callNative" from a pool thread.
    void CallNativeThread(const std::string& jsonStr);

    // ---- receivers
    void BeCallFunc(const std::string& jsonStr);
    void ChatCallFunc(const std::string& jsonStr);
    // Routes by the answer's "opCode" (-1 without one).
    void BeCallFunc2(const std::string& jsonStr);
    void DeleteSurroundingText(const std::string& strLength);
    void KeyboardCommitText(const std::string& text);
    void ComposingTextEvent(const std::string& text);
    void FinishComposingTextEvent(const std::string& text);
    void ComposingRegionEvent(const std::string& lengthStr);
    void KeyboardVisiabilityChanged(const std::string& isKeyboardShown);
    // The receiver table: the only methods a message from the native side can reach.
    static const std::map<std::string, Receiver, std::less<>>& Receivers();
    // Calls the receiver `method` of the instance; false (one warning) for a name outside
    // the table or without an instance.
    static bool Receive(const std::string& method, const std::string& message);
    // The desktop plugin's callback; `name` is not used.
    static void MacSDKCallback(const std::string& name, const std::string& method,
                               const std::string& dicStr);

    // ---- handlers
    void AddSdkCallBack(SdkCallback callback);
    void DeleteSdkCallBack(const SdkCallback& callback);
    void AddSdkCallback(int opCode, SdkCallback callback);
    void RemoveSdkCallback(int opCode);
    void RemoveAllSdkCallback();
    // The multicast handler, in the order added.
    const std::vector<SdkCallback>& onSdkCallback() const { return onSdkCallback_; }
    // Replaces the multicast handler by one handler (an empty one clears it).
    void SetOnSdkCallback(SdkCallback callback);
    size_t OpCodeHandlerCount() const { return onSdkCallbacks_.size(); }

    // ---- keyboard
    void ShowKeyboard();
    void ShowKeyboard(int keyboardType, bool autocorrection, bool multiline, bool secure);
    void HideKeyboard();
    void ForceFinishComposing();
    void ToggleKeyboard();
    // Pixels of the screen above the keyboard.
    int GetKeyboardHeight();

    // ---- account and login
    void Login(const std::string& tpCode);
    void Login(int tp, const std::string& jsonStr);
    // The login channel number of a code (0 for an unknown one).
    static int LoginChannel(const std::string& tpCode);
    void TpLoginNew(const std::string& tpCode);
    void TpBind(const std::string& tpType);
    void TpUnbind(const std::string& tpType);
    void GetBindTpType();
    void AfterAutoLogin();
    void AfterAutoLogin(const std::string&, const std::string&, const std::string&) {}
    void SetPlayerInfo(const std::string& playerID, const std::string& playerName,
                       const std::string& displayPlayerID);
    void QuitGame();
    void GetInviterInfo();
    void DoBeforeSwitch(const std::string& tpStr);
    void DoBeforeSwitch(const std::string&, const std::string&) {}
    void AddPlayerState(int64_t timestamp, const std::string& state, const std::string& sceneName);
    void ShowMinorAuthenticationView(const std::string& playerId);

    // ---- payment
    void DoPurchaseWithDefaultMethod(const std::string& channelID, const std::string& serverID,
                                     const std::string& packageID, bool is_on);
    void DoVerticalPay(const std::string& channelID, const std::string& mainPay,
                       const std::string& serverID, const std::string& packageID,
                       const std::string& packageName, const std::string& defaultPrice, bool is_on);
    void buySubscribe(const std::string& channelID, const std::string& serverID,
                      const std::string& packageID);
    void OfferSpecialOrder(const std::string& packageID, const std::string& orderSn);
    void CheckSpecialOrder(const std::string& channelID, const std::string& serverID,
                           const std::string& packageID, const std::string& extra);
    void QueryRefillGiftbags(const std::string& playerID);
    void CreateRefillOrder(const std::string& giftbagId, const std::string& serverId,
                           const std::string& playerId);
    void QueryGooglePrice(bool isSubs);
    void UpdateAppBySDK();
    void restoreSubscription(const std::string&, const std::string&, const std::string&) {}
    void DoStandalonePay(int, const std::string&, const std::string&, const std::string&) {}

    // ---- tracking
    void Tracking(const std::string& eventName, const std::string& jsonParams);
    void FbTracking(const std::string& eventName, double valueToSum, const std::string& jsonParams);
    void AfTracking(const std::string& eventName, const std::string& jsonParams);
    void TrackStart(int playerID);
    void LogEvent(const std::string& str);
    void LogProtoEvent(const std::string& str);
    void LogGameLoginEvent(const std::string& info, int stageId, const std::string& appVersion);
    void MarkSceneLoad(const std::string& sceneName);
    void MarkSceneFin(int playerStateLength);
    void SetTargetFrameRate(int targetFrameRate);
    void SetAPMPlayerInfo(const std::string& playerInfo);
    void SetQualityLevelAndResolution(int qualityLevel, int resolution);
    void InitAPMContext();

    // ---- sharing
    void ShareTextToOtherApp(const std::string& type, const std::string& url);
    void FbShare(bool useAppLink, const std::string& homePage, const std::string& title,
                 const std::string& link, const std::string& msg, const std::string& img_link,
                 const std::string& tag, const std::string& quote, const std::string& player_id,
                 const std::string& type);
    void TwitterShare(const std::string& title, const std::string& link, const std::string& desc,
                      const std::string& imgLink, const std::string& hashTag,
                      const std::string& type);
    void VKShare(const std::string& title, const std::string& link, const std::string& msg,
                 const std::string& img_link, const std::string& type);
    void INSShare(const std::string& img_link, const std::string& type);
    void ShowVorskLikesWindow(const std::string& pageUrl, const std::string& pageId);

    // ---- chat and help
    void InitChatSystem(int width, int height, int top, const std::string& version);
    void ShowOrHideChatView(bool isClosed);
    void InitGMChatSystem(int width, int height, int top, const std::string& version);
    void ShowGMChatView(const std::string& errorMsg);
    void ShowGMChatView(const std::string& errorMsg, const std::string& errorCode);
    void HideGMChatView();
    void GetScreenShotBytes(float scale);
    // The screenshot decoded into the chat texture; null when it does not decode.
    engine::Texture2D* GetScreenShot();
    // 2 x 2, RGB, no mipmaps, named "ChatTexture"; kept across resets.
    engine::Texture2D* chatTexture() const { return chatTexture_.Get(); }
    void ChangeTopBar(int hide);
    void OpenHelperActivity(int width, int articleID);
    void OpenHelperActivityWithTitle(int width, const std::string& title);
    void OpenForum(int width, const std::string& title, const std::string& url);

    // ---- network diagnosis and reports
    void GetPingRes(const std::string& str, bool inGame);
    // Registers the handler under opCode, then asks; the answer comes under the opCode.
    void GetPingRes2(int opCode, const std::string& str, bool inGame, SdkCallback callback);
    void CancelPing();
    void UpLoadGameLogFile(const std::string& playerID, const std::string& logPath);
    void UpLoadGameLogFile2(int opCode, const std::string& playerID, const std::string& logPath,
                            SdkCallback callback);
    void ReportMessage(const std::string& message);
    void ReportMessageWithPingAddress(const std::string& message, const std::string& address,
                                      const std::string& port);
    void ReportMessageToBackupPlatform(const std::string& message, const std::string& targetDomain);
    std::string GetVPNInfo();
    void TestSpeedFromUrls(const std::string& param);
    void RecommendedCDN();
    void RecommendRoutine();
    std::string GetCurrentDomain();

    // ---- device and files
    std::string GetDeviceID();
    std::string GetDeviceType();
    int AndroidOSVersion();
    static int GetAndroidOSVersion();
    int64_t GetDiskFreeSize();
    bool IsAndroidPad();
    // Lower-cased device language.
    std::string GetLang();
    static std::string GetDeviceLang();
    // A text file on external storage; "" when the platform has none.
    std::string ReadSdcardFile(const std::string& path);
    bool WriteSdcardFile(const std::string& path, const std::string& content);
    bool DeleteSdcardFile(const std::string& path);
    static std::string ReadSDCardFile(const std::string& path);
    static bool WriteSDCardFile(const std::string& path, const std::string& content);
    static bool DeleteSDCardFile(const std::string& path);
    void CheckPermission(int requestCode, const std::string& permissions);
    void RequestPermission(int requestCode, const std::string& permissions);
    void JumpToAppSettings();
    std::string PopLocalIntentMsg();
    void TempFunc(const std::string& str);

    // ---- pictures
    void PickupGallery();
    void GetImageFromAlbum();
    void GetImageFromAlbumToPhotoWall();
    void TakePhoto();
    void DownloadImageToAlbum(const std::string& path);

    // ---- notifications
    bool IsNotificationEnabled();
    void ClearAllNotify();
    void SetServerNotification(bool value);

    // ---- experiments
    void GetExperimentalGroupsByDeviceId(const std::string& scene);
    void GetExperimentalGroupsByUserId(const std::string& scene);
    void GetExperimentalGroupsByPlayerId(const std::string& scene, const std::string& playerID,
                                         const std::string& createTime,
                                         const std::string& serverID);
    // The group the platform assigns this device, given the request text or the groups'
    // ratios ("A" for the first ratio, "B" for the second, ...). More ratios than letters
    // are refused ("" and one error line).
    std::string GetDeviceGroups(const std::string& str);
    std::string GetDeviceGroups(const std::vector<int>& ratios, const std::string& key);
    std::string GetDeviceGroups(int ratio1, int ratio2, const std::string& key);
    void UploadTargetExperimentalLog(const std::string& expID, const std::string& playerID,
                                     const std::string& eventName, const std::string& eventValue,
                                     const std::string& trackingGroup);
    // `input` as a JSON string: in double quotes, with quotes, backslashes and control
    // characters escaped.
    static std::string EscapeAndAddQuote(const std::string& input);

    // ---- nothing on this build
    void SetAppUserModelID(const std::string&) {}
    void CallIOSSDKFunc(const std::string&, const std::string&) {}
    void CallOSXSDKFunc(const std::string&, const std::string&) {}
    void IsNotificationEnabledOSX() {}
    void Test() {}
    void CallLanucherToForeground() {}
    void GetLocalImagePath() {}
    void OpenUrlWithLoginStatus(const std::string&) {}
    void GetServerAppVersion() {}
    void SetNotification(const std::string&, const std::string&) {}
    void SetNotification(const std::string&, const std::string&, bool) {}
    void LogNotificationEvent(int, int) {}
    void CloseAndRestart() {}
    void BindUserEmail(const std::string&, const std::string&) {}
    void UnbindUserEmail(const std::string&) {}
    void QueryUserEmail(const std::string&) {}
    void CheckDiscordUserInServer(const std::string&) {}
    void GetCurrentScreenIndex() {}
    void SetKeyboardHook(const std::string&) {}
    void CloseWebView() {}
    void StopAnti() {}

    // ---- fixed answers on this build
    std::string GetGPUInfo() { return ""; }
    std::string GetCPUInfo() { return ""; }
    std::string GetMemoryInfo() { return ""; }
    bool GetHasNotch() { return false; }
    bool IsAvailableIOS14() { return false; }
    bool IsATTStatusAuthorized() { return false; }
    bool IsATTSystemDisabled() { return false; }
    int GetAppMaxWidth() { return 1920; }
    int GetAppMaxHeight() { return 1080; }
    std::vector<int> GetScreenMaxSize() { return {1920, 1080}; }

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    // One helper per result type: each makes the named call and, when it fails, records
    // the reason and writes the warning.
    static void Send(const char* method, engine::NativeArgs args = {});
    static std::string AskString(const char* method, engine::NativeArgs args = {});
    static bool AskBool(const char* method, engine::NativeArgs args = {});
    static int32_t AskInt(const char* method, engine::NativeArgs args = {});
    static int64_t AskLong(const char* method, engine::NativeArgs args = {});
    static std::vector<uint8_t> AskBytes(const char* method, engine::NativeArgs args = {});
    static engine::NativeOutcome Native(const char* method, engine::NativeArgs&& args);
    static std::string Escaped(const std::string& text);

    std::vector<SdkCallback> onSdkCallback_;
    std::map<int, SdkCallback> onSdkCallbacks_;
    engine::AssetRef<engine::Texture2D> chatTexture_;
    std::string receiverName_;
};

}  // namespace qov
