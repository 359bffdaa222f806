#include "engine/runtime/RoutineFramePool.h"

#include <array>
#include <new>

namespace engine {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kPooling = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kPooling = false;
#else
constexpr bool kPooling = true;
#endif
#else
constexpr bool kPooling = true;
#endif

constexpr std::size_t kClasses = RoutineFramePool::kLargest / RoutineFramePool::kGranule;

struct FreeBlock {
    FreeBlock* next;
};

// Set when this thread's pool is gone (thread or process exit); frames freed after that go
// straight to the heap. Constant-initialised, so it is readable during exit.
thread_local bool t_poolGone = false;

struct Pool {
    std::array<FreeBlock*, kClasses> heads{};
    std::array<std::size_t, kClasses> counts{};

    ~Pool() {
        t_poolGone = true;
        for (FreeBlock*& head : heads) {
            while (head) {
                FreeBlock* next = head->next;
                ::operator delete(head);
                head = next;
            }
        }
    }
};

thread_local Pool t_pool;

// Class index of a size, or kClasses when it is not pooled.
std::size_t ClassOf(std::size_t size) {
    if (!kPooling || size == 0 || size > RoutineFramePool::kLargest) {
        return kClasses;
    }
    return (size - 1) / RoutineFramePool::kGranule;
}

}  // namespace

void* RoutineFramePool::Allocate(std::size_t size) {
    const std::size_t c = ClassOf(size);
    if (c == kClasses || t_poolGone) {
        return ::operator new(size);
    }
    Pool& pool = t_pool;
    if (FreeBlock* block = pool.heads[c]) {
        pool.heads[c] = block->next;
        --pool.counts[c];
        return block;
    }
    // Whole classes, so any frame of the class fits a reused block.
    return ::operator new((c + 1) * kGranule);
}

void RoutineFramePool::Free(void* frame, std::size_t size) noexcept {
    if (!frame) {
        return;
    }
    const std::size_t c = ClassOf(size);
    if (c == kClasses || t_poolGone) {
        ::operator delete(frame);
        return;
    }
    Pool& pool = t_pool;
    if (pool.counts[c] >= kMaxCachedPerClass) {
        ::operator delete(frame);
        return;
    }
    auto* block = static_cast<FreeBlock*>(frame);
    block->next = pool.heads[c];
    pool.heads[c] = block;
    ++pool.counts[c];
}

}  // namespace engine
