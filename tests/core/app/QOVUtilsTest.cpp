/*
 * Runs the static helpers of QOVUtils and the window limits of QOVSDK against a test runtime whose
 * preferences and native answers are set by hand. A typical test plants an answer or builds a
 * small object tree, calls one helper, then reads the effect from a return value, a camera's
 * enabled flag or the crash service. The helpers keep static state between calls, so the shared
 * fixture clears it around the tests.
 */
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "core/util/QOVUtils.h"
#include "engine/app/Prefs.h"
#include "engine/native/CrashReportService.h"
#include "engine/native/NativeBridge.h"
#include "engine/object/SceneObject.h"
#include "engine/render/Camera.h"
#include "platform/QOVSDK.h"
#include "tests/support/RuntimeFixture.h"

namespace qov::test {
namespace {

class QOVUtilsTest : public RuntimeFixture {
protected:
    // The caches are dropped after the base set-up, so an answer cached earlier in the process
    // cannot stand in for the one a test plants.
    void SetUp() override {
        RuntimeFixture::SetUp();
        QOVUtils::ResetCaches();
    }
    // The base fixture goes down last. CrashReportInited is lowered by hand because one test
    // raises it, and a later test expects to start with it false.
    void TearDown() override {
        QOVUtils::ResetCaches();
        QOVUtils::CrashReportInited = false;
        engine::CrashReportService::Reset();
        RuntimeFixture::TearDown();
    }
};

// Null and "" mean different things in a row: null skips the set-up call, while "" really stores
// an empty value.
struct LangCase {
    const char* name;
    const char* stored;  // "Vorsk.Lang"; null: not stored
    const char* device;  // the native answer to "getLang"; null: none
    // Must not be null, since the test also builds a std::string from it to work out what IsKo
    // should return.
    const char* lang;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// LangCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const LangCase& c, std::ostream* os) {
    *os << c.name;
}

class GameLangTest : public QOVUtilsTest, public ::testing::WithParamInterface<LangCase> {};

TEST_P(GameLangTest, StoredThenTwoPartDeviceLanguageThenDefault) {
    const LangCase& c = GetParam();
    if (c.stored) {
        engine::Prefs::SetString("Vorsk.Lang", c.stored);
    }
    if (c.device) {
        engine::NativeBridge::Default().SetAnswer("getLang", std::string(c.device));
    }
    EXPECT_EQ(QOVUtils::GetGameLang(), c.lang);
    EXPECT_EQ(QOVUtils::IsKo(), std::string(c.lang) == "ko_kr");
}

// A device answer counts only with exactly two non-empty parts around "_": "KO_KR" becomes
// "ko_kr", while "en", "zh_hans_cn" and "_us" all end at "en_us". The row name becomes part of the
// test name, so it must be unique and free of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, GameLangTest,
    ::testing::Values(LangCase{"Nothing", nullptr, nullptr, "en_us"},
                      LangCase{"StoredWins", "fr_fr", "pt_br", "fr_fr"},
                      LangCase{"EmptyStoredFallsThrough", "", "pt_br", "pt_br"},
                      LangCase{"DeviceLowerCased", nullptr, "KO_KR", "ko_kr"},
                      LangCase{"OnePartDevice", nullptr, "en", "en_us"},
                      LangCase{"ThreePartDevice", nullptr, "zh_hans_cn", "en_us"},
                      LangCase{"EmptyPart", nullptr, "_us", "en_us"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QOVUtilsTest, SetChildCameraActiveFindsTheFirstCameraOnActiveObjects) {
    engine::SceneObject* root = engine::SceneObject::Create("root");
    root->tag = "BootUIRoot";
    // Created before the shown object, so a search that ignored the active state would reach this
    // camera first.
    engine::SceneObject* hidden = engine::SceneObject::Create("hidden", root);
    hidden->SetActive(false);
    engine::Camera* hiddenCamera = hidden->AddComponent<engine::Camera>();
    hiddenCamera->enabled = false;
    engine::SceneObject* shown = engine::SceneObject::Create("shown", root);
    engine::Camera* camera = shown->AddComponent<engine::Camera>();
    camera->enabled = false;

    // The camera is still disabled here and must be found all the same: the search goes by the
    // object's active state, not by the camera's own flag.
    QOVUtils::SetChildCameraActive("BootUIRoot", true);
    EXPECT_TRUE(camera->enabled);
    EXPECT_FALSE(hiddenCamera->enabled);
    QOVUtils::SetChildCameraActive("BootUIRoot", false);
    EXPECT_FALSE(camera->enabled);
}

TEST_F(QOVUtilsTest, SetChildCameraActivePrefersTheTaggedObjectsOwnCamera) {
    engine::SceneObject* root = engine::SceneObject::Create("root");
    root->tag = "T";
    engine::Camera* own = root->AddComponent<engine::Camera>();
    own->enabled = false;
    engine::SceneObject* child = engine::SceneObject::Create("child", root);
    engine::Camera* below = child->AddComponent<engine::Camera>();
    below->enabled = false;
    QOVUtils::SetChildCameraActive("T", true);
    EXPECT_TRUE(own->enabled);
    EXPECT_FALSE(below->enabled);
}

// Covers two ways to find nothing, no object with the tag and a tagged object without a camera.
// Returning normally is the whole check.
TEST_F(QOVUtilsTest, SetChildCameraActiveWithoutTagOrCameraDoesNothing) {
    QOVUtils::SetChildCameraActive("Nobody", true);
    engine::SceneObject* root = engine::SceneObject::Create("root");
    root->tag = "Empty";
    QOVUtils::SetChildCameraActive("Empty", true);
    SUCCEED();
}

TEST_F(QOVUtilsTest, OnPcAnswerIsAskedOnceAndCached) {
    engine::NativeBridge& bridge = engine::NativeBridge::Default();
    bridge.SetRecording(true);
    EXPECT_FALSE(QOVUtils::IsGooglePlayGamesOnPC());
    // Planted after the first question, so the second false shows that a negative result is cached
    // too.
    bridge.SetAnswer("getSdkResult", "isGooglePlayGamesOnPC", "1");
    EXPECT_FALSE(QOVUtils::IsGooglePlayGamesOnPC());
    // Fatal on mismatch, because element 0 is read next.
    ASSERT_EQ(bridge.RecordedCalls().size(), 1u);
    EXPECT_EQ(engine::NativeBridge::FormatCall(bridge.RecordedCalls()[0].method,
                                               bridge.RecordedCalls()[0].args),
              "getSdkResult(\"isGooglePlayGamesOnPC\", \"\")");
    QOVUtils::ResetCaches();
    EXPECT_TRUE(QOVUtils::IsGooglePlayGamesOnPC());
}

TEST_F(QOVUtilsTest, CrashKeyIsSetOnlyOnceTheServiceStarted) {
    QOVUtils::SetCrashReportCustomKey("k", "early");
    // An unset key reads as an empty string, so this shows the early value did not get through.
    EXPECT_EQ(engine::CrashReportService::Default().GetCustomKey("k"), "");
    QOVUtils::CrashReportInited = true;
    QOVUtils::SetCrashReportCustomKey("k", "v");
    EXPECT_EQ(engine::CrashReportService::Default().GetCustomKey("k"), "v");
}

TEST_F(QOVUtilsTest, SdkWindowMaximumComesFromTheNativeSide) {
    engine::SceneObject* object = engine::SceneObject::Create("sdk");
    QOVSDK* sdk = object->AddComponent<QOVSDK>();
    EXPECT_EQ(QOVSDK::Instance(), sdk);
    // With no native answer the limits fall back to 1080 and 1920. The later 900 and 1600 on the
    // same object show that these first results are not kept.
    EXPECT_EQ(sdk->GetAppMaxHeight(), 1080);
    EXPECT_EQ(sdk->GetAppMaxWidth(), 1920);
    ASSERT_TRUE(engine::NativeBridge::Default().LoadAnswersJson(
        R"({"getAppMaxHeight": 900, "getAppMaxWidth": 1600})"));
    EXPECT_EQ(sdk->GetAppMaxHeight(), 900);
    EXPECT_EQ(sdk->GetAppMaxWidth(), 1600);
    engine::Object::DestroyImmediate(object);
    Step();
    EXPECT_EQ(QOVSDK::Instance(), nullptr);
}

}  // namespace
}  // namespace qov::test
