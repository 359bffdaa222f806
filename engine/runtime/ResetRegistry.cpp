#include "engine/runtime/ResetRegistry.h"

#include <mutex>
#include <utility>
#include <vector>

namespace engine {

namespace {
struct Registry {
    std::mutex mutex;
    std::vector<std::function<void()>> resets;
};
// Leaked on purpose: registrations run during static initialisation of other files.
Registry& R() {
    static Registry* r = new Registry();
    return *r;
}
}  // namespace

bool ResetRegistry::Add(std::function<void()> reset) {
    if (!reset) {
        return false;
    }
    Registry& r = R();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.resets.push_back(std::move(reset));
    return true;
}

void ResetRegistry::RunAll() {
    std::vector<std::function<void()>> resets;
    {
        // A copy: a reset may register another (it runs from the next time on).
        Registry& r = R();
        std::lock_guard<std::mutex> lock(r.mutex);
        resets = r.resets;
    }
    for (const auto& reset : resets) {
        reset();
    }
}

size_t ResetRegistry::Count() {
    Registry& r = R();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.resets.size();
}

}  // namespace engine
