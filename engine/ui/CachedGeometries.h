#pragma once

#include <cstddef>
#include <vector>

#include "engine/object/Color.h"
#include "engine/object/Vector2.h"
#include "engine/object/Vector3.h"

namespace engine {

// Pools of geometry lists, so widgets and draw calls reuse their vertex, UV and colour
// storage instead of allocating on every rebuild. One pool per element type: a stack per
// capacity class 0..11 (class = ceil(log2 n) for lists of 1..2,048 elements) and a chain of
// larger lists in ascending order of capacity. Main thread only.
template <class T>
class GeometryListPool {
public:
    static constexpr size_t kClasses = 12;
    static constexpr size_t kLargest = size_t{1} << (kClasses - 1);  // 2,048

    // Puts an empty list able to hold `n` elements into `slot`: for n up to 2,048 one popped
    // from the stack of its class (the slot's old list goes back to the pool), else the first
    // list of the chain holding at least n. With none pooled the slot keeps its own list
    // (a new one of the class's capacity when empty), emptied and raised to n.
    void Take(std::vector<T>& slot, size_t n);
    // Takes the list out of `slot` into the pool (the slot is left without storage). Lists
    // without capacity are not pooled.
    void Give(std::vector<T>& slot);

    // Empties the pool (tests).
    void Clear();
    size_t pooledCount() const;

    static size_t ClassOf(size_t n);

private:
    std::vector<std::vector<T>> stacks_[kClasses];
    std::vector<std::vector<T>> chain_;  // ascending capacity
};

// The process-wide pools of the UI's geometry.
struct CachedGeometries {
    static GeometryListPool<Vector3>& verts();
    static GeometryListPool<Vector2>& uvs();
    static GeometryListPool<Color32>& cols();
};

}  // namespace engine
