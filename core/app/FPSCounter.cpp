/*
 * Counts frames and refreshes the shown rate once a time window has passed, while the label is
 * rewritten on each frame from the last rate.
 */
#include "core/app/FPSCounter.h"

#include "core/base/Formatter.h"
#include "engine/runtime/Time.h"

namespace qov {

void FPSCounter::OnStart() {
    if (engine::UILabel* label = FPSLabel.Get()) {
        label->setColor({1.0f, 1.0f, 1.0f, 0.5f});
    }
}

void FPSCounter::OnFrame() {
    engine::UILabel* label = FPSLabel.Get();
    if (label == nullptr) {
        return;
    }
    ++_frame;
    float now = engine::Time::realTime();
    float dt = now - _lastShowTime;
    if (dt >= _showDeltaTime) {
        // Divides by the time that really passed, not the nominal window: 12 frames in 0.4 s give
        // 30, shown in green.
        _frameRate = static_cast<float>(_frame) / dt;
        _frame = 0;
        _lastShowTime = now;
    }
    const char* format = _frameRate < 20.0f   ? "[FF0000]FPS: {0}"
                         : _frameRate < 25.0f ? "[FFFF00]FPS: {0}"
                                              : "[00FF00]FPS: {0}";
    std::string rate = Formatter::ToText(FormatArg(_frameRate), "0.00").value_or("");
    label->setText(qov::Format(format, rate));
}

}  // namespace qov
