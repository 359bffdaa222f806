#pragma once

#include <cstdint>

namespace engine {

// The clock of the current frame. Written by Runtime::Step; read anywhere on the main thread
// (frameCount and realTime may also be read from other threads).
class Time {
public:
    static float time();       // scaled seconds since start
    static float deltaTime();  // scaled seconds of this frame
    static float unscaledTime();
    static float unscaledDeltaTime();
    static float realTime();  // unscaled seconds since start
    static double timeAsDouble();
    static double realtimeAsDouble();
    static int frameCount();
    static float timeScale();
    // Negative and non-finite values are refused (kept as they were).
    static void SetTimeScale(float scale);
    static float fixedStep();
    // Values <= 0 or non-finite are refused (the fixed step stays as it was).
    static void SetFixedStep(float step);
    static float smoothedDeltaTime();
    // Upper bound of scaled time fed to the fixed steps in one frame.
    static float maximumDeltaTime();
    static void SetMaximumDeltaTime(float value);
    // True while the fixed steps of a frame run.
    static bool inFixedTimeStep();

private:
    friend class Runtime;
    static void ResetClock();
    static void Advance(float unscaledDt);
    static void SetInFixedTimeStep(bool value);
};

}  // namespace engine
