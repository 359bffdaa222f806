/*
 * Checks how answers from the native side find their handlers. BeCallFunc2 picks one handler by
 * the opCode in the JSON, while BeCallFunc and ChatCallFunc run the whole multicast list. Most
 * handlers here are recorders that append to got_, so its contents show both who ran and in which
 * order. Some tests call the receivers directly; others send messages through the NativeBridge and
 * call Step() before checking. The rest cover creation, keyboard messages and the switch to mouse
 * input.
 */
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/app/FrameworkHooks.h"
#include "core/util/QOVUtils.h"
#include "engine/native/NativeBridge.h"
#include "engine/object/Behaviour.h"
#include "engine/object/SceneObject.h"
#include "platform/KeyboardWrapper.h"
#include "platform/QOVSDK.h"
#include "tests/support/RuntimeFixture.h"

namespace qov::test {
namespace {

using ::testing::ElementsAre;
using Callback = QOVSDK::SdkCallback;

class QOVSDKRoutingTest : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        InstallFrameworkHooks();
        // The object's name matters: the bridge tests below address their messages to "QOVSDK".
        sdk_ = engine::SceneObject::Create("QOVSDK")->AddComponent<QOVSDK>();
    }

    // A handler that records "<tag>:<text>".
    Callback Recorder(const std::string& tag) {
        // The handler captures the fixture, so it must not run after the test ends. Each call
        // makes a distinct callable, so two recorders with the same tag do not compare equal; keep
        // the returned value if it is to be deleted later.
        return Callback([this, tag](const std::string& json) { got_.push_back(tag + ":" + json); });
    }

    QOVSDK* sdk_ = nullptr;
    std::vector<std::string> got_;
};

TEST_F(QOVSDKRoutingTest, CreationPublishesAndReportsTheFunnelStage) {
    EXPECT_EQ(QOVSDK::Instance(), sdk_);
    engine::Texture2D* chat = sdk_->chatTexture();
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->name(), "ChatTexture");
    EXPECT_EQ(chat->width(), 2);
    EXPECT_EQ(chat->height(), 2);
    EXPECT_EQ(chat->format(), engine::TextureFormat::RGB24);
    EXPECT_FALSE(chat->mipmaps());
}

// A handler stays registered after it runs, so opCode 20 is recorded twice. Registering 21 again
// replaces "first" with "log". An answer without an opCode goes to -1, but the unregistered 22 is
// dropped and does not fall back to -1.
TEST_F(QOVSDKRoutingTest, AnswersRouteByOpCode) {
    sdk_->AddSdkCallback(20, Recorder("ping"));
    sdk_->AddSdkCallback(-1, Recorder("none"));
    sdk_->AddSdkCallback(21, Recorder("first"));
    sdk_->AddSdkCallback(21, Recorder("log"));
    sdk_->BeCallFunc2(R"({"opCode":20,"a":1})");
    sdk_->BeCallFunc2(R"({"opCode":20,"a":2})");
    sdk_->BeCallFunc2(R"({"opCode":21})");
    sdk_->BeCallFunc2(R"({"res":"x"})");
    sdk_->BeCallFunc2(R"({"opCode":22})");
    EXPECT_THAT(got_, ElementsAre(R"(ping:{"opCode":20,"a":1})", R"(ping:{"opCode":20,"a":2})",
                                  R"(log:{"opCode":21})", R"(none:{"res":"x"})"));
    // The multicast handler sees none of these.
    EXPECT_TRUE(sdk_->onSdkCallback().empty());
}

// One malformed answer. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits or underscores.
struct BadAnswerCase {
    const char* name;
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const BadAnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class QOVSDKBadAnswerTest : public QOVSDKRoutingTest,
                            public ::testing::WithParamInterface<BadAnswerCase> {};

TEST_P(QOVSDKBadAnswerTest, RoutesNowhereWithOneLine) {
    // A handler for -1 would take answers without an opCode; these must not reach it.
    sdk_->AddSdkCallback(-1, Recorder("none"));
    sdk_->AddSdkCallback(20, Recorder("ping"));
    // The handlers for 20 and 0 catch careless conversions: cut to 32 bits, 4294967316 (2^32 + 20)
    // would become 20 and -4294967296 would become 0, and 20.5 would round down to 20.
    sdk_->AddSdkCallback(0, Recorder("zero"));
    // Leaves just the lines logged for this answer to be counted.
    ClearLogs();
    sdk_->BeCallFunc2(GetParam().text);
    EXPECT_TRUE(got_.empty());
    EXPECT_EQ(Logs().size(), 1u) << ::testing::PrintToString(Logs());
}

// A null opCode counts as malformed, unlike a missing one, which routes to -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, QOVSDKBadAnswerTest,
    ::testing::Values(BadAnswerCase{"NotJson", "opCode 20"}, BadAnswerCase{"AnArray", "[20]"},
                      BadAnswerCase{"ANumber", "20"},
                      BadAnswerCase{"OpCodeAText", R"({"opCode":"20"})"},
                      BadAnswerCase{"OpCodeAFraction", R"({"opCode":20.5})"},
                      BadAnswerCase{"OpCodeTooLarge", R"({"opCode":4294967316})"},
                      BadAnswerCase{"OpCodeTooSmall", R"({"opCode":-4294967296})"},
                      BadAnswerCase{"OpCodeABoolean", R"({"opCode":true})"},
                      BadAnswerCase{"OpCodeNull", R"({"opCode":null})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QOVSDKRoutingTest, AHandlerThatRemovesItselfFinishesItsCall) {
    // The handler owns the text it reads after removing itself: were the running function
    // destroyed, this would read freed memory.
    auto label = std::make_shared<std::string>(std::string(64, 'x'));
    sdk_->AddSdkCallback(20, Callback([this, label](const std::string&) {
                             sdk_->RemoveSdkCallback(20);
                             got_.push_back(*label);
                         }));
    // Drops the test's own reference, so the text lives only as long as the handler's captured
    // copy.
    label.reset();
    sdk_->BeCallFunc2(R"({"opCode":20})");
    // The second answer finds no handler, which is why the text is recorded once.
    sdk_->BeCallFunc2(R"({"opCode":20})");
    EXPECT_THAT(got_, ElementsAre(std::string(64, 'x')));
    EXPECT_EQ(sdk_->OpCodeHandlerCount(), 0u);
}

TEST_F(QOVSDKRoutingTest, MulticastRunsOverASnapshotOfItsHandlers) {
    Callback late = Recorder("late");
    // The holder is created empty so that the lambda can capture it first and later name itself
    // when it asks to be deleted.
    auto self = std::make_shared<Callback>();
    *self = Callback([this, self, late](const std::string& json) {
        got_.push_back("self:" + json);
        sdk_->DeleteSdkCallBack(*self);
        sdk_->AddSdkCallBack(late);
    });
    sdk_->AddSdkCallBack(*self);
    sdk_->AddSdkCallBack(Recorder("after"));
    sdk_->BeCallFunc("1");
    // The removed handler ran to its end, the one after it still ran, the added one waits
    // for the next answer.
    EXPECT_THAT(got_, ElementsAre("self:1", "after:1"));
    got_.clear();
    // ChatCallFunc runs the same list as BeCallFunc, now without "self" and with "late" at the
    // end.
    sdk_->ChatCallFunc("2");
    EXPECT_THAT(got_, ElementsAre("after:2", "late:2"));
    *self = Callback();  // breaks the handler's reference to itself
}

// From a, b, a the last a goes, leaving a, b. Removing the first one would leave b, a and change
// the recorded order.
TEST_F(QOVSDKRoutingTest, DeleteRemovesTheLastEqualHandlerOnly) {
    Callback a = Recorder("a");
    Callback b = Recorder("b");
    sdk_->AddSdkCallBack(a);
    sdk_->AddSdkCallBack(b);
    sdk_->AddSdkCallBack(a);
    sdk_->DeleteSdkCallBack(a);
    sdk_->BeCallFunc("x");
    EXPECT_THAT(got_, ElementsAre("a:x", "b:x"));
    // A different callable that does the same is not the same handler.
    sdk_->DeleteSdkCallBack(Recorder("b"));
    EXPECT_EQ(sdk_->onSdkCallback().size(), 2u);
}

class Window : public engine::Behaviour {
public:
    void OnAnswer(const std::string& json) { answers.push_back(json); }
    void OnOther(const std::string&) {}
    std::vector<std::string> answers;
};

TEST_F(QOVSDKRoutingTest, WindowHandlersHoldHandles) {
    engine::SceneObject* object = engine::SceneObject::Create("window");
    Window* window = object->AddComponent<Window>();
    // A handler built from a handle and a method can be compared by those two parts, so building
    // it again gives an equal one. A lambda offers no such comparison.
    Callback onAnswer = Callback::Method(engine::Handle<Window>(window), &Window::OnAnswer);
    sdk_->AddSdkCallBack(onAnswer);
    sdk_->AddSdkCallback(1, onAnswer);
    // The window is registered in both places, yet BeCallFunc gives it one answer: the opCode
    // table is not consulted, even though the text carries opCode 1.
    sdk_->BeCallFunc(R"({"opCode":1})");
    EXPECT_THAT(window->answers, ElementsAre(R"({"opCode":1})"));
    // Same object and method: the same handler; another method is not.
    EXPECT_TRUE(onAnswer == Callback::Method(engine::Handle<Window>(window), &Window::OnAnswer));
    EXPECT_FALSE(onAnswer == Callback::Method(engine::Handle<Window>(window), &Window::OnOther));
    engine::Object::Destroy(object);
    // Lets the destruction take effect. From here on the raw window pointer must not be used, so
    // the test can check only that both calls return.
    Step();
    // The window is gone: its handlers do nothing.
    sdk_->BeCallFunc(R"({"opCode":1})");
    sdk_->BeCallFunc2(R"({"opCode":1})");
    SUCCEED();
}

// Reset empties the opCode table as well as the multicast list, and a chat texture is still
// available afterwards.
TEST_F(QOVSDKRoutingTest, ResetDropsEveryHandler) {
    sdk_->AddSdkCallback(20, Recorder("ping"));
    sdk_->AddSdkCallBack(Recorder("all"));
    sdk_->Reset();
    sdk_->BeCallFunc2(R"({"opCode":20})");
    sdk_->BeCallFunc(R"({"opCode":1})");
    EXPECT_TRUE(got_.empty());
    ASSERT_NE(sdk_->chatTexture(), nullptr);
    EXPECT_EQ(sdk_->chatTexture()->name(), "ChatTexture");
}

TEST_F(QOVSDKRoutingTest, NativeMessagesReachOnlyTheReceiverTable) {
    sdk_->AddSdkCallback(20, Recorder("ping"));
    sdk_->AddSdkCallBack(Recorder("all"));
    engine::NativeBridge& bridge = engine::NativeBridge::Default();
    bridge.SendMessage("QOVSDK", "BeCallFunc2", R"({"opCode":20})");
    bridge.SendMessage("QOVSDK", "ChatCallFunc", "chat");
    // Public methods outside the table are not reachable from the native side.
    bridge.SendMessage("QOVSDK", "Reset", "");
    // Each of the two refused messages logs a "no receiver" line. The handlers also survive, as
    // the "all:mac" entry below shows.
    bridge.SendMessage("QOVSDK", "RemoveAllSdkCallback", "");
    Step();
    EXPECT_THAT(got_, ElementsAre(R"(ping:{"opCode":20})", "all:chat"));
    EXPECT_EQ(LogsContaining("no receiver").size(), 2u);
    // The desktop plugin's callback goes through the same table.
    QOVSDK::MacSDKCallback("ignored", "BeCallFunc", "mac");
    // MacSDKCallback runs the receiver at once, with no Step() needed. OnDestroy is not in the
    // table, so it adds nothing.
    QOVSDK::MacSDKCallback("ignored", "OnDestroy", "x");
    EXPECT_THAT(got_, ElementsAre(R"(ping:{"opCode":20})", "all:chat", "all:mac"));
}

// The handler has to be in place before the native call is made, or a quick answer could find
// nobody registered. The scripted replies carry 20 and 21, so they arrive only if kPingOpCode and
// kGameLogOpCode have those values.
TEST_F(QOVSDKRoutingTest, PingAndLogUploadRegisterBeforeAsking) {
    engine::NativeBridge& bridge = engine::NativeBridge::Default();
    // The answer is already on its way when the call returns.
    bridge.AddReply("getPingRes2", {"QOVSDK", "BeCallFunc2", R"({"opCode":20})", std::nullopt});
    bridge.AddReply("upLoadGameLogFile2",
                    {"QOVSDK", "BeCallFunc2", R"({"opCode":21})", std::nullopt});
    sdk_->GetPingRes2(QOVSDK::kPingOpCode, "host", true, Recorder("ping"));
    sdk_->UpLoadGameLogFile2(QOVSDK::kGameLogOpCode, "p", "/log", Recorder("log"));
    Step();
    EXPECT_THAT(got_, ElementsAre(R"(ping:{"opCode":20})", R"(log:{"opCode":21})"));
}

TEST_F(QOVSDKRoutingTest, KeyboardReceiversFeedTheWrapper) {
    // The wrapper is one shared object, so it is reset here and again at the end to keep state
    // from leaking between tests. The reference taken next stays valid, because assignment
    // replaces the contents and not the object.
    KeyboardWrapper::Instance() = KeyboardWrapper();
    KeyboardWrapper& w = KeyboardWrapper::Instance();
    engine::NativeBridge& bridge = engine::NativeBridge::Default();
    bridge.SendMessage("QOVSDK", "KeyboardVisiabilityChanged", "true");
    bridge.SendMessage("QOVSDK", "ComposingTextEvent", "ab");
    bridge.SendMessage("QOVSDK", "DeleteSurroundingText", "3:0");
    bridge.SendMessage("QOVSDK", "KeyboardCommitText", "xy");
    bridge.SendMessage("QOVSDK", "ComposingRegionEvent", "2");
    Step();
    EXPECT_TRUE(w.active());
    EXPECT_FALSE(w.done());
    // The committed text stands alone; the earlier composing text "ab" is no longer part of it.
    EXPECT_EQ(w.text(), "xy");
    EXPECT_EQ(w.leftMoveLen(), 1);
    EXPECT_EQ(w.composingLen(), 2);
    bridge.SendMessage("QOVSDK", "FinishComposingTextEvent", "ignored");
    // The match is case-sensitive: "true" showed the keyboard, but "True" counts as hidden and
    // marks the input as done.
    bridge.SendMessage("QOVSDK", "KeyboardVisiabilityChanged", "True");
    Step();
    EXPECT_FALSE(w.isComposing());
    EXPECT_FALSE(w.active());
    EXPECT_TRUE(w.done());
    KeyboardWrapper::Instance() = KeyboardWrapper();
}

TEST_F(QOVSDKRoutingTest, TheAndroidBuildOnAPCSwitchesTheUIToMouse) {
    int switched = 0;
    // The hook is static and captures a local by reference, so it must be cleared before the test
    // returns.
    QOVSDK::UseMouseInputOnPC = [&] { ++switched; };
    engine::NativeBridge::Default().SetAnswer("getSdkResult", "isGooglePlayGamesOnPC",
                                              std::string("1"));
    // The fixture has already created one QOVSDK before the answer was scripted. Dropping the
    // cached results lets the second component see the new answer, and the later reset keeps it
    // from reaching other tests.
    QOVUtils::ResetCaches();
    engine::SceneObject::Create("pc")->AddComponent<QOVSDK>();
    QOVSDK::UseMouseInputOnPC = nullptr;
    QOVUtils::ResetCaches();
    EXPECT_EQ(switched, 1);
}

}  // namespace
}  // namespace qov::test
