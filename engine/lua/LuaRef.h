#pragma once

#include <lua.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class LuaState;

namespace detail {

// Shared by a state and every reference into it, so a reference outliving its state (or
// dropped on another thread) can tell and do nothing, or queue its release.
struct LuaStateAnchor {
    std::atomic<bool> alive{true};
    std::atomic<LuaState*> state{nullptr};
    uint64_t generation = 0;
    std::thread::id mainThread;
    std::mutex mutex;
    std::vector<int> pendingReleases;

    bool OnMainThread() const { return std::this_thread::get_id() == mainThread; }
    // Releases now when that is safe, else queues the release for the next drain.
    void Release(int ref);
};

struct LuaRefCell {
    std::shared_ptr<LuaStateAnchor> anchor;
    int ref = LUA_NOREF;

    LuaRefCell(std::shared_ptr<LuaStateAnchor> a, int r) : anchor(std::move(a)), ref(r) {}
    ~LuaRefCell() {
        if (anchor && ref != LUA_NOREF && ref != LUA_REFNIL)
            anchor->Release(ref);
    }
    LuaRefCell(const LuaRefCell&) = delete;
    LuaRefCell& operator=(const LuaRefCell&) = delete;
};

}  // namespace detail

// A strong reference to a script value. Copies share one registry slot, and references made
// from the same script value share it too, so two references compare equal exactly when they
// name the same value. Dropping the last copy releases the slot on the main thread.
class LuaRef {
public:
    LuaRef() = default;

    bool empty() const { return cell_ == nullptr; }
    // True while the state it was made in is alive.
    bool IsAlive() const { return cell_ && cell_->anchor->alive.load(std::memory_order_acquire); }
    uint64_t generation() const { return cell_ ? cell_->anchor->generation : 0; }
    // The owning state, or null once it is gone.
    LuaState* state() const { return IsAlive() ? cell_->anchor->state.load() : nullptr; }
    int id() const { return cell_ ? cell_->ref : LUA_NOREF; }

    // Pushes the value, or nil when the reference is empty, dead or from another state.
    void Push(lua_State* L) const;
    // Script type of the value (LUA_TNONE when empty or dead).
    int type() const;
    bool IsFunction() const { return type() == LUA_TFUNCTION; }
    bool IsTable() const { return type() == LUA_TTABLE; }

    void Reset() { cell_.reset(); }

    friend bool operator==(const LuaRef& a, const LuaRef& b) { return a.cell_ == b.cell_; }

private:
    friend class LuaState;
    explicit LuaRef(std::shared_ptr<detail::LuaRefCell> cell) : cell_(std::move(cell)) {}
    std::shared_ptr<detail::LuaRefCell> cell_;
};

// Names a state without owning it. Telling whether it is still alive takes one atomic load,
// no lock, so per-frame code can ask every frame.
class LuaStateHandle {
public:
    LuaStateHandle() = default;

    // The state while it is alive, else null. Main thread.
    LuaState* Get() const {
        return anchor_ && anchor_->alive.load(std::memory_order_acquire)
                   ? anchor_->state.load(std::memory_order_relaxed)
                   : nullptr;
    }
    explicit operator bool() const { return Get() != nullptr; }
    void Reset() { anchor_.reset(); }

private:
    friend class LuaState;
    explicit LuaStateHandle(std::shared_ptr<detail::LuaStateAnchor> anchor)
        : anchor_(std::move(anchor)) {}
    std::shared_ptr<detail::LuaStateAnchor> anchor_;
};

}  // namespace engine
