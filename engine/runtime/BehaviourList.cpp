/*
 * Files each behaviour under its execution order and stores its slot in it, so removal nulls one
 * entry without a search. Groups dominated by holes close up at once, or when the outermost walk
 * ends.
 */
#include "engine/runtime/BehaviourList.h"

namespace engine {

namespace {
// Groups smaller than this are not worth closing up.
constexpr size_t kMinHolesToCompact = 32;
}  // namespace

void BehaviourList::Add(Behaviour* b) {
    Group& group = groups_[b->executionOrder_];
    b->listSlot_ = group.items.size();
    group.items.push_back(b);
    ++live_;
}

void BehaviourList::Remove(Behaviour* b) {
    auto it = groups_.find(b->executionOrder_);
    if (it == groups_.end()) {
        return;
    }
    Group& group = it->second;
    const size_t slot = b->listSlot_;
    // A repeated removal fails this test, so holes and live_ count it once.
    if (slot >= group.items.size() || group.items[slot] != b) {
        return;  // not in the list
    }
    group.items[slot] = nullptr;
    ++group.holes;
    --live_;
    // With 32 holes, a group of 63 slots closes up; one of 64 waits for a 33rd.
    if (group.holes >= kMinHolesToCompact && group.holes * 2 > group.items.size()) {
        if (walking_ > 0) {
            compactPending_ = true;  // a walk holds indices into the groups
        } else {
            Compact(group);
        }
    }
}

void BehaviourList::Compact(Group& group) {
    size_t out = 0;
    for (Behaviour* b : group.items) {
        if (b) {
            b->listSlot_ = out;
            group.items[out++] = b;
        }
    }
    group.items.resize(out);
    group.holes = 0;
}

void BehaviourList::CompactPending() {
    compactPending_ = false;
    // The flag names no group, so each is tested again.
    for (auto& [order, group] : groups_) {
        if (group.holes >= kMinHolesToCompact && group.holes * 2 > group.items.size()) {
            Compact(group);
        }
    }
}

void BehaviourList::Clear() {
    // Must not run during a walk, which holds an iterator into this map.
    groups_.clear();
    live_ = 0;
    compactPending_ = false;
}

}  // namespace engine
