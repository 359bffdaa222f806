#pragma once

#include <cstddef>
#include <functional>

namespace engine {

// Process-wide state that one world must not hand to the next (engine facts, framework
// caches and flags) registers its reset here once, next to the state. A new Runtime runs
// them all, and so does the test fixture after a test. Resets run in registration order and
// must not depend on one another.
class ResetRegistry {
public:
    // Returns true, so a registration can initialise a namespace-scope constant:
    //   [[maybe_unused]] const bool kReset = engine::ResetRegistry::Add(&Thing::Reset);
    static bool Add(std::function<void()> reset);
    static void RunAll();
    static size_t Count();
};

}  // namespace engine
