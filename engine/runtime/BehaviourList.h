#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/object/Behaviour.h"

namespace engine {

// The live behaviours in callback order: execution-order number of the class, then creation
// order. Adding and removing cost O(1) amortised (a removal leaves a hole that a later
// compaction closes), and a walk tolerates both from inside its callbacks.
class BehaviourList {
public:
    BehaviourList() = default;
    BehaviourList(const BehaviourList&) = delete;
    BehaviourList& operator=(const BehaviourList&) = delete;

    // `b` carries its execution order and creation number; it is created after every
    // behaviour already in the list.
    void Add(Behaviour* b);
    void Remove(Behaviour* b);
    size_t size() const { return live_; }
    void Clear();

    // Calls `fn(b)` for each behaviour in order that was created before `createdBefore` and
    // is still in the list when its turn comes. Behaviours added meanwhile wait for the next
    // walk; walks may nest.
    template <class Fn>
    void ForEach(uint64_t createdBefore, Fn&& fn);

private:
    struct Group {
        std::vector<Behaviour*> items;  // creation order; null where one was removed
        size_t holes = 0;
    };
    void Compact(Group& group);
    void CompactPending();

    std::map<int, Group> groups_;  // by execution order; nodes stay put while walks run
    size_t live_ = 0;
    int walking_ = 0;
    bool compactPending_ = false;
};

template <class Fn>
void BehaviourList::ForEach(uint64_t createdBefore, Fn&& fn) {
    ++walking_;
    struct Done {
        BehaviourList* list;
        ~Done() {
            if (--list->walking_ == 0 && list->compactPending_) {
                list->CompactPending();
            }
        }
    } done{this};
    for (auto it = groups_.begin(); it != groups_.end(); ++it) {
        // By index: callbacks may append to this very group.
        for (size_t i = 0; i < it->second.items.size(); ++i) {
            Behaviour* b = it->second.items[i];
            if (!b) {
                continue;
            }
            if (b->creationSeq_ >= createdBefore) {
                break;  // the rest of the group was added during this walk
            }
            fn(b);
        }
    }
}

}  // namespace engine
