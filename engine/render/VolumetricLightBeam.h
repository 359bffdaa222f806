#pragma once

namespace engine {

// The volumetric light-beam effect: global set-up at start and clean-up on reset.
class VolumetricLightBeam {
public:
    static void StartUp() { started_ = true; }
    static void CleanUp() { started_ = false; }
    static bool IsStarted() { return started_; }

private:
    static inline bool started_ = false;
};

}  // namespace engine
