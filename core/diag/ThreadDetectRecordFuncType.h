#pragma once

#include <string>

namespace qov {

// Kinds of breadcrumbs the main thread leaves for the freeze watchdog. Scripts pass the
// numbers, so the values are fixed.
enum class ThreadDetectRecordFuncType : int {
    RescacheAddSceneObject = 0,
    AssetLoaderOnFinish = 1,
    AssetBundleLoaderLoad = 2,
    LoadFromFile = 3,
    AssetLoaderLoad = 4,
    OnAnimationEvent = 5,
    AnimationEventSetCallback = 6,
    AnimationEventDestroy = 7,
};

// The kind's name; a number outside the enumeration reads as its decimal value.
inline std::string ThreadDetectRecordFuncTypeName(ThreadDetectRecordFuncType kind) {
    switch (kind) {
        case ThreadDetectRecordFuncType::RescacheAddSceneObject:
            return "RescacheAddSceneObject";
        case ThreadDetectRecordFuncType::AssetLoaderOnFinish:
            return "AssetLoaderOnFinish";
        case ThreadDetectRecordFuncType::AssetBundleLoaderLoad:
            return "AssetBundleLoaderLoad";
        case ThreadDetectRecordFuncType::LoadFromFile:
            return "LoadFromFile";
        case ThreadDetectRecordFuncType::AssetLoaderLoad:
            return "AssetLoaderLoad";
        case ThreadDetectRecordFuncType::OnAnimationEvent:
            return "OnAnimationEvent";
        case ThreadDetectRecordFuncType::AnimationEventSetCallback:
            return "AnimationEventSetCallback";
        case ThreadDetectRecordFuncType::AnimationEventDestroy:
            return "AnimationEventDestroy";
    }
    return std::to_string(static_cast<int>(kind));
}

}  // namespace qov
