#pragma once

#include <cstdint>

namespace engine {

// The engine's shared random source; seed it for repeatable runs.
class Random {
public:
    static void InitState(uint32_t seed);
    // In [0, 1].
    static float value();
    // In [min, max]; the bounds swap when given reversed.
    static float Range(float min, float max);
    // In [min, max) ; min when max <= min.
    static int Range(int min, int max);
};

}  // namespace engine
