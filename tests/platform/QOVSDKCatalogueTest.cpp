/*
 * Checks the platform bridge as scripts see it, mostly from a table of cases. For each case the
 * test may prepare an answer of the native side, runs one Lua expression, and then compares the
 * recorded native calls and a text form of the returned value with the case. A second suite makes
 * a native method fail and checks that the script gets an error and goes on. The last test looks
 * up the operation names without calling them. The bridge object is global, so the fixture turns
 * recording on and empties the record after Lua has started.
 */
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/native/NativeBridge.h"
#include "engine/object/SceneObject.h"
#include "platform/QOVSDK.h"
#include "tests/support/LuaHostFixture.h"
#include "tests/support/TestPictures.h"

namespace qov::test {
namespace {

using engine::NativeBridge;
using engine::NativeValue;

// One operation of the platform catalogue as the scripts call it: the Lua expression (`sdk`
// is the bridge), the native calls it must make with their boxed types (int32 7, int64 7L,
// float 0.5f, double 0.5d), and what the script gets back.
struct CatalogueCase {
    // Becomes the end of the test's name, so it must be unique in the table and hold letters,
    // digits and underscores only. Where one operation has several cases, the name also says what
    // sets the case apart, as in LoginNumber13.
    const char* name;
    // The text is placed inside describe(...), so it has to be a single expression and not a
    // statement. A case that needs several steps wraps them in a function that is called on the
    // spot, as GetScreenShotDecodesIntoTheChatTexture does to read the name and size of the
    // texture.
    const char* lua;
    // The complete list in call order. An empty list is a check too: it says that the operation
    // must not reach the native side.
    std::vector<std::string> calls;
    // Written the way the Lua function describe prints a value: strings in double quotes, whole
    // numbers without a decimal point, arrays as {1920,1080}, and nil when the operation returns
    // nothing. The quotes keep the string "33" apart from the number 33.
    std::string result;
    // An answer of the native side: method, optional first argument, value.
    const char* answerMethod = nullptr;
    // Needed where many operations share one native method. getSdkResult serves GetCurrentDomain
    // and GetDeviceGroups alike, and its first argument tells them apart. When this is null, the
    // answer is set for the method without regard to its arguments.
    const char* answerKey = nullptr;
    // The C++ type must match what the native method returns, so the table writes int32_t{33} or
    // int64_t{1} << 40 instead of a bare literal. It is used only if answerMethod is set.
    NativeValue answer = {};
};

// GoogleTest picks this overload up by argument-dependent lookup, so it has to stay in the
// namespace of the struct. It keeps failure messages to the case name instead of a dump of the
// fields' bytes.
void PrintTo(const CatalogueCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds an answer to a case inside the table's initializer, so that rows without an answer can
// leave the last three fields out. The case is taken by value and returned, and the key comes last
// because most answers do not need one.
CatalogueCase Answer(CatalogueCase c, const char* method, NativeValue value,
                     const char* key = nullptr) {
    c.answerMethod = method;
    c.answerKey = key;
    c.answer = std::move(value);
    return c;
}

// Turns a literal into a std::string before it becomes a NativeValue, so the value is built from a
// string and not from a character pointer.
std::string S(const char* s) {
    return s;
}

// The argument of devideGroups as it looks in the record, where quotes inside a string are
// escaped. The groups array is itself a string inside the JSON object, so its quotes are escaped
// twice and show as three backslashes and a quote, while the outer keys show one backslash. Ratios
// 40 and 30 get the keys A and B in order. The call with a ratio table and the call with two
// separate ratios must both produce this same text.
const std::string kGroupsText =
    R"({\"groups\":\"[{\\\"ratio\\\":40,\\\"group_key\\\":\\\"A\\\"},)"
    R"({\\\"ratio\\\":30,\\\"group_key\\\":\\\"B\\\"}]\",\"uniqueKey\":\"k\"})";

// Written from the catalogue of the bridge's operations.
const std::vector<CatalogueCase>& Catalogue() {
    // Rows are grouped by subject. Login takes a code or a number, and whatever it does not know
    // goes to login(): 'FB' because case counts, and the numbers 0 and 14 because they lie outside
    // the known ones. The code 'epic' also ends there, although number 13 reaches epicLogin().
    // Some operations change the arguments on the way: CheckSpecialOrder swaps the first and
    // third, VKShare moves the message to the front, and OpenHelperActivity drops the width. For
    // GetKeyboardHeight the native 600 becomes 480, which is 1080 less 600.
    static const std::vector<CatalogueCase> cases = {
        // account and login
        {"TpBind", "sdk:TpBind('fb')", {R"(tpBind("fb"))"}, "nil"},
        {"TpUnbind", "sdk:TpUnbind('fb')", {R"(tpUnbind("fb"))"}, "nil"},
        {"GetBindTpType", "sdk:GetBindTpType()", {"getBindTpType()"}, "nil"},
        {"AfterAutoLogin", "sdk:AfterAutoLogin()", {"afterAutoLogin()"}, "nil"},
        {"SetPlayerInfo",
         "sdk:SetPlayerInfo('p', 'n', 'd')",
         {R"(setPlayerInfo("p", "n", "d"))"},
         "nil"},
        {"QuitGame", "sdk:QuitGame()", {"quitGame()"}, "nil"},
        {"GetInviterInfo", "sdk:GetInviterInfo()", {"getInviterInfo()"}, "nil"},
        {"LoginFb", "sdk:Login('fb')", {"fbLogin()"}, "nil"},
        {"LoginGoogle", "sdk:Login('google')", {"googleLogin()"}, "nil"},
        {"LoginAgc", "sdk:Login('agc')", {"login()"}, "nil"},
        {"LoginLine", "sdk:Login('line')", {"lineLogin()"}, "nil"},
        {"LoginTwitter", "sdk:Login('twitter')", {"twitterLogin()"}, "nil"},
        {"LoginVk", "sdk:Login('vk')", {"vkLogin()"}, "nil"},
        {"LoginAmazon", "sdk:Login('amazon')", {"amazonLogin()"}, "nil"},
        {"LoginApple", "sdk:Login('apple')", {"login()"}, "nil"},
        {"LoginGpg", "sdk:Login('gpg')", {R"(callSdk("gpgLogin", ""))"}, "nil"},
        {"LoginGpgNew", "sdk:Login('gpg_new')", {R"(callSdk("gpgLoginNew", ""))"}, "nil"},
        {"LoginYandex", "sdk:Login('yandex')", {"yandexLogin()"}, "nil"},
        {"LoginEpicCodeIsUnknown", "sdk:Login('epic')", {"login()"}, "nil"},
        {"LoginCodeIsCaseSensitive", "sdk:Login('FB')", {"login()"}, "nil"},
        {"LoginNumber1", "sdk:Login(1, '{}')", {"fbLogin()"}, "nil"},
        {"LoginNumber2", "sdk:Login(2, '{}')", {"googleLogin()"}, "nil"},
        {"LoginNumber3", "sdk:Login(3, '{}')", {"login()"}, "nil"},
        {"LoginNumber4", "sdk:Login(4, '{}')", {"login()"}, "nil"},
        {"LoginNumber5", "sdk:Login(5, '{}')", {"lineLogin()"}, "nil"},
        {"LoginNumber6", "sdk:Login(6, '{}')", {"twitterLogin()"}, "nil"},
        {"LoginNumber7", "sdk:Login(7, '{}')", {"vkLogin()"}, "nil"},
        {"LoginNumber8", "sdk:Login(8, '{}')", {"amazonLogin()"}, "nil"},
        {"LoginNumber9", "sdk:Login(9, '{}')", {"login()"}, "nil"},
        {"LoginNumber10", "sdk:Login(10, '{}')", {R"(callSdk("gpgLogin", ""))"}, "nil"},
        {"LoginNumber11", "sdk:Login(11, '{}')", {R"(callSdk("gpgLoginNew", ""))"}, "nil"},
        {"LoginNumber12", "sdk:Login(12, '{}')", {"yandexLogin()"}, "nil"},
        {"LoginNumber13", "sdk:Login(13, '{}')", {"epicLogin()"}, "nil"},
        {"LoginNumber0", "sdk:Login(0, '{}')", {"login()"}, "nil"},
        {"LoginNumber14", "sdk:Login(14, '{}')", {"login()"}, "nil"},
        {"DoBeforeSwitch", "sdk:DoBeforeSwitch('t')", {R"(getTpUserGameInfo("t"))"}, "nil"},
        {"TpLoginNew",
         "sdk:TpLoginNew('fb')",
         {R"(callSdk("tpLoginNew", "{\"tpCode\":\"fb\"}"))"},
         "nil"},
        {"AddPlayerState",
         "sdk:AddPlayerState(1700000000123, 's', 'n')",
         {R"(callSdk("addPlayerState", )"
          R"("{\"timestamp\":\"1700000000123\",\"state\":\"s\",\"sceneName\":\"n\"}"))"},
         "nil"},
        {"ShowMinorAuthenticationView",
         "sdk:ShowMinorAuthenticationView('p')",
         {R"(callSdk("showMinorAuthenticationView", "p"))"},
         "nil"},
        // payment
        {"DoPurchaseWithDefaultMethod",
         "sdk:DoPurchaseWithDefaultMethod('c', 's', 'p', true)",
         {R"(doPurchaseWithDefaultMethod("c", "s", "p", true))"},
         "nil"},
        {"DoVerticalPay",
         "sdk:DoVerticalPay('c', 'm', 's', 'p', 'n', '1.99', false)",
         {R"(doVerticalPay("c", "m", "s", "p", "n", "1.99", false))"},
         "nil"},
        {"buySubscribe",
         "sdk:buySubscribe('c', 's', 'p')",
         {R"(buySubscribe("c", "s", "p"))"},
         "nil"},
        {"OfferSpecialOrder",
         "sdk:OfferSpecialOrder('p', 'o')",
         {R"(offerSpecialOrder("p", "o"))"},
         "nil"},
        {"CheckSpecialOrderPutsThePackageFirst",
         "sdk:CheckSpecialOrder('c', 's', 'p', 'e')",
         {R"(checkSpecialOrder("p", "s", "c", "e"))"},
         "nil"},
        {"QueryRefillGiftbags",
         "sdk:QueryRefillGiftbags('p')",
         {R"(queryRefillGiftbags("p"))"},
         "nil"},
        {"CreateRefillOrder",
         "sdk:CreateRefillOrder('g', 's', 'p')",
         {R"(createRefillOrder("g", "s", "p"))"},
         "nil"},
        {"QueryGooglePrice", "sdk:QueryGooglePrice(true)", {"queryGooglePrice(true)"}, "nil"},
        {"UpdateAppBySDK", "sdk:UpdateAppBySDK()", {"updateAppBySDK()"}, "nil"},
        // tracking
        {"Tracking", "sdk:Tracking('e', '{}')", {R"(tracking("e", "{}"))"}, "nil"},
        {"FbTrackingSendsADouble",
         "sdk:FbTracking('e', 1.25, '{}')",
         {R"(fbTracking("e", 1.25d, "{}"))"},
         "nil"},
        {"AfTracking", "sdk:AfTracking('e', '{}')", {R"(afTracking("e", "{}"))"}, "nil"},
        {"TrackStart", "sdk:TrackStart(42)", {"trackStart(42)"}, "nil"},
        {"LogEvent", "sdk:LogEvent('s')", {R"(logEvent("s"))"}, "nil"},
        {"LogProtoEvent", "sdk:LogProtoEvent('s')", {R"(callSdk("logProtoEvent", "s"))"}, "nil"},
        {"LogGameLoginEvent",
         "sdk:LogGameLoginEvent('i', 3, '1.0')",
         {R"(logGameLoginEvent("i", 3, "1.0"))"},
         "nil"},
        {"MarkSceneLoad", "sdk:MarkSceneLoad('s')", {R"(markSceneLoad("s"))"}, "nil"},
        {"MarkSceneFin", "sdk:MarkSceneFin(5)", {"markSceneFin(5)"}, "nil"},
        {"SetTargetFrameRate", "sdk:SetTargetFrameRate(60)", {"setTargetFrameRate(60)"}, "nil"},
        {"SetAPMPlayerInfo", "sdk:SetAPMPlayerInfo('p')", {R"(setAPMPlayerInfo("p"))"}, "nil"},
        {"SetQualityLevelAndResolution",
         "sdk:SetQualityLevelAndResolution(2, 720)",
         {"setQualityLevelAndResolution(2, 720)"},
         "nil"},
        {"InitAPMContext", "sdk:InitAPMContext()", {"initContext()"}, "nil"},
        // sharing
        {"ShareTextToOtherApp",
         "sdk:ShareTextToOtherApp('t', 'u')",
         {R"(shareTextToOtherApp("t", "u"))"},
         "nil"},
        {"FbShare",
         "sdk:FbShare(true, 'h', 't', 'l', 'm', 'i', 'g', 'q', 'p', 'y')",
         {R"(fbShare(true, "h", "t", "l", "m", "i", "g", "q", "p", "y"))"},
         "nil"},
        {"TwitterShare",
         "sdk:TwitterShare('t', 'l', 'd', 'i', 'h', 'y')",
         {R"(twitterShare("t", "l", "d", "i", "h", "y"))"},
         "nil"},
        {"VKShareSendsTheMessageFirst",
         "sdk:VKShare('t', 'l', 'm', 'i', 'y')",
         {R"(vkShare("m", "t", "l", "i", "y"))"},
         "nil"},
        {"INSShare", "sdk:INSShare('i', 'y')", {R"(insShare("i", "y"))"}, "nil"},
        {"ShowVorskLikesWindow",
         "sdk:ShowVorskLikesWindow('u', 'i')",
         {R"(showVorskLikesWindow("u", "i"))"},
         "nil"},
        // chat and help
        {"InitChatSystem",
         "sdk:InitChatSystem(720, 1280, 64, 'v')",
         {R"(initChatSystem(720, 1280, 64, "v"))"},
         "nil"},
        {"ShowOrHideChatView",
         "sdk:ShowOrHideChatView(false)",
         {"showOrHideChatView(false)"},
         "nil"},
        {"InitGMChatSystem",
         "sdk:InitGMChatSystem(720, 1280, 64, 'v')",
         {R"(initGMChatSystem(720, 1280, 64, "v"))"},
         "nil"},
        {"ShowGMChatView", "sdk:ShowGMChatView('e')", {R"(showGMChatView("e"))"}, "nil"},
        {"ShowGMChatViewWithCode",
         "sdk:ShowGMChatView('e', 'c')",
         {R"(showGMChatView("e", "c"))"},
         "nil"},
        {"HideGMChatView", "sdk:HideGMChatView()", {"hideGMChatView()"}, "nil"},
        {"GetScreenShotBytesSendsAFloat",
         "sdk:GetScreenShotBytes(0.5)",
         {"getScreenShotBytes(0.5f)"},
         "nil"},
        {"ChangeTopBar", "sdk:ChangeTopBar(1)", {"changeTopBar(1)"}, "nil"},
        {"OpenHelperActivityDropsTheWidth",
         "sdk:OpenHelperActivity(720, 9)",
         {"openHelperActivity(9)"},
         "nil"},
        {"OpenHelperActivityWithTitle",
         "sdk:OpenHelperActivityWithTitle(720, 't')",
         {R"(openHelperActivityWithTitle("t"))"},
         "nil"},
        {"OpenForum", "sdk:OpenForum(720, 't', 'u')", {R"(openForum("t", "u"))"}, "nil"},
        Answer({"GetScreenShotDecodesIntoTheChatTexture",
                "(function() local t = sdk:GetScreenShot() "
                "return t.name .. ' ' .. t.width .. 'x' .. t.height end)()",
                {"getScreenShot()"},
                R"("ChatTexture 3x2")"},
               "getScreenShot", PngBytes(3, 2)),
        Answer({"GetScreenShotThatDoesNotDecodeIsNil",
                "sdk:GetScreenShot()",
                {"getScreenShot()"},
                "nil"},
               "getScreenShot", S("not a picture")),
        // network diagnosis and reports
        {"GetPingRes", "sdk:GetPingRes('h', true)", {R"(getPingRes("h", true))"}, "nil"},
        {"GetPingRes2",
         "sdk:GetPingRes2(20, 'h', true, function() end)",
         {R"(getPingRes2("h", true))"},
         "nil"},
        {"CancelPing", "sdk:CancelPing()", {"shutdownPingAction()"}, "nil"},
        {"UpLoadGameLogFile",
         "sdk:UpLoadGameLogFile('p', 'l')",
         {R"(upLoadGameLogFile("p", "l"))"},
         "nil"},
        {"UpLoadGameLogFile2",
         "sdk:UpLoadGameLogFile2(21, 'p', 'l', function() end)",
         {R"(upLoadGameLogFile2("p", "l"))"},
         "nil"},
        {"ReportMessage", "sdk:ReportMessage('m')", {R"(reportMessage("m"))"}, "nil"},
        {"ReportMessageWithPingAddress",
         "sdk:ReportMessageWithPingAddress('m', 'a', '80')",
         {R"(reportMessageWithPingAddress("m", "a", "80"))"},
         "nil"},
        {"ReportMessageToBackupPlatform",
         "sdk:ReportMessageToBackupPlatform('m', 'd')",
         {R"(reportMessageToBackupPlatform("m", "d"))"},
         "nil"},
        Answer({"GetVPNInfo", "sdk:GetVPNInfo()", {"getVPNInfo()"}, R"("vpn")"}, "getVPNInfo",
               S("vpn")),
        {"TestSpeedFromUrls",
         "sdk:TestSpeedFromUrls('u')",
         {R"(callSdk("testSpeedFromUrls", "u"))"},
         "nil"},
        {"RecommendedCDN", "sdk:RecommendedCDN()", {R"(callSdk("recommendedCDN", ""))"}, "nil"},
        {"RecommendRoutine",
         "sdk:RecommendRoutine()",
         {R"(callSdk("recommendRoutine", ""))"},
         "nil"},
        Answer({"GetCurrentDomain",
                "sdk:GetCurrentDomain()",
                {R"(getSdkResult("getCurrentDomain", ""))"},
                R"("d.example")"},
               "getSdkResult", S("d.example"), "getCurrentDomain"),
        // device and files
        Answer({"GetDeviceID", "sdk:GetDeviceID()", {"getDeviceID()"}, R"("id-1")"}, "getDeviceID",
               S("id-1")),
        Answer({"GetDeviceType", "sdk:GetDeviceType()", {"getDeviceType()"}, R"("phone")"},
               "getDeviceType", S("phone")),
        Answer({"AndroidOSVersion", "sdk:AndroidOSVersion()", {"androidOSVersion()"}, "33"},
               "androidOSVersion", int32_t{33}),
        Answer(
            {"GetAndroidOSVersion", "QOVSDK.GetAndroidOSVersion()", {"androidOSVersion()"}, "33"},
            "androidOSVersion", int32_t{33}),
        Answer({"GetDiskFreeSizeIsA64BitAnswer",
                "sdk:GetDiskFreeSize()",
                {"getDiskFreeSize()"},
                "1099511627776"},
               "getDiskFreeSize", int64_t{1} << 40),
        Answer({"IsAndroidPad", "sdk:IsAndroidPad()", {"isPad()"}, "true"}, "isPad", true),
        Answer({"GetLangIsLowerCased", "sdk:GetLang()", {"getLang()"}, R"("pt_br")"}, "getLang",
               S("PT_BR")),
        Answer({"GetDeviceLang", "QOVSDK.GetDeviceLang()", {"getLang()"}, R"("pt_br")"}, "getLang",
               S("PT_BR")),
        Answer(
            {"ReadSdcardFile", "sdk:ReadSdcardFile('f')", {R"(readSdcardFile("f"))"}, R"("text")"},
            "readSdcardFile", S("text")),
        Answer({"WriteSdcardFile",
                "sdk:WriteSdcardFile('f', 'c')",
                {R"(writeSdcardFile("f", "c"))"},
                "true"},
               "writeSdcardFile", true),
        Answer(
            {"DeleteSdcardFile", "sdk:DeleteSdcardFile('f')", {R"(deleteSdcardFile("f"))"}, "true"},
            "deleteSdcardFile", true),
        Answer({"ReadSDCardFile",
                "QOVSDK.ReadSDCardFile('f')",
                {R"(readSdcardFile("f"))"},
                R"("text")"},
               "readSdcardFile", S("text")),
        Answer({"WriteSDCardFile",
                "QOVSDK.WriteSDCardFile('f', 'c')",
                {R"(writeSdcardFile("f", "c"))"},
                "true"},
               "writeSdcardFile", true),
        Answer({"DeleteSDCardFile",
                "QOVSDK.DeleteSDCardFile('f')",
                {R"(deleteSdcardFile("f"))"},
                "true"},
               "deleteSdcardFile", true),
        {"CheckPermission", "sdk:CheckPermission(7, 'p')", {R"(checkPermission(7, "p"))"}, "nil"},
        {"RequestPermission",
         "sdk:RequestPermission(7, 'p')",
         {R"(requestPermission(7, "p"))"},
         "nil"},
        {"JumpToAppSettings", "sdk:JumpToAppSettings()", {"jumpToAppSettings()"}, "nil"},
        Answer(
            {"PopLocalIntentMsg", "sdk:PopLocalIntentMsg()", {"popLocalIntentMsg()"}, R"("msg")"},
            "popLocalIntentMsg", S("msg")),
        {"TempFunc", "sdk:TempFunc('s')", {R"(tempFunc("s"))"}, "nil"},
        // pictures
        {"PickupGallery", "sdk:PickupGallery()", {"pickupGallery()"}, "nil"},
        {"GetImageFromAlbum", "sdk:GetImageFromAlbum()", {"getImageFromAlbum()"}, "nil"},
        {"GetImageFromAlbumToPhotoWall",
         "sdk:GetImageFromAlbumToPhotoWall()",
         {"getImageFromAlbumToPhotoWall()"},
         "nil"},
        {"TakePhoto", "sdk:TakePhoto()", {"takePhoto()"}, "nil"},
        {"DownloadImageToAlbum",
         "sdk:DownloadImageToAlbum('p')",
         {R"(downloadImageToAlbum("p"))"},
         "nil"},
        // notifications
        Answer({"IsNotificationEnabled",
                "sdk:IsNotificationEnabled()",
                {"isNotificationEnabled()"},
                "true"},
               "isNotificationEnabled", true),
        {"ClearAllNotify", "sdk:ClearAllNotify()", {"clearAllNotify()"}, "nil"},
        {"SetServerNotification",
         "sdk:SetServerNotification(true)",
         {"setServerNotification(true)"},
         "nil"},
        // experiments
        {"GetExperimentalGroupsByDeviceId",
         "sdk:GetExperimentalGroupsByDeviceId('s')",
         {R"(callSdk("getExperimentalGroupsByDeviceId", "{\"scene\":\"s\"}"))"},
         "nil"},
        {"GetExperimentalGroupsByUserId",
         "sdk:GetExperimentalGroupsByUserId('s')",
         {R"(callSdk("getExperimentalGroupsByUserId", "{\"scene\":\"s\"}"))"},
         "nil"},
        {"GetExperimentalGroupsByPlayerIdSendsNilAsZero",
         "sdk:GetExperimentalGroupsByPlayerId('s', 'p', 'nil', '9')",
         {R"(callSdk("getExperimentalGroupsByPlayerId", )"
          R"("{\"scene\":\"s\", \"playerID\":\"p\", \"createTime\":\"0\", \"serverID\":\"9\"}"))"},
         "nil"},
        {"GetExperimentalGroupsByPlayerIdKeepsOtherTimes",
         "sdk:GetExperimentalGroupsByPlayerId('s', 'p', 'nill', '9')",
         {R"(callSdk("getExperimentalGroupsByPlayerId", )"
          R"("{\"scene\":\"s\", \"playerID\":\"p\", \"createTime\":\"nill\", \"serverID\":\"9\"}"))"},
         "nil"},
        {"UploadTargetExperimentalLog",
         "sdk:UploadTargetExperimentalLog('e', 'p', 'n', 'v', 'g')",
         {R"(callSdk("uploadTargetExperimentalLog", )"
          R"("{\"expID\":\"e\", \"playerID\":\"p\", \"eventName\":\"n\", )"
          R"(\"eventValue\":\"v\", \"trackingGroup\":\"g\"}"))"},
         "nil"},
        Answer({"GetDeviceGroupsText",
                "sdk:GetDeviceGroups('x')",
                {R"(getSdkResult("devideGroups", "x"))"},
                R"("B")"},
               "getSdkResult", S("B"), "devideGroups"),
        Answer({"GetDeviceGroupsRatios",
                "sdk:GetDeviceGroups({40, 30}, 'k')",
                {R"(getSdkResult("devideGroups", ")" + kGroupsText + "\")"},
                R"("B")"},
               "getSdkResult", S("B"), "devideGroups"),
        Answer({"GetDeviceGroupsTwoRatios",
                "sdk:GetDeviceGroups(40, 30, 'k')",
                {R"(getSdkResult("devideGroups", ")" + kGroupsText + "\")"},
                R"("B")"},
               "getSdkResult", S("B"), "devideGroups"),
        {"EscapeAndAddQuote", R"(QOVSDK.EscapeAndAddQuote('a"b'))", {}, R"(""a\"b"")"},
        // generic entry points
        {"CallAndroidSDKFunc", "sdk:CallAndroidSDKFunc('m', 'p')", {R"(callSdk("m", "p"))"}, "nil"},
        Answer({"CallAndroidSDKResultFunc",
                "sdk:CallAndroidSDKResultFunc('m', 'p')",
                {R"(getSdkResult("m", "p"))"},
                R"("r")"},
               "getSdkResult", S("r"), "m"),
        {"CallNativePercentEncodes",
         R"(sdk:CallNative('{"a":1}'))",
         {R"(callNative("%7B%22a%22%3A1%7D"))"},
         "nil"},
        {"CallGMNativePercentEncodes",
         R"(sdk:CallGMNative('{"a":1}'))",
         {R"(callGMNative("%7B%22a%22%3A1%7D"))"},
         "nil"},
        // keyboard
        {"ShowKeyboard", "sdk:ShowKeyboard()", {"showKeyboard()"}, "nil"},
        {"ShowKeyboardWithOptions",
         "sdk:ShowKeyboard(2, true, false, true)",
         {"showKeyboard(2, true, false, true)"},
         "nil"},
        {"ForceFinishComposing", "sdk:ForceFinishComposing()", {"forceFinishComposing()"}, "nil"},
        Answer({"GetKeyboardHeightIsTheScreenAboveIt",
                "sdk:GetKeyboardHeight()",
                {"getKeyboardHeight()"},
                "480"},
               "getKeyboardHeight", int32_t{600}),
        // nothing on this build
        {"restoreSubscription", "sdk:restoreSubscription('c', 's', 'p')", {}, "nil"},
        {"DoStandalonePay", "sdk:DoStandalonePay(720, 'g', 'p', 'e')", {}, "nil"},
        {"IsNotificationEnabledOSX", "sdk:IsNotificationEnabledOSX()", {}, "nil"},
        {"DoBeforeSwitchWithServer", "sdk:DoBeforeSwitch('t', 's')", {}, "nil"},
        {"AfterAutoLoginWithPlayer", "sdk:AfterAutoLogin('p', 'n', 'd')", {}, "nil"},
        {"Test", "sdk:Test()", {}, "nil"},
        {"CallLanucherToForeground", "sdk:CallLanucherToForeground()", {}, "nil"},
        {"GetLocalImagePath", "sdk:GetLocalImagePath()", {}, "nil"},
        {"OpenUrlWithLoginStatus", "sdk:OpenUrlWithLoginStatus('u')", {}, "nil"},
        {"GetServerAppVersion", "sdk:GetServerAppVersion()", {}, "nil"},
        {"SetNotification", "sdk:SetNotification('t', 'c')", {}, "nil"},
        {"SetNotificationWithSound", "sdk:SetNotification('t', 'c', true)", {}, "nil"},
        {"LogNotificationEvent", "sdk:LogNotificationEvent(1, 2)", {}, "nil"},
        {"CloseAndRestart", "sdk:CloseAndRestart()", {}, "nil"},
        {"BindUserEmail", "sdk:BindUserEmail('p', 'e')", {}, "nil"},
        {"UnbindUserEmail", "sdk:UnbindUserEmail('p')", {}, "nil"},
        {"QueryUserEmail", "sdk:QueryUserEmail('p')", {}, "nil"},
        {"CheckDiscordUserInServer", "sdk:CheckDiscordUserInServer('p')", {}, "nil"},
        {"GetCurrentScreenIndex", "sdk:GetCurrentScreenIndex()", {}, "nil"},
        {"SetKeyboardHook", "sdk:SetKeyboardHook('k')", {}, "nil"},
        {"CloseWebView", "sdk:CloseWebView()", {}, "nil"},
        {"StopAnti", "sdk:StopAnti()", {}, "nil"},
        {"SetAppUserModelID", "sdk:SetAppUserModelID('i')", {}, "nil"},
        {"CallIOSSDKFunc", "sdk:CallIOSSDKFunc('t', 'j')", {}, "nil"},
        {"CallOSXSDKFunc", "sdk:CallOSXSDKFunc('t', 'j')", {}, "nil"},
        {"initSDK", "sdk:initSDK()", {}, "nil"},
        // fixed answers on this build
        {"GetGPUInfo", "sdk:GetGPUInfo()", {}, R"("")"},
        {"GetCPUInfo", "sdk:GetCPUInfo()", {}, R"("")"},
        {"GetMemoryInfo", "sdk:GetMemoryInfo()", {}, R"("")"},
        {"GetHasNotch", "sdk:GetHasNotch()", {}, "false"},
        {"IsAvailableIOS14", "sdk:IsAvailableIOS14()", {}, "false"},
        {"IsATTStatusAuthorized", "sdk:IsATTStatusAuthorized()", {}, "false"},
        {"IsATTSystemDisabled", "sdk:IsATTSystemDisabled()", {}, "false"},
        {"GetAppMaxWidth", "sdk:GetAppMaxWidth()", {}, "1920"},
        {"GetAppMaxHeight", "sdk:GetAppMaxHeight()", {}, "1080"},
        {"GetScreenMaxSize", "sdk:GetScreenMaxSize():ToTable()", {}, "{1920,1080}"},
    };
    // The table is a function-local static, so it is built once, on the first call, and the
    // reference stays valid afterwards. Its last two groups make no native call: the first returns
    // nil, the second a constant such as false or 1920. An operation that starts to reach the
    // native side on this build has to move out of them.
    return cases;
}

// Shared by the table-driven suite, the failure suite and the binding test, so they start from the
// same Lua globals: sdk, errors and describe.
class CatalogueFixture : public LuaHostFixture {
protected:
    // The steps depend on each other. The component is added before Lua starts, and the setup
    // script reads QOVSDK.Instance straight away, so without the component sdk would have no
    // bridge to point to. An ASSERT is used for the script because the tests make no sense without
    // its globals.
    void SetUp() override {
        LuaHostFixture::SetUp();
        engine::SceneObject::Create("QOVSDK")->AddComponent<QOVSDK>();
        StartLua();
        // describe turns a result into one line of text, so that results of different types fit
        // the same string field. A number without a fraction is printed with %d, which gives 33
        // for an integer and a float alike. Tables are walked with ipairs, so only the array part
        // shows and it ends at the first nil. The error handler replaces the usual one and keeps
        // the messages, which lets a test count them.
        ASSERT_TRUE(Run(R"(
            sdk = QOVSDK.Instance
            errors = {}
            function __G__TRACKBACK_ERROR__(prefix, message) errors[#errors + 1] = message end
            function describe(v)
                local t = type(v)
                if t == "string" then return '"' .. v .. '"' end
                if t == "number" then
                    if v == math.floor(v) then return string.format("%d", v) end
                    return tostring(v)
                end
                if t == "table" then
                    local parts = {}
                    for i, x in ipairs(v) do parts[i] = describe(x) end
                    return "{" .. table.concat(parts, ",") .. "}"
                end
                return tostring(v)
            end
        )"));
        bridge().SetRecording(true);
        // Drops whatever the record already holds, since the bridge is shared and may have been
        // called before this point. From here on the record contains what the test itself causes.
        bridge().ClearRecordedCalls();
    }

    // The same global object that the QOVSDK component calls, which is why answers and failures
    // set here take effect in the scripts.
    static NativeBridge& bridge() { return NativeBridge::Default(); }

    // The calls recorded so far, with their boxed types.
    static std::vector<std::string> TypedCalls() {
        // Plain values would not be enough: FbTracking must send 1.25d and GetScreenShotBytes
        // 0.5f, and a native method is looked up by its argument types. The formatted text makes a
        // wrong type show up as a difference.
        std::vector<std::string> out;
        for (const auto& c : bridge().RecordedCalls()) {
            out.push_back(NativeBridge::FormatTypedCall(c.method, c.args));
        }
        return out;
    }
};

// Adds only the parameter; the setup and the helpers come from the fixture.
class QOVSDKCatalogueTest : public CatalogueFixture,
                            public ::testing::WithParamInterface<CatalogueCase> {};

TEST_P(QOVSDKCatalogueTest, MakesItsNativeCallWithTypedArgumentsAndAnswers) {
    const CatalogueCase& c = GetParam();
    // The answer has to be in place before the script runs, because the expression calls the
    // native side at once and uses what it returns. Cases without an answer skip this and expect
    // nil or a fixed value, or do not look at the native result.
    if (c.answerMethod) {
        if (c.answerKey) {
            bridge().SetAnswer(c.answerMethod, c.answerKey, c.answer);
        } else {
            bridge().SetAnswer(c.answerMethod, c.answer);
        }
    }
    // The described value goes into a global, because Run reports only whether the chunk ran and
    // the C++ side then reads the text back by name.
    ASSERT_TRUE(Run(std::string("result = describe(") + c.lua + ")"));
    // Compares the whole list, so an additional call, a missing one or a changed order fails the
    // case as much as a wrong argument does.
    EXPECT_EQ(TypedCalls(), c.calls);
    EXPECT_EQ(String("result"), c.result);
    // This is needed for the cases that expect nil. A failed operation returns nothing, describe
    // prints that as nil as well, and the result alone could not tell failure from success.
    EXPECT_TRUE(Run("assert(#errors == 0, errors[1])"));
}

// The generator supplies the case name as the test name; without it the tests would be numbered,
// and adding a row in the middle would shift the numbers.
INSTANTIATE_TEST_SUITE_P(Catalogue, QOVSDKCatalogueTest, ::testing::ValuesIn(Catalogue()),
                         [](const auto& info) { return std::string(info.param.name); });

// A native method the activity lacks fails the operation: the script gets a script error and
// nothing back, then goes on; the bridge writes one line.
struct FailureCase {
    const char* name;
    // An expression here too, because the test puts it after an assignment.
    const char* lua;
    // The native method that is made to fail, spelled as the bridge calls it. It can differ from
    // the script's name for the operation: GetCurrentDomain goes through getSdkResult.
    const char* method;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

// Uses the same fixture as the table-driven suite, whose errors table is essential here because
// the failure is visible to C++ mainly through it.
class QOVSDKNativeFailureTest : public CatalogueFixture,
                                public ::testing::WithParamInterface<FailureCase> {};

// Runs the expression twice. The first time the native method fails, which must give nil, one
// script error and one log line. The second time the failure is lifted, and the number of errors
// must stay the same.
TEST_P(QOVSDKNativeFailureTest, FailsTheCallingOperation) {
    const FailureCase& c = GetParam();
    bridge().SetFailure(c.method, "NoSuchMethodError");
    // Only the GetScreenShot case uses this. While the failure is set the answer has no effect;
    // once it is cleared, the second run gets a picture that can be decoded.
    bridge().SetAnswer("getScreenShot", PngBytes(2, 2));
    // The log check further down expects exactly one line, so lines from the setup must be gone.
    ClearLogs();
    // The first assignment gives result a value that is not nil. If the failing call stopped the
    // chunk, 'untouched' would remain; if it returned nothing, the second assignment sets nil. The
    // after flag shows that the next statement ran as well.
    ASSERT_TRUE(Run(std::string("result = 'untouched'; result = ") + c.lua + "; after = true"));
    // The text that String gives for a nil global. It differs from the nil in the table, which is
    // a string made by describe.
    EXPECT_EQ(String("result"), "<nil>");
    EXPECT_TRUE(Bool("after"));
    // The 1 and true passed to find start the search at the first character and turn pattern
    // matching off, so the text is compared literally. The count comes first in the condition, so
    // errors[1] is not indexed when no error was reported.
    EXPECT_TRUE(Run(std::string("assert(#errors == 1 and errors[1]:find('native call ") + c.method +
                    " failed: NoSuchMethodError', 1, true), errors[1])"));
    EXPECT_EQ(LogsContaining("native call " + std::string(c.method) + " failed").size(), 1u);
    // The next call that does not fail is not blamed for the earlier failure.
    bridge().ClearFailure(c.method);
    ASSERT_TRUE(Run(std::string("result = ") + c.lua));
    // The table is not emptied between the two runs, so a count of 1 means that the second run
    // added nothing.
    EXPECT_TRUE(Run("assert(#errors == 1)"));
}

// One case for each kind of native result, since an empty value has to be made up for each kind
// when the call fails: no result, string, bool, 32-bit and 64-bit integer, and bytes. Two more go
// by other routes, a static function on the class table and the shared getSdkResult method.
INSTANTIATE_TEST_SUITE_P(
    ResultTypes, QOVSDKNativeFailureTest,
    ::testing::Values(FailureCase{"None", "sdk:TpBind('fb')", "tpBind"},
                      FailureCase{"String", "sdk:GetDeviceID()", "getDeviceID"},
                      FailureCase{"Bool", "sdk:IsNotificationEnabled()", "isNotificationEnabled"},
                      FailureCase{"Int", "sdk:AndroidOSVersion()", "androidOSVersion"},
                      FailureCase{"Long", "sdk:GetDiskFreeSize()", "getDiskFreeSize"},
                      FailureCase{"Bytes", "sdk:GetScreenShot()", "getScreenShot"},
                      FailureCase{"Static", "QOVSDK.ReadSDCardFile('f')", "readSdcardFile"},
                      FailureCase{"GenericEntry", "sdk:GetCurrentDomain()", "getSdkResult"}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks that the names exist and calls none of them, so operations that need callbacks or
// particular arguments can be listed too. An operation with several forms, such as ShowGMChatView
// or SetNotification, is bound under one name and appears once. A new operation has to be added to
// one of the two lists to be covered.
TEST_F(CatalogueFixture, EveryOperationOfTheBridgeIsBound) {
    // Instance operations, then statics on the class table.
    const std::vector<std::string> methods = {
        "TpBind", "TpUnbind", "GetBindTpType", "AfterAutoLogin", "SetPlayerInfo", "QuitGame",
        "GetInviterInfo", "DoPurchaseWithDefaultMethod", "DoVerticalPay", "buySubscribe",
        "OfferSpecialOrder", "QueryRefillGiftbags", "CreateRefillOrder", "QueryGooglePrice",
        "UpdateAppBySDK", "Tracking", "FbTracking", "AfTracking", "TrackStart", "LogEvent",
        "LogGameLoginEvent", "MarkSceneLoad", "MarkSceneFin", "SetTargetFrameRate",
        "SetAPMPlayerInfo", "SetQualityLevelAndResolution", "ShareTextToOtherApp", "FbShare",
        "TwitterShare", "ShowVorskLikesWindow", "InitChatSystem", "ShowOrHideChatView",
        "InitGMChatSystem", "ShowGMChatView", "HideGMChatView", "GetScreenShotBytes",
        "ChangeTopBar", "GetPingRes", "UpLoadGameLogFile", "ReportMessage",
        "ReportMessageWithPingAddress", "ReportMessageToBackupPlatform", "GetVPNInfo",
        "GetDeviceID", "GetDeviceType", "AndroidOSVersion", "GetDiskFreeSize", "ReadSdcardFile",
        "WriteSdcardFile", "DeleteSdcardFile", "CheckPermission", "RequestPermission",
        "JumpToAppSettings", "PopLocalIntentMsg", "TempFunc", "PickupGallery", "GetImageFromAlbum",
        "GetImageFromAlbumToPhotoWall", "TakePhoto", "DownloadImageToAlbum",
        "IsNotificationEnabled", "ClearAllNotify", "SetServerNotification", "Login",
        "DoBeforeSwitch", "CheckSpecialOrder", "VKShare", "INSShare", "OpenHelperActivity",
        "OpenHelperActivityWithTitle", "OpenForum", "IsAndroidPad", "CancelPing", "InitAPMContext",
        "GetLang", "GetPingRes2", "UpLoadGameLogFile2", "GetScreenShot", "TpLoginNew",
        "AddPlayerState", "GetExperimentalGroupsByDeviceId", "GetExperimentalGroupsByUserId",
        "GetExperimentalGroupsByPlayerId", "UploadTargetExperimentalLog", "TestSpeedFromUrls",
        "RecommendedCDN", "RecommendRoutine", "LogProtoEvent", "ShowMinorAuthenticationView",
        "GetCurrentDomain", "GetDeviceGroups", "restoreSubscription", "DoStandalonePay",
        "IsNotificationEnabledOSX", "Test", "CallLanucherToForeground", "GetLocalImagePath",
        "OpenUrlWithLoginStatus", "GetServerAppVersion", "SetNotification", "LogNotificationEvent",
        "CloseAndRestart", "BindUserEmail", "UnbindUserEmail", "QueryUserEmail",
        "CheckDiscordUserInServer", "GetCurrentScreenIndex", "SetKeyboardHook", "CloseWebView",
        "StopAnti", "GetGPUInfo", "GetCPUInfo", "GetMemoryInfo", "GetHasNotch", "IsAvailableIOS14",
        "IsATTStatusAuthorized", "IsATTSystemDisabled", "GetAppMaxWidth", "GetAppMaxHeight",
        "GetScreenMaxSize",
        // the core and the keyboard
        "CallAndroidSDKFunc", "CallAndroidSDKResultFunc", "CallNative", "CallGMNative",
        "CallNativeThread", "BeCallFunc", "ChatCallFunc", "BeCallFunc2", "AddSdkCallBack",
        "DeleteSdkCallBack", "AddSdkCallback", "RemoveSdkCallback", "RemoveAllSdkCallback", "Run",
        "Reset", "initSDK", "SetAppUserModelID", "CallIOSSDKFunc", "CallOSXSDKFunc",
        "DeleteSurroundingText", "KeyboardCommitText", "ComposingTextEvent",
        "FinishComposingTextEvent", "ComposingRegionEvent", "KeyboardVisiabilityChanged",
        "ShowKeyboard", "ForceFinishComposing", "GetKeyboardHeight"};
    // These are reached through the class table and not through an instance. The check for them is
    // only that they are not nil, because Instance is an object and not a function.
    const std::vector<std::string> statics = {
        "ReadSDCardFile",      "WriteSDCardFile",   "DeleteSDCardFile", "GetDeviceLang",
        "GetAndroidOSVersion", "EscapeAndAddQuote", "MacSDKCallback",   "Instance"};
    // The dot reads the member without calling it. EXPECT is used and the name is streamed into
    // the message, so one run reports the full set of missing names instead of stopping at the
    // first.
    for (const std::string& m : methods) {
        EXPECT_TRUE(Run("assert(type(sdk." + m + ") == 'function')")) << m;
    }
    for (const std::string& s : statics) {
        EXPECT_TRUE(Run("assert(QOVSDK." + s + " ~= nil)")) << s;
    }
    // Looking members up must not have raised a script error of its own either.
    EXPECT_TRUE(Run("assert(#errors == 0, errors[1])"));
}

}  // namespace
}  // namespace qov::test
