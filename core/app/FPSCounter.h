#pragma once

#include "engine/object/Behaviour.h"
#include "engine/object/Handle.h"
#include "engine/ui/UILabel.h"

namespace qov {

// Frame-rate display: frames per 0.3 s window of real time, coloured by rate.
class FPSCounter : public engine::Behaviour {
public:
    engine::Handle<engine::UILabel> FPSLabel;

    float frameRate() const { return _frameRate; }

protected:
    void OnStart() override;
    void OnFrame() override;

private:
    float _lastShowTime = 0.0f;
    float _showDeltaTime = 0.3f;
    int _frame = 0;
    float _frameRate = 0.0f;
};

}  // namespace qov
