#include "engine/runtime/Runtime.h"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

#include "engine/app/Application.h"
#include "engine/app/Input.h"
#include "engine/app/Logger.h"
#include "engine/object/EngineTypes.h"
#include "engine/object/Transform.h"
#include "engine/runtime/ResetRegistry.h"
#include "engine/runtime/Time.h"

namespace engine {

std::atomic<Runtime*> Runtime::current_{nullptr};

namespace {
// Held by PostToMain from looking up the current runtime until its task is queued, and by a
// dying runtime while it stops being current, so a worker never posts into freed memory.
std::mutex& PostGate() {
    static std::mutex gate;
    return gate;
}
}  // namespace

namespace {

// Waits on scaled or real time resume within this margin, so that sums of float frame
// deltas (0.02 x 50 is a hair under 1) do not cost a whole extra frame.
constexpr double kTimeEpsilon = 1e-5;
// Destroy callbacks that destroy more objects settle within this many rounds per frame.
constexpr int kMaxDestroyRounds = 64;

std::string Demangle(const char* name) {
    int status = 0;
    char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string s = (status == 0 && out) ? out : name;
    std::free(out);
    return s;
}

// Routine slots and generations share a handle's id: the low bits name the slot.
constexpr int kSlotBits = 24;
constexpr uint64_t kSlotMask = (uint64_t{1} << kSlotBits) - 1;
constexpr size_t kMaxRoutineSlots = size_t{1} << kSlotBits;
// Queues are closed up once this many entries, and half of them, belong to routines gone.
constexpr size_t kMinStaleToCompact = 64;
// Scene-object registry holes are closed up past this many, and half of the registry.
constexpr size_t kMinHolesToCompact = 64;

// Heap order: earliest key on top, then earliest start.
constexpr auto kLater = [](const auto& a, const auto& b) {
    return a.key > b.key || (a.key == b.key && a.seq > b.seq);
};

}  // namespace

namespace detail {
void BeginWait(RoutineWaitState& state, RoutineWait kind, double amount,
               std::function<bool()> predicate) {
    Runtime* rt = Runtime::Current();
    state.kind = kind;
    state.predicate = std::move(predicate);
    state.sinceFrame = Time::frameCount();
    state.sincePhase = rt ? rt->phaseCounter_ : 0;
    const bool forever = std::isinf(amount) && amount > 0.0;
    if (std::isnan(amount) || amount < 0.0) {
        amount = 0.0;
    }
    const double infinity = std::numeric_limits<double>::infinity();
    if (kind == RoutineWait::Seconds) {
        state.until = forever ? infinity : Time::timeAsDouble() + amount;
    } else if (kind == RoutineWait::Realtime) {
        state.until = forever ? infinity : Time::realtimeAsDouble() + amount;
    } else if (kind == RoutineWait::NextFrame) {
        constexpr double kMaxFrames = 4611686018427387904.0;  // 2^62: no overflow when added
        state.frames = amount < 1.0 ? 1 : static_cast<int64_t>(std::min(amount, kMaxFrames));
    }
}
}  // namespace detail

Runtime::Runtime() {
    static std::atomic<uint64_t> nextSerial{1};
    serial_ = nextSerial.fetch_add(1, std::memory_order_relaxed);
    Runtime* expected = nullptr;
    if (!current_.compare_exchange_strong(expected, this)) {
        Logger::LogError("Runtime: another runtime is live; this one takes over as current");
        current_.store(this);
    }
    Time::ResetClock();
    // Engine facts, input and every registered global start from their defaults.
    ResetRegistry::RunAll();
    // Engine types findable by name from the start.
    RegisterEngineTypes();
}

Runtime::~Runtime() {
    tearingDown_ = true;
    // Callbacks during teardown must reach this runtime, even if another was made meanwhile.
    Runtime* previous = current_.exchange(this);
    // Scene objects go with their callbacks, roots in order (children follow their roots).
    std::vector<Handle<SceneObject>> roots;
    for (SceneObject* so : sceneObjects_) {
        if (so && !so->parent() && !so->IsDestroyed()) {
            roots.emplace_back(so);
        }
    }
    for (auto& h : roots) {
        if (SceneObject* so = h.Get()) {
            DestroyImmediately(so);
        }
    }
    // Anything left (objects made with NewObject, detached leftovers).
    std::vector<Object*> rest;
    for (const auto& owned : owned_) {
        if (owned) {
            rest.push_back(owned.get());
        }
    }
    for (Object* o : rest) {
        if (!o->IsDestroyed()) {
            DestroyImmediately(o);
        }
    }
    // Routines of behaviours that never had a destroy callback, in start order.
    while (liveRoutines_ > 0) {
        std::vector<std::pair<uint64_t, uint32_t>> left;
        for (uint32_t slot = 0; slot < routineSlots_.size(); ++slot) {
            if (routineSlots_[slot].seq != 0) {
                left.emplace_back(routineSlots_[slot].seq, slot);
            }
        }
        std::sort(left.begin(), left.end());
        const size_t before = liveRoutines_;
        for (const auto& [seq, slot] : left) {
            if (routineSlots_[slot].seq == seq) {
                KillRoutine(slot);
            }
        }
        if (liveRoutines_ >= before) {
            break;  // only running ones left; nothing more can be done here
        }
    }
    std::vector<std::unique_ptr<Object>> doomed = std::move(graveyard_);
    graveyard_.clear();
    for (auto& owned : owned_) {
        if (owned) {
            doomed.push_back(std::move(owned));
        }
    }
    owned_.clear();
    ownedHoles_ = 0;
    doomed.clear();
    behaviours_.Clear();
    sceneObjects_.clear();
    std::lock_guard<std::mutex> gate(PostGate());
    current_.store(previous == this ? nullptr : previous);
}

Runtime* Runtime::Current() {
    return current_.load(std::memory_order_acquire);
}

void Runtime::ReportException(const Object* source, const char* where, std::exception_ptr error) {
    std::string what = "unknown exception";
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const std::exception& e) {
        what = Demangle(typeid(e).name()) + ": " + e.what();
    } catch (...) {
    }
    std::string at = source ? Demangle(typeid(*source).name()) + "." + where : std::string(where);
    if (const auto* c = dynamic_cast<const Component*>(source); c && c->sceneObject()) {
        at += " (" + c->sceneObject()->GetPath() + ")";
    } else if (source) {
        at += " (" + source->name() + ")";
    }
    Logger::LogException("Exception: " + what, at);
}

// ---- objects ----

void Runtime::Adopt(std::unique_ptr<Object> object) {
    Object* raw = object.get();
    raw->ownedByRuntime_ = true;
    raw->ownedSlot_ = owned_.size();
    owned_.push_back(std::move(object));
}

void Runtime::RegisterSceneObject(SceneObject* so) {
    so->registrySlot_ = sceneObjects_.size();
    sceneObjects_.push_back(so);
}

void Runtime::UnregisterSceneObject(SceneObject* so) {
    const size_t slot = so->registrySlot_;
    if (slot >= sceneObjects_.size() || sceneObjects_[slot] != so) {
        return;
    }
    sceneObjects_[slot] = nullptr;
    ++sceneObjectHoles_;
    // Nothing walks the registry while calling out, so it may close up at once.
    if (sceneObjectHoles_ >= kMinHolesToCompact && sceneObjectHoles_ * 2 > sceneObjects_.size()) {
        size_t out = 0;
        for (SceneObject* kept : sceneObjects_) {
            if (kept) {
                kept->registrySlot_ = out;
                sceneObjects_[out++] = kept;
            }
        }
        sceneObjects_.resize(out);
        sceneObjectHoles_ = 0;
    }
}

void Runtime::RegisterBehaviour(Behaviour* b) {
    behaviours_.Add(b);
}

void Runtime::UnregisterBehaviour(Behaviour* b) {
    behaviours_.Remove(b);
}

void Runtime::RequestDestroy(Object* object) {
    object->destroyPending_ = true;
    destroyQueue_.emplace_back(object);
}

void Runtime::DestroyImmediately(Object* object) {
    if (object->IsDestroyed() || object->destroyRunning_) {
        return;
    }
    object->DestroyOnce();
    const size_t slot = object->ownedSlot_;
    if (object->ownedByRuntime_ && slot < owned_.size() && owned_[slot].get() == object) {
        graveyard_.push_back(std::move(owned_[slot]));
        ++ownedHoles_;
        // Nothing walks the owned list while calling out, so it may close up at once.
        if (ownedHoles_ >= kMinHolesToCompact && ownedHoles_ * 2 > owned_.size()) {
            size_t out = 0;
            for (auto& kept : owned_) {
                if (kept) {
                    kept->ownedSlot_ = out;
                    owned_[out++] = std::move(kept);
                }
            }
            owned_.resize(out);
            ownedHoles_ = 0;
        }
    }
}

void Runtime::FlushDestroyed() {
    for (int round = 0; round < kMaxDestroyRounds && !destroyQueue_.empty(); ++round) {
        std::vector<Handle<Object>> queue = std::move(destroyQueue_);
        destroyQueue_.clear();
        for (auto& h : queue) {
            if (Object* o = h.Get()) {
                DestroyImmediately(o);
            }
        }
    }
    // Destructors may call back into the engine; they see an empty graveyard.
    std::vector<std::unique_ptr<Object>> doomed = std::move(graveyard_);
    graveyard_.clear();
    doomed.clear();
}

size_t Runtime::liveObjectCount() const {
    return owned_.size() - ownedHoles_;
}

// ---- frame ----

// Behaviours created during the walk wait for the next one; removed ones are skipped.
template <class Fn>
void Runtime::ForEachBehaviour(Fn&& fn) {
    behaviours_.ForEach(nextCreationSeq_, std::forward<Fn>(fn));
}

template <class Fn>
void Runtime::ForEachActive(const char* what, Fn&& fn) {
    ForEachBehaviour([&](Behaviour* b) {
        if (!b->IsDestroyed() && b->started_ && b->isActiveAndEnabled()) {
            try {
                fn(b);
            } catch (...) {
                ReportException(b, what, std::current_exception());
            }
        }
    });
}

void Runtime::Step(float dt) {
    if (inFrame_) {
        Logger::LogError("Runtime.Step: called from inside a frame; ignored");
        return;
    }
    inFrame_ = true;
    Time::Advance(dt);

    Input::BeginFrame();
    if (inputUpdate_) {
        try {
            inputUpdate_();
        } catch (...) {
            ReportException(nullptr, "InputUpdate", std::current_exception());
        }
    }

    FixedSteps();
    DrainPosts();
    RunStarts();
    ForEachActive("OnFrame", [](Behaviour* b) { b->OnFrame(); });
    RunRoutines(RoutineWait::NextFrame);
    ForEachActive("OnLateFrame", [](Behaviour* b) { b->OnLateFrame(); });
    RunRender();
    RunRoutines(RoutineWait::EndOfFrame);
    FlushDestroyed();
    inFrame_ = false;
}

void Runtime::FixedSteps() {
    const double step = Time::fixedStep();
    const double scaled = static_cast<double>(Time::deltaTime());
    fixedAccumulator_ += std::min(scaled, static_cast<double>(Time::maximumDeltaTime()));
    while (fixedAccumulator_ + 1e-7 >= step) {
        fixedAccumulator_ -= step;
        Time::SetInFixedTimeStep(true);
        ForEachActive("OnPhysicsStep", [](Behaviour* b) { b->OnPhysicsStep(); });
        RunRoutines(RoutineWait::PhysicsStep);
        Time::SetInFixedTimeStep(false);
    }
    if (fixedAccumulator_ < 0.0) {
        fixedAccumulator_ = 0.0;
    }
}

void Runtime::Post(std::function<void()> task) {
    if (!task) {
        return;
    }
    std::lock_guard<std::mutex> lock(postMutex_);
    posts_.push_back(std::move(task));
}

bool Runtime::PostToMain(std::function<void()> task) {
    std::lock_guard<std::mutex> gate(PostGate());
    Runtime* rt = Current();
    if (!rt) {
        return false;
    }
    rt->Post(std::move(task));
    return true;
}

size_t Runtime::pendingPosts() const {
    std::lock_guard<std::mutex> lock(postMutex_);
    return posts_.size();
}

void Runtime::DrainPosts() {
    // Two buffers trade places, so draining keeps both capacities and allocates nothing.
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        draining_.swap(posts_);
    }
    // Tasks posted while these run wait for the next frame.
    for (auto& task : draining_) {
        try {
            task();
        } catch (...) {
            ReportException(nullptr, "PostedTask", std::current_exception());
        }
    }
    draining_.clear();
}

void Runtime::RunStarts() {
    ForEachBehaviour([](Behaviour* b) {
        if (!b->IsDestroyed() && !b->started_ && b->isActiveAndEnabled()) {
            b->started_ = true;
            try {
                b->OnStart();
            } catch (...) {
                ReportException(b, "OnStart", std::current_exception());
            }
        }
    });
}

int Runtime::AddRenderCallback(std::function<void()> callback) {
    if (!callback) {
        return -1;
    }
    const int id = nextRenderId_++;
    // The running phase must not move the callbacks it calls: new ones join after it.
    (inRender_ ? renderAdded_ : renderCallbacks_).push_back({id, std::move(callback)});
    return id;
}

void Runtime::RemoveRenderCallback(int id) {
    if (id <= 0) {
        return;
    }
    for (auto it = renderAdded_.begin(); it != renderAdded_.end(); ++it) {
        if (it->id == id) {
            renderAdded_.erase(it);
            return;
        }
    }
    for (auto it = renderCallbacks_.begin(); it != renderCallbacks_.end(); ++it) {
        if (it->id == id) {
            if (inRender_) {
                // It may be the one running: it goes once the phase is over.
                it->id = 0;
                renderRemoved_ = true;
            } else {
                renderCallbacks_.erase(it);
            }
            return;
        }
    }
}

void Runtime::RunRender() {
    inRender_ = true;
    for (size_t i = 0; i < renderCallbacks_.size(); ++i) {
        if (renderCallbacks_[i].id == 0) {
            continue;  // removed earlier in this phase
        }
        try {
            renderCallbacks_[i].fn();
        } catch (...) {
            ReportException(nullptr, "Render", std::current_exception());
        }
    }
    inRender_ = false;
    if (renderRemoved_) {
        renderRemoved_ = false;
        std::erase_if(renderCallbacks_, [](const RenderCallback& c) { return c.id == 0; });
    }
    if (!renderAdded_.empty()) {
        for (RenderCallback& c : renderAdded_) {
            renderCallbacks_.push_back(std::move(c));
        }
        renderAdded_.clear();
    }
}

float Runtime::FrameInterval() {
    const int fps = Application::targetFrameRate();
    return 1.0f / static_cast<float>(fps > 0 ? fps : 30);
}

void Runtime::RunFrames(int frames) {
    for (int i = 0; i < frames && !Application::isQuitting(); ++i) {
        Step(FrameInterval());
    }
}

void Runtime::RunRealtime(const std::function<bool()>& keepRunning) {
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    while (!Application::isQuitting() && (!keepRunning || keepRunning())) {
        const auto start = Clock::now();
        const float dt = std::chrono::duration<float>(start - last).count();
        last = start;
        Step(dt);
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<float>(FrameInterval())));
    }
}

// ---- notices ----

void Runtime::Pause(bool paused) {
    Application::SetPaused(paused);
    ForEachBehaviour([&](Behaviour* b) {
        if (!b->IsDestroyed() && b->isActiveAndEnabled()) {
            try {
                b->OnPause(paused);
            } catch (...) {
                ReportException(b, "OnPause", std::current_exception());
            }
        }
    });
}

void Runtime::Focus(bool focused) {
    Application::SetFocused(focused);
    ForEachBehaviour([&](Behaviour* b) {
        if (!b->IsDestroyed() && b->isActiveAndEnabled()) {
            try {
                b->OnFocus(focused);
            } catch (...) {
                ReportException(b, "OnFocus", std::current_exception());
            }
        }
    });
}

void Runtime::Quit() {
    Application::SetIsQuitting(true);
    if (quitDelivered_) {
        return;
    }
    quitDelivered_ = true;
    ForEachBehaviour([](Behaviour* b) {
        if (!b->IsDestroyed() && b->isActiveAndEnabled()) {
            try {
                b->OnQuit();
            } catch (...) {
                ReportException(b, "OnQuit", std::current_exception());
            }
        }
    });
}

// ---- scenes ----

void Runtime::LoadScene(const std::string& name) {
    sceneName_ = name;
    ++sceneLoadCount_;
    for (SceneObject* root : rootObjects()) {
        if (!root->survivesSceneLoad()) {
            Object::Destroy(root);
        }
    }
}

std::vector<SceneObject*> Runtime::rootObjects() const {
    std::vector<SceneObject*> roots;
    for (SceneObject* so : sceneObjects_) {
        if (so && !so->IsDestroyed() && !so->parent()) {
            roots.push_back(so);
        }
    }
    return roots;
}

// ---- routines ----

RoutineHandle Runtime::StartRoutine(Behaviour* owner, Routine routine) {
    if (!routine.valid()) {
        return {};
    }
    if (!owner || owner->IsDestroyPending() || !owner->isActiveAndEnabled()) {
        Logger::LogError("StartRoutine: \"" + (owner ? owner->name() : std::string()) +
                         "\" is inactive, disabled or destroyed; the routine is dropped");
        return {};  // `routine` destroys its frame
    }
    uint32_t slot;
    if (!freeRoutineSlots_.empty()) {
        slot = freeRoutineSlots_.back();
        freeRoutineSlots_.pop_back();
    } else {
        if (routineSlots_.size() >= kMaxRoutineSlots) {
            Logger::LogError("StartRoutine: too many routines at once; the routine is dropped");
            return {};
        }
        slot = static_cast<uint32_t>(routineSlots_.size());
        routineSlots_.emplace_back();
    }
    RoutineRec& rec = routineSlots_[slot];
    rec.handle = routine.Release();
    rec.owner = owner;
    rec.seq = nextRoutineSeq_++;
    rec.stamp = 0;
    rec.queue = WakeQueue::None;
    rec.running = false;
    rec.stopped = false;
    // Appended to the owner's routines, which therefore stay in start order.
    rec.nextOfOwner = kNoSlot;
    rec.prevOfOwner = owner->lastRoutine_;
    if (owner->lastRoutine_ != kNoSlot) {
        routineSlots_[owner->lastRoutine_].nextOfOwner = slot;
    } else {
        owner->firstRoutine_ = slot;
    }
    owner->lastRoutine_ = slot;
    ++owner->routineCount_;
    ++liveRoutines_;
    const RoutineHandle handle((rec.gen << kSlotBits) | slot);
    if (!Resume(slot)) {
        return {};
    }
    return handle;
}

uint32_t Runtime::SlotOf(RoutineHandle handle) const {
    const uint64_t slot = handle.id() & kSlotMask;
    if (!handle || slot >= routineSlots_.size()) {
        return kNoSlot;
    }
    const RoutineRec& rec = routineSlots_[slot];
    if (rec.seq == 0 || rec.gen != (handle.id() >> kSlotBits)) {
        return kNoSlot;
    }
    return static_cast<uint32_t>(slot);
}

bool Runtime::Resume(uint32_t slot) {
    // Slots never move, so `rec` stays valid while the routine starts others.
    RoutineRec& rec = routineSlots_[slot];
    Routine::promise_type& promise = rec.handle.promise();
    promise.wait.kind = RoutineWait::None;
    promise.wait.predicate = nullptr;
    rec.queue = WakeQueue::None;
    rec.running = true;
    rec.handle.resume();
    rec.running = false;
    if (promise.error) {
        std::exception_ptr error = promise.error;
        promise.error = nullptr;
        ReportException(rec.owner, "Routine", error);
        KillRoutine(slot);
        return false;
    }
    if (rec.stopped || rec.handle.done() || promise.wait.kind == RoutineWait::None) {
        // A routine that awaited something other than the engine's waits cannot be resumed.
        if (!rec.handle.done() && !rec.stopped && promise.wait.kind == RoutineWait::None) {
            Logger::LogError("Routine: suspended on an unknown wait; stopped");
        }
        KillRoutine(slot);
        return false;
    }
    Arm(slot);
    return true;
}

bool Runtime::IsHeap(WakeQueue q) const {
    return q == WakeQueue::LaterFrames || q == WakeQueue::Seconds || q == WakeQueue::Realtime;
}

void Runtime::Arm(uint32_t slot) {
    RoutineRec& rec = routineSlots_[slot];
    const RoutineWaitState& w = rec.handle.promise().wait;
    Wake wake;
    wake.seq = rec.seq;
    wake.stamp = nextStamp_++;
    wake.sinceFrame = w.sinceFrame;
    wake.slot = slot;
    WakeQueue q = WakeQueue::None;
    switch (w.kind) {
        case RoutineWait::NextFrame:
            if (w.frames <= 1) {
                q = WakeQueue::NextFrame;
            } else {
                q = WakeQueue::LaterFrames;
                wake.key = static_cast<double>(w.sinceFrame + w.frames);
            }
            break;
        case RoutineWait::Seconds:
        case RoutineWait::Realtime:
            if (!std::isinf(w.until)) {  // an endless wait is never due: it files nothing
                q = w.kind == RoutineWait::Seconds ? WakeQueue::Seconds : WakeQueue::Realtime;
                wake.key = w.until;
            }
            break;
        case RoutineWait::Until:
            q = WakeQueue::Until;
            break;
        case RoutineWait::EndOfFrame:
            q = WakeQueue::EndOfFrame;
            break;
        case RoutineWait::PhysicsStep:
            q = WakeQueue::PhysicsStep;
            break;
        case RoutineWait::None:
            break;
    }
    rec.stamp = wake.stamp;
    rec.queue = q;
    if (q == WakeQueue::None) {
        return;
    }
    std::vector<Wake>& queue = QueueOf(q);
    queue.push_back(wake);
    if (IsHeap(q)) {
        std::push_heap(queue.begin(), queue.end(), kLater);
    }
}

void Runtime::KillRoutine(uint32_t slot) {
    if (slot >= routineSlots_.size()) {
        return;
    }
    RoutineRec& rec = routineSlots_[slot];
    if (rec.seq == 0) {
        return;
    }
    if (rec.running) {
        rec.stopped = true;  // destroyed once its current segment suspends
        return;
    }
    Routine::Handle h = rec.handle;
    Behaviour* owner = rec.owner;
    const WakeQueue q = rec.queue;
    if (owner) {
        if (rec.prevOfOwner != kNoSlot) {
            routineSlots_[rec.prevOfOwner].nextOfOwner = rec.nextOfOwner;
        } else {
            owner->firstRoutine_ = rec.nextOfOwner;
        }
        if (rec.nextOfOwner != kNoSlot) {
            routineSlots_[rec.nextOfOwner].prevOfOwner = rec.prevOfOwner;
        } else {
            owner->lastRoutine_ = rec.prevOfOwner;
        }
        if (owner->routineCount_ > 0) {
            --owner->routineCount_;
        }
    }
    const uint64_t gen = rec.gen + 1;
    rec = RoutineRec{};
    rec.gen = gen;
    freeRoutineSlots_.push_back(slot);
    --liveRoutines_;
    if (q != WakeQueue::None) {
        // Its entry stays filed until it comes up or the queue closes up.
        size_t& stale = staleWakes_[static_cast<size_t>(q)];
        ++stale;
        if (stale >= kMinStaleToCompact && stale * 2 > QueueOf(q).size()) {
            CompactQueue(q);
        }
    }
    // Destroying the frame runs its locals' destructors, which may call back in.
    if (h) {
        h.destroy();
    }
}

void Runtime::CompactQueue(WakeQueue q) {
    std::vector<Wake>& queue = QueueOf(q);
    std::erase_if(queue, [this](const Wake& w) { return routineSlots_[w.slot].stamp != w.stamp; });
    if (IsHeap(q)) {
        std::make_heap(queue.begin(), queue.end(), kLater);
    }
    staleWakes_[static_cast<size_t>(q)] = 0;
}

void Runtime::StopRoutine(Behaviour* owner, RoutineHandle handle) {
    const uint32_t slot = SlotOf(handle);
    if (slot == kNoSlot || routineSlots_[slot].owner != owner) {
        return;
    }
    KillRoutine(slot);
}

void Runtime::StopRoutinesOf(Behaviour* owner) {
    // Handles first: destroying one frame may stop or start others and reuse their slots.
    std::vector<RoutineHandle> handles;
    handles.reserve(static_cast<size_t>(owner->routineCount_));
    for (uint32_t slot = owner->firstRoutine_; slot != kNoSlot;
         slot = routineSlots_[slot].nextOfOwner) {
        handles.emplace_back((routineSlots_[slot].gen << kSlotBits) | slot);
    }
    for (RoutineHandle handle : handles) {
        const uint32_t slot = SlotOf(handle);
        if (slot != kNoSlot && routineSlots_[slot].owner == owner) {
            KillRoutine(slot);
        }
    }
}

bool Runtime::IsRoutineAlive(const Behaviour* owner, RoutineHandle handle) const {
    const uint32_t slot = SlotOf(handle);
    return slot != kNoSlot && routineSlots_[slot].owner == owner && !routineSlots_[slot].stopped;
}

size_t Runtime::routineCount() const {
    return liveRoutines_;
}

void Runtime::CollectDue(RoutineWait phase) {
    due_.clear();
    const int64_t frame = Time::frameCount();
    // An entry moved to due_ leaves its queue: a stop meanwhile leaves nothing stale there.
    auto take = [this](const Wake& w) {
        routineSlots_[w.slot].queue = WakeQueue::None;
        due_.push_back(w);
    };
    auto live = [this](const Wake& w) { return routineSlots_[w.slot].stamp == w.stamp; };
    auto dropStale = [this](WakeQueue q) {
        size_t& stale = staleWakes_[static_cast<size_t>(q)];
        if (stale > 0) {
            --stale;
        }
    };
    // Lists whose entries are all due, except those filed earlier in this same frame when
    // `keepThisFrame`: those stay for the next one.
    auto drainList = [&](WakeQueue q, bool keepThisFrame) {
        std::vector<Wake>& queue = QueueOf(q);
        scratch_.swap(queue);
        for (const Wake& w : scratch_) {
            if (!live(w)) {
                dropStale(q);
            } else if (keepThisFrame && w.sinceFrame >= frame) {
                queue.push_back(w);
            } else {
                take(w);
            }
        }
        scratch_.clear();
    };
    // Heaps: pop what is due by `now`; entries filed this frame wait for the next.
    auto drainHeap = [&](WakeQueue q, double now) {
        std::vector<Wake>& heap = QueueOf(q);
        while (!heap.empty() && heap.front().key <= now) {
            std::pop_heap(heap.begin(), heap.end(), kLater);
            const Wake w = heap.back();
            heap.pop_back();
            if (!live(w)) {
                dropStale(q);
            } else if (w.sinceFrame >= frame) {
                scratch_.push_back(w);
            } else {
                take(w);
            }
        }
        for (const Wake& w : scratch_) {
            heap.push_back(w);
            std::push_heap(heap.begin(), heap.end(), kLater);
        }
        scratch_.clear();
    };
    switch (phase) {
        case RoutineWait::NextFrame:
            drainList(WakeQueue::NextFrame, true);
            drainHeap(WakeQueue::LaterFrames, static_cast<double>(frame));
            drainHeap(WakeQueue::Seconds, Time::timeAsDouble() + kTimeEpsilon);
            drainHeap(WakeQueue::Realtime, Time::realtimeAsDouble() + kTimeEpsilon);
            drainList(WakeQueue::Until, true);  // predicates are asked in turn, below
            break;
        case RoutineWait::EndOfFrame:
            drainList(WakeQueue::EndOfFrame, false);
            break;
        case RoutineWait::PhysicsStep:
            drainList(WakeQueue::PhysicsStep, false);
            break;
        default:
            break;
    }
    // Due routines resume in the order they were started.
    std::sort(due_.begin(), due_.end(), [](const Wake& a, const Wake& b) { return a.seq < b.seq; });
}

void Runtime::RunRoutines(RoutineWait phase) {
    ++phaseCounter_;
    CollectDue(phase);
    for (size_t i = 0; i < due_.size(); ++i) {
        const Wake wake = due_[i];
        RoutineRec& rec = routineSlots_[wake.slot];
        // Stopped by an earlier one (its slot may even hold a newer routine).
        if (rec.stamp != wake.stamp || rec.running || rec.stopped) {
            continue;
        }
        const uint32_t slot = wake.slot;
        if (!rec.owner || rec.owner->IsDestroyed() || !rec.owner->isActiveAndEnabled()) {
            KillRoutine(slot);
            continue;
        }
        auto& wait = rec.handle.promise().wait;
        if (wait.kind == RoutineWait::Until) {
            bool go = false;
            // The predicate lives in the frame: while it runs, a stop only marks the routine,
            // so the frame (and the predicate) is destroyed after the call returns.
            rec.running = true;
            try {
                go = !wait.predicate || wait.predicate();
            } catch (...) {
                rec.running = false;
                ReportException(rec.owner, "Routine.Until", std::current_exception());
                KillRoutine(slot);
                continue;
            }
            rec.running = false;
            if (rec.stopped) {
                KillRoutine(slot);
                continue;
            }
            if (!go) {
                rec.queue = WakeQueue::Until;  // asked again next frame
                QueueOf(WakeQueue::Until).push_back(wake);
                continue;
            }
        }
        Resume(slot);
    }
    due_.clear();
}

}  // namespace engine
