#pragma once

#include "engine/object/Behaviour.h"
#include "engine/object/PublishedInstance.h"

namespace qov {

// Device-shake detector; the detection lands with the script callback components.
class ShakeTest : public engine::Behaviour, public engine::PublishedInstance<ShakeTest> {
public:
    // Timing restarts from zero on every application reset.
    static void Reset();

    float DistanceLimit = 2.0f;
    float TimeInterval = 1.0f;

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    float _lastX = 0.0f;
    float _lastY = 0.0f;
    float _lastTime = 0.0f;
};

}  // namespace qov
