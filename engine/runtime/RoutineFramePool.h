#pragma once

#include <cstddef>

namespace engine {

// Keeps freed coroutine frames for reuse, per thread and per size class, so a routine started
// every frame costs no heap allocation once the pool is warm. Frames larger than the largest
// class, and every frame in sanitizer builds (which must see each use after free), go to the
// heap directly.
class RoutineFramePool {
public:
    static void* Allocate(std::size_t size);
    // `size` is the size given to Allocate.
    static void Free(void* frame, std::size_t size) noexcept;

    // Size classes are multiples of kGranule up to kLargest; each class keeps at most
    // kMaxCachedPerClass frames, so a burst of routines does not hold memory for good.
    static constexpr std::size_t kGranule = 64;
    static constexpr std::size_t kLargest = 4096;
    static constexpr std::size_t kMaxCachedPerClass = 1024;
};

}  // namespace engine
