/*
 * Recycles vector buffers for vertex, UV and colour lists. Take swaps a caller's list for a pooled
 * one with room for n elements, and Give puts a buffer back, by power-of-two class or, above
 * kLargest, in a chain sorted by capacity. Nothing here locks, so a pool must not be used by two
 * threads at once.
 */
#include "engine/ui/CachedGeometries.h"

#include <algorithm>
#include <utility>

namespace engine {

template <class T>
size_t GeometryListPool<T>::ClassOf(size_t n) {
    // Rounds up to a power of two: 5 and 8 both give 3, while 0 and 1 give 0.
    size_t c = 0;
    while ((size_t{1} << c) < n) {
        ++c;
    }
    return c;
}

template <class T>
void GeometryListPool<T>::Take(std::vector<T>& slot, size_t n) {
    if (n >= 1 && n <= kLargest) {
        auto& stack = stacks_[ClassOf(n)];
        if (!stack.empty()) {
            // Taken out before Give, which may push the old buffer onto this same stack.
            std::vector<T> taken = std::move(stack.back());
            stack.pop_back();
            Give(slot);
            slot = std::move(taken);
            slot.clear();
            // Still needed, as a class may hold smaller buffers: capacity 5 sits in class 3, yet n
            // can be 7.
            slot.reserve(n);
            return;
        }
        slot.clear();
        if (slot.capacity() == 0) {
            slot.reserve(size_t{1} << ClassOf(n));
        }
        slot.reserve(n);
        return;
    }
    if (n > kLargest) {
        // The chain ascends, so the first fit is the smallest.
        auto it = std::find_if(chain_.begin(), chain_.end(),
                               [n](const std::vector<T>& l) { return l.capacity() >= n; });
        if (it != chain_.end()) {
            std::vector<T> taken = std::move(*it);
            chain_.erase(it);
            Give(slot);
            slot = std::move(taken);
            slot.clear();
            return;
        }
    }
    slot.clear();
    slot.reserve(n);
}

template <class T>
void GeometryListPool<T>::Give(std::vector<T>& slot) {
    const size_t cap = slot.capacity();
    if (cap == 0) {
        return;
    }
    std::vector<T> list = std::move(slot);
    slot = std::vector<T>();
    list.clear();
    if (cap <= kLargest) {
        stacks_[ClassOf(cap)].push_back(std::move(list));
        return;
    }
    // Inserting before the first list at least as large keeps the chain ascending.
    auto it = std::find_if(chain_.begin(), chain_.end(),
                           [cap](const std::vector<T>& l) { return l.capacity() >= cap; });
    chain_.insert(it, std::move(list));
}

template <class T>
void GeometryListPool<T>::Clear() {
    for (auto& s : stacks_) {
        s.clear();
        s.shrink_to_fit();
    }
    chain_.clear();
    chain_.shrink_to_fit();
}

template <class T>
size_t GeometryListPool<T>::pooledCount() const {
    size_t n = chain_.size();
    for (const auto& s : stacks_) {
        n += s.size();
    }
    return n;
}

// The template bodies live here, so another element type needs its own line.
template class GeometryListPool<Vector3>;
template class GeometryListPool<Vector2>;
template class GeometryListPool<Color32>;

GeometryListPool<Vector3>& CachedGeometries::verts() {
    static GeometryListPool<Vector3> pool;
    return pool;
}
GeometryListPool<Vector2>& CachedGeometries::uvs() {
    static GeometryListPool<Vector2> pool;
    return pool;
}
GeometryListPool<Color32>& CachedGeometries::cols() {
    static GeometryListPool<Color32> pool;
    return pool;
}

}  // namespace engine
