#pragma once

#include <memory>
#include <type_traits>

#include "engine/object/Object.h"

namespace engine {

// Weak reference to an engine object: empty once the object is destroyed. Copying costs one
// reference-count increment; testing costs two loads.
template <class T>
class Handle {
public:
    Handle() = default;
    Handle(std::nullptr_t) {}
    Handle(T* object) {
        if (object) {
            anchor_ = static_cast<const Object*>(object)->anchor();
        }
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Handle(const Handle<U>& other) : anchor_(other.anchor()) {}

    T* Get() const {
        Object* o = anchor_ ? anchor_->object : nullptr;
        return o ? static_cast<T*>(o) : nullptr;
    }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return anchor_ && anchor_->object; }
    // True for a handle that once referred to an object (destroyed or not).
    bool IsAssigned() const { return static_cast<bool>(anchor_); }
    void Reset() { anchor_.reset(); }

    const std::shared_ptr<ObjectAnchor>& anchor() const { return anchor_; }

    template <class U>
    bool operator==(const Handle<U>& other) const {
        return anchor_ == other.anchor();
    }
    bool operator==(std::nullptr_t) const { return !static_cast<bool>(*this); }

private:
    std::shared_ptr<ObjectAnchor> anchor_;
};

// Checked downcast: an empty handle when the object is not a U.
template <class U, class T>
Handle<U> HandleCast(const Handle<T>& h) {
    return Handle<U>(dynamic_cast<U*>(h.Get()));
}

}  // namespace engine
