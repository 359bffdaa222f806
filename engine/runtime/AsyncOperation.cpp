#include "engine/runtime/AsyncOperation.h"

namespace engine {

void AsyncOperation::OnCompleted(std::function<void(AsyncOperation&)> callback) {
    if (!callback) {
        return;
    }
    if (done_) {
        callback(*this);
        return;
    }
    completed_.push_back(std::move(callback));
}

void AsyncOperation::Finish() {
    if (done_) {
        return;
    }
    done_ = true;
    // Keeps the operation alive while its callbacks run (they may drop the last owner).
    std::shared_ptr<AsyncOperation> self = weak_from_this().lock();
    std::vector<std::function<void(AsyncOperation&)>> callbacks = std::move(completed_);
    completed_.clear();
    for (auto& cb : callbacks) {
        cb(*this);
    }
}

}  // namespace engine
