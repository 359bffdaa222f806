/*
 * Keeps the frame clock in one file-local struct plus two atomics. Advance moves all the running
 * times forward by one frame, the getters only read, and the fixed-step flag decides which delta
 * deltaTime hands out. The struct's fields are plain and need a single thread, while the frame
 * count and real time are atomic so that other threads can read them.
 */
#include "engine/runtime/Time.h"

#include <atomic>
#include <cmath>

namespace engine {

namespace {
struct Clock {
    // Doubles, because a float near 100000 seconds moves in steps of about 0.008 s and would lose
    // much of a frame's delta.
    double time = 0.0;
    double unscaledTime = 0.0;
    float deltaTime = 0.0f;
    float unscaledDeltaTime = 0.0f;
    float smoothedDeltaTime = 0.0f;
    float timeScale = 1.0f;
    float fixedStep = 0.02f;
    float maximumDeltaTime = 1.0f / 3.0f;
    bool inFixed = false;
};
Clock g_clock;
// Read from other threads (watchdogs, workers stamping frames).
std::atomic<int> g_frameCount{0};
std::atomic<double> g_realtime{0.0};

// Below this a fixed step would run so often per frame that a frame never ends.
constexpr float kMinFixedDeltaTime = 0.0001f;
}  // namespace

float Time::time() {
    return static_cast<float>(g_clock.time);
}
double Time::timeAsDouble() {
    return g_clock.time;
}
float Time::deltaTime() {
    return g_clock.inFixed ? g_clock.fixedStep : g_clock.deltaTime;
}
float Time::unscaledTime() {
    return static_cast<float>(g_clock.unscaledTime);
}
float Time::unscaledDeltaTime() {
    return g_clock.unscaledDeltaTime;
}
float Time::realTime() {
    return static_cast<float>(g_realtime.load(std::memory_order_relaxed));
}
double Time::realtimeAsDouble() {
    return g_realtime.load(std::memory_order_relaxed);
}
int Time::frameCount() {
    return g_frameCount.load(std::memory_order_relaxed);
}
float Time::timeScale() {
    return g_clock.timeScale;
}
void Time::SetTimeScale(float scale) {
    if (std::isfinite(scale) && scale >= 0.0f) {
        g_clock.timeScale = scale;
    }
}
float Time::fixedStep() {
    return g_clock.fixedStep;
}
void Time::SetFixedStep(float step) {
    // A step of 0.00005 is refused although it is positive.
    if (std::isfinite(step) && step >= kMinFixedDeltaTime) {
        g_clock.fixedStep = step;
    }
}
float Time::smoothedDeltaTime() {
    return g_clock.smoothedDeltaTime;
}
float Time::maximumDeltaTime() {
    return g_clock.maximumDeltaTime;
}
void Time::SetMaximumDeltaTime(float value) {
    if (std::isfinite(value) && value > 0.0f) {
        g_clock.maximumDeltaTime = value;
    }
}
bool Time::inFixedTimeStep() {
    return g_clock.inFixed;
}

void Time::ResetClock() {
    g_clock = Clock{};
    g_frameCount.store(0, std::memory_order_relaxed);
    g_realtime.store(0.0, std::memory_order_relaxed);
}

void Time::Advance(float dt) {
    // A bad delta still counts as a frame, one of zero length.
    if (!std::isfinite(dt) || dt < 0.0f) {
        dt = 0.0f;
    }
    Clock& c = g_clock;
    // Frames count from 1, so the first one seeds the average instead of pulling it up from 0.
    // Deltas of 0.02 and then 0.03 give 0.02 and then 0.022.
    const int frame = g_frameCount.load(std::memory_order_relaxed) + 1;
    c.unscaledDeltaTime = dt;
    // Uses the scale in force now; a later SetTimeScale shows only from the next Advance.
    c.deltaTime = dt * c.timeScale;
    c.time += static_cast<double>(c.deltaTime);
    c.unscaledTime += static_cast<double>(dt);
    // Exponential average over roughly the last five frames.
    c.smoothedDeltaTime =
        frame == 1 ? c.deltaTime : c.smoothedDeltaTime + (c.deltaTime - c.smoothedDeltaTime) * 0.2f;
    // A load and a store, not an atomic add, so there must be only one writer.
    g_realtime.store(g_realtime.load(std::memory_order_relaxed) + static_cast<double>(dt),
                     std::memory_order_relaxed);
    g_frameCount.store(frame, std::memory_order_relaxed);
}

void Time::SetInFixedTimeStep(bool value) {
    g_clock.inFixed = value;
}

}  // namespace engine
