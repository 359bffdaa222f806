/*
 * Assembles the boot objects in code: a UI root with its camera and a hidden frame-rate label,
 * then the application object with the core components and a child for the SDK bridge. Framework
 * hooks are installed before any object exists, so the components added later find them in place.
 * The caller gets a handle to the application component, whose OnStart carries the boot on.
 */
#include "core/app/BootScene.h"

#include "core/app/FPSCounter.h"
#include "core/app/FrameworkHooks.h"
#include "core/app/QOVApp.h"
#include "core/app/QOVCore.h"
#include "core/waits/QOVScheduler.h"
#include "engine/render/Camera.h"
#include "engine/ui/UILabel.h"
#include "engine/ui/UIRoot.h"
#include "platform/QOVNotification.h"
#include "platform/QOVSDK.h"
#include "resources/ResModule.h"
#include "script/LuaManager.h"

namespace qov {

engine::Handle<QOVApp> BootScene::Build() {
    InstallFrameworkHooks();
    // The UI root comes first so its camera and the display exist when services start.
    engine::SceneObject* uiRoot = engine::SceneObject::Create(kUIRootName);
    // QOVApp::Run looks for the camera's parent by this tag through its own copy of the text, so
    // the two constants must change together.
    uiRoot->tag = kUIRootTag;
    uiRoot->AddComponent<engine::UIRoot>();
    engine::SceneObject* cameraObject = engine::SceneObject::Create(kUICameraName);
    cameraObject->SetParent(uiRoot);
    engine::Camera* camera = cameraObject->AddComponent<engine::Camera>();
    // The run step switches the UI camera on.
    camera->enabled = false;

    engine::SceneObject* fpsObject = engine::SceneObject::Create(kFPSName);
    fpsObject->SetParent(uiRoot);
    // Starts hidden to agree with ShowFps, which is false at start; QOVApp::ToggleFPS switches the
    // object on.
    fpsObject->SetActive(false);
    engine::UILabel* label = fpsObject->AddComponent<engine::UILabel>();
    FPSCounter* counter = fpsObject->AddComponent<FPSCounter>();
    counter->FPSLabel = engine::Handle<engine::UILabel>(label);

    engine::SceneObject* appObject = engine::SceneObject::Create(kAppObjectName);
    QOVApp* app = appObject->AddComponent<QOVApp>();
    app->FPSCounter = engine::Handle<FPSCounter>(counter);
    appObject->AddComponent<QOVCore>();
    appObject->AddComponent<QOVScheduler>();
    appObject->AddComponent<LuaManager>();
    appObject->AddComponent<ResModule>();

    // The native side reaches the bridge's receivers through this object's name.
    engine::SceneObject* sdkObject = engine::SceneObject::Create(kSDKObjectName);
    sdkObject->SetParent(appObject);
    sdkObject->AddComponent<QOVSDK>();
    sdkObject->AddComponent<QOVNotification>();

    uiRoot->MarkSurviveSceneLoad();
    return engine::Handle<QOVApp>(app);
}

}  // namespace qov
