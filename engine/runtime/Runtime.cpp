#include "engine/runtime/Runtime.h"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "engine/app/Application.h"
#include "engine/app/Input.h"
#include "engine/app/Logger.h"
#include "engine/object/Transform.h"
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
// Registry holes are closed up past this many, and half of the registry.
constexpr size_t kMinHolesToCompact = 64;

std::string Demangle(const char* name) {
    int status = 0;
    char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string s = (status == 0 && out) ? out : name;
    std::free(out);
    return s;
}

bool Ready(const RoutineWaitState& w, RoutineWait phase, uint64_t phaseId) {
    if (w.sincePhase >= phaseId) {
        return false;  // began waiting during this very phase
    }
    const int64_t frame = Time::frameCount();
    switch (w.kind) {
        case RoutineWait::NextFrame:
            return phase == RoutineWait::NextFrame && frame > w.sinceFrame;
        case RoutineWait::Seconds:
            return phase == RoutineWait::NextFrame && frame > w.sinceFrame &&
                   Time::timeAsDouble() + kTimeEpsilon >= w.until;
        case RoutineWait::Realtime:
            return phase == RoutineWait::NextFrame && frame > w.sinceFrame &&
                   Time::realtimeAsDouble() + kTimeEpsilon >= w.until;
        case RoutineWait::Until:
            return phase == RoutineWait::NextFrame && frame > w.sinceFrame;  // predicate later
        case RoutineWait::EndOfFrame:
            return phase == RoutineWait::EndOfFrame;
        case RoutineWait::PhysicsStep:
            return phase == RoutineWait::PhysicsStep;
        case RoutineWait::None:
            return false;
    }
    return false;
}

}  // namespace

namespace detail {
void BeginWait(RoutineWaitState& state, RoutineWait kind, double amount,
               std::function<bool()> predicate) {
    Runtime* rt = Runtime::Current();
    state.kind = kind;
    state.predicate = std::move(predicate);
    state.sinceFrame = Time::frameCount();
    state.sincePhase = rt ? rt->phaseCounter_ : 0;
    if (!std::isfinite(amount) || amount < 0.0) {
        amount = 0.0;
    }
    if (kind == RoutineWait::Seconds) {
        state.until = Time::timeAsDouble() + amount;
    } else if (kind == RoutineWait::Realtime) {
        state.until = Time::realtimeAsDouble() + amount;
    }
}
}  // namespace detail

Runtime::Runtime() {
    Runtime* expected = nullptr;
    if (!current_.compare_exchange_strong(expected, this)) {
        Logger::LogError("Runtime: another runtime is live; this one takes over as current");
        current_.store(this);
    }
    Time::ResetClock();
    Input::ResetToDefaults();
    Application::SetIsQuitting(false);
    Application::SetPaused(false);
    Application::SetFocused(true);
    // Engine types findable by name from the start.
    (void)Object::StaticType();
    (void)SceneObject::StaticType();
    (void)Component::StaticType();
    (void)Behaviour::StaticType();
    (void)Transform::StaticType();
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
    // Routines of behaviours that never had a destroy callback.
    while (!routines_.empty()) {
        KillRoutine(routines_.begin()->first);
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
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        tasks.swap(posts_);
    }
    // Tasks posted while these run wait for the next frame.
    for (auto& task : tasks) {
        try {
            task();
        } catch (...) {
            ReportException(nullptr, "PostedTask", std::current_exception());
        }
    }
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
    renderCallbacks_.emplace_back(id, std::move(callback));
    return id;
}

void Runtime::RemoveRenderCallback(int id) {
    for (auto it = renderCallbacks_.begin(); it != renderCallbacks_.end(); ++it) {
        if (it->first == id) {
            renderCallbacks_.erase(it);
            return;
        }
    }
}

void Runtime::RunRender() {
    const auto callbacks = renderCallbacks_;
    for (const auto& [id, fn] : callbacks) {
        try {
            fn();
        } catch (...) {
            ReportException(nullptr, "Render", std::current_exception());
        }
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
    const uint64_t id = nextRoutineId_++;
    RoutineRec& rec = routines_[id];
    rec.id = id;
    rec.handle = routine.Release();
    rec.owner = owner;
    ++owner->routineCount_;
    if (!Resume(rec)) {
        return {};
    }
    return RoutineHandle(id);
}

bool Runtime::Resume(RoutineRec& rec) {
    const uint64_t id = rec.id;
    Routine::promise_type& promise = rec.handle.promise();
    promise.wait.kind = RoutineWait::None;
    promise.wait.predicate = nullptr;
    rec.running = true;
    rec.handle.resume();
    // `rec` stays valid: map nodes do not move and a running routine is never erased.
    rec.running = false;
    if (promise.error) {
        std::exception_ptr error = promise.error;
        promise.error = nullptr;
        ReportException(rec.owner, "Routine", error);
        KillRoutine(id);
        return false;
    }
    if (rec.stopped || rec.handle.done() || promise.wait.kind == RoutineWait::None) {
        // A routine that awaited something other than the engine's waits cannot be resumed.
        if (!rec.handle.done() && !rec.stopped && promise.wait.kind == RoutineWait::None) {
            Logger::LogError("Routine: suspended on an unknown wait; stopped");
        }
        KillRoutine(id);
        return false;
    }
    return true;
}

void Runtime::KillRoutine(uint64_t id) {
    auto it = routines_.find(id);
    if (it == routines_.end()) {
        return;
    }
    if (it->second.running) {
        it->second.stopped = true;  // destroyed once its current segment suspends
        return;
    }
    Routine::Handle h = it->second.handle;
    Behaviour* owner = it->second.owner;
    routines_.erase(it);
    if (owner && owner->routineCount_ > 0) {
        --owner->routineCount_;
    }
    // Destroying the frame runs its locals' destructors, which may call back in.
    if (h) {
        h.destroy();
    }
}

void Runtime::StopRoutine(Behaviour* owner, RoutineHandle handle) {
    auto it = routines_.find(handle.id());
    if (it == routines_.end() || it->second.owner != owner) {
        return;
    }
    KillRoutine(handle.id());
}

void Runtime::StopRoutinesOf(Behaviour* owner) {
    std::vector<uint64_t> ids;
    for (const auto& [id, rec] : routines_) {
        if (rec.owner == owner) {
            ids.push_back(id);
        }
    }
    for (uint64_t id : ids) {
        KillRoutine(id);
    }
}

bool Runtime::IsRoutineAlive(const Behaviour* owner, RoutineHandle handle) const {
    auto it = routines_.find(handle.id());
    return it != routines_.end() && it->second.owner == owner && !it->second.stopped;
}

size_t Runtime::routineCount() const {
    return routines_.size();
}

void Runtime::RunRoutines(RoutineWait phase) {
    const uint64_t phaseId = ++phaseCounter_;
    std::vector<uint64_t> due;
    for (const auto& [id, rec] : routines_) {
        if (!rec.running && !rec.stopped && Ready(rec.handle.promise().wait, phase, phaseId)) {
            due.push_back(id);
        }
    }
    for (uint64_t id : due) {
        auto it = routines_.find(id);
        if (it == routines_.end()) {
            continue;  // stopped by an earlier one
        }
        RoutineRec& rec = it->second;
        if (rec.running || rec.stopped || !Ready(rec.handle.promise().wait, phase, phaseId)) {
            continue;
        }
        if (!rec.owner || rec.owner->IsDestroyed() || !rec.owner->isActiveAndEnabled()) {
            KillRoutine(id);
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
                KillRoutine(id);
                continue;
            }
            rec.running = false;
            if (rec.stopped) {
                KillRoutine(id);
                continue;
            }
            if (!go) {
                continue;
            }
        }
        Resume(it->second);
    }
}

}  // namespace engine
