/*
 * Hands out floats and ints from one process-wide Mersenne Twister, with a lock held around each
 * reseed and draw. The generator starts from a fixed seed, so even without InitState a run repeats
 * as long as its draws come in the same order.
 */
#include "engine/app/Random.h"

#include <mutex>
#include <random>
#include <utility>

namespace engine {

namespace {
struct Source {
    std::mutex mutex;
    std::mt19937 gen{12345u};
};
Source& State() {
    static Source s;
    return s;
}
// 24 random bits give every float in [0, 1) evenly.
float Unit(std::mt19937& gen) {
    return static_cast<float>(gen() >> 8) * (1.0f / 16777216.0f);
}
}  // namespace

void Random::InitState(uint32_t seed) {
    Source& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.gen.seed(seed);
}

float Random::value() {
    Source& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The divisor is 2^24 - 1, so the largest draw, 16777215, gives 1, which Unit stays below.
    return static_cast<float>(s.gen() >> 8) * (1.0f / 16777215.0f);
}

float Random::Range(float min, float max) {
    if (max < min) {
        std::swap(min, max);
    }
    Source& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Unit stays below 1, but rounding of the sum can still land on max.
    return min + (max - min) * Unit(s.gen);
}

int Random::Range(int min, int max) {
    if (max <= min) {
        return min;
    }
    Source& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Widened first because the distance can exceed an int: the full int range gives 4294967295.
    // The check above keeps span at 1 or more, so span - 1 cannot wrap.
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(max) - min);
    std::uniform_int_distribution<uint64_t> dist(0, span - 1);
    return static_cast<int>(static_cast<int64_t>(min) + static_cast<int64_t>(dist(s.gen)));
}

}  // namespace engine
