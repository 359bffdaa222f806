#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/object/Behaviour.h"
#include "engine/object/SceneObject.h"
#include "engine/runtime/BehaviourList.h"
#include "engine/runtime/Routine.h"

namespace engine {

// Owns the world of one process: the objects, the active scene's roots, the clock and the
// frame loop. One at a time; tests create a fresh one each. Main thread only, except Post.
class Runtime {
public:
    // Runs every registered global reset (engine/runtime/ResetRegistry.h).
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The live Runtime, or null.
    static Runtime* Current();
    // Distinct for every Runtime of the process, so work begun under one can tell that the
    // Runtime it belongs to is gone (an address may be reused, a serial is not).
    uint64_t serial() const { return serial_; }

    // One frame on the given delta (seconds; negative or non-finite counts as 0):
    // clock; input; fixed steps; main-thread queue; starts; frame; routines; late frame;
    // render callbacks; end-of-frame routines; deferred destruction.
    void Step(float dt);
    // Runs `frames` frames, each one target-frame interval long; stops early on quit.
    void RunFrames(int frames);
    // Runs in real time at the target frame rate until quit (or `keepRunning` says no).
    void RunRealtime(const std::function<bool()>& keepRunning = {});
    // One target-frame interval: 1 / targetFrameRate, or 1/30 s when that is <= 0.
    static float FrameInterval();

    // Queues a task for the next main-thread queue phase. Safe from any thread.
    void Post(std::function<void()> task);
    // Posts to the current Runtime; false when there is none.
    static bool PostToMain(std::function<void()> task);
    size_t pendingPosts() const;

    // Application notices, delivered to active and enabled behaviours in order.
    void Pause(bool paused);
    void Focus(bool focused);
    // Sets Application::isQuitting, then delivers OnQuit (once per Runtime).
    void Quit();

    // Scenes: the active scene's root objects in order. Loading a scene destroys (at the end
    // of the frame) every root not marked to survive scene loads.
    void LoadScene(const std::string& name);
    const std::string& activeSceneName() const { return sceneName_; }
    std::vector<SceneObject*> rootObjects() const;
    int sceneLoadCount() const { return sceneLoadCount_; }

    // Render phase hooks; called in order of addition.
    int AddRenderCallback(std::function<void()> callback);
    void RemoveRenderCallback(int id);

    // Input phase hook (the host or tests feed touches here).
    void SetInputUpdate(std::function<void()> update) { inputUpdate_ = std::move(update); }

    // Counts, for tests.
    size_t liveObjectCount() const;
    size_t behaviourCount() const { return behaviours_.size(); }
    size_t routineCount() const;
    bool inFrame() const { return inFrame_; }

    // Logs an exception caught from a callback as the engine's exception message:
    // "Exception: <what>" with "<class>.<where>" as the stack text.
    static void ReportException(const Object* source, const char* where, std::exception_ptr error);

private:
    friend class Object;
    friend class SceneObject;
    friend class Component;
    friend class Behaviour;
    friend bool detail::AdoptByRuntime(std::unique_ptr<Object>& object);
    friend void detail::BeginWait(RoutineWaitState&, RoutineWait, double, std::function<bool()>);

    static constexpr uint32_t kNoSlot = UINT32_MAX;

    // Where a suspended routine's wake-up entry is kept.
    enum class WakeQueue : uint8_t {
        None,         // running, finished, or waiting for ever
        NextFrame,    // due in the routine phase of the next frame
        LaterFrames,  // heap by frame
        Seconds,      // heap by scaled time
        Realtime,     // heap by real time
        Until,        // polled each routine phase
        EndOfFrame,
        PhysicsStep,
        Count
    };

    struct RoutineRec {
        Routine::Handle handle;
        Behaviour* owner = nullptr;
        uint64_t seq = 0;    // start order; 0 while the slot is free
        uint64_t gen = 1;    // bumped when the slot is freed, so old handles miss
        uint64_t stamp = 0;  // of the current wake-up entry
        uint32_t prevOfOwner = kNoSlot;
        uint32_t nextOfOwner = kNoSlot;
        WakeQueue queue = WakeQueue::None;
        bool running = false;
        bool stopped = false;
    };

    // A wake-up entry: valid while its slot's stamp matches.
    struct Wake {
        double key = 0.0;  // target frame or time (heaps)
        uint64_t seq = 0;
        uint64_t stamp = 0;
        int64_t sinceFrame = 0;
        uint32_t slot = 0;
    };

    // Objects
    void Adopt(std::unique_ptr<Object> object);
    void RequestDestroy(Object* object);
    void DestroyImmediately(Object* object);
    void RegisterSceneObject(SceneObject* so);
    void UnregisterSceneObject(SceneObject* so);
    void RegisterBehaviour(Behaviour* b);
    void UnregisterBehaviour(Behaviour* b);
    void FlushDestroyed();

    // Routines
    RoutineHandle StartRoutine(Behaviour* owner, Routine routine);
    void StopRoutine(Behaviour* owner, RoutineHandle handle);
    void StopRoutinesOf(Behaviour* owner);
    bool IsRoutineAlive(const Behaviour* owner, RoutineHandle handle) const;
    // The slot a handle names while its routine lives; kNoSlot otherwise.
    uint32_t SlotOf(RoutineHandle handle) const;
    // Resumes one routine; false when it finished or stopped (then its frame is gone).
    bool Resume(uint32_t slot);
    // Files the wake-up entry of a routine that just suspended.
    void Arm(uint32_t slot);
    void KillRoutine(uint32_t slot);
    void RunRoutines(RoutineWait phase);
    // Moves the due entries of the phase into due_.
    void CollectDue(RoutineWait phase);
    std::vector<Wake>& QueueOf(WakeQueue q) { return wakeQueues_[static_cast<size_t>(q)]; }
    bool IsHeap(WakeQueue q) const;
    // Drops entries of routines gone since they were filed.
    void CompactQueue(WakeQueue q);

    // Phases
    void FixedSteps();
    void DrainPosts();
    void RunStarts();
    template <class Fn>
    void ForEachActive(const char* what, Fn&& fn);
    template <class Fn>
    void ForEachBehaviour(Fn&& fn);
    void RunRender();

    static std::atomic<Runtime*> current_;

    // Adoption order; null where one was destroyed (it then waits in the graveyard).
    std::vector<std::unique_ptr<Object>> owned_;
    size_t ownedHoles_ = 0;
    std::vector<Handle<Object>> destroyQueue_;
    std::vector<std::unique_ptr<Object>> graveyard_;
    // Creation order, roots and children; null where one was unregistered.
    std::vector<SceneObject*> sceneObjects_;
    size_t sceneObjectHoles_ = 0;
    BehaviourList behaviours_;
    double fixedAccumulator_ = 0.0;
    uint64_t nextCreationSeq_ = 1;

    // Slots keep their place (a deque), so a slot reference survives routines started by
    // the one being resumed.
    std::deque<RoutineRec> routineSlots_;
    std::vector<uint32_t> freeRoutineSlots_;
    size_t liveRoutines_ = 0;
    uint64_t nextRoutineSeq_ = 1;
    uint64_t nextStamp_ = 1;
    uint64_t phaseCounter_ = 0;
    std::array<std::vector<Wake>, static_cast<size_t>(WakeQueue::Count)> wakeQueues_;
    std::array<size_t, static_cast<size_t>(WakeQueue::Count)> staleWakes_{};
    std::vector<Wake> due_;      // the phase's due entries, in start order
    std::vector<Wake> scratch_;  // entries set aside while collecting

    mutable std::mutex postMutex_;
    std::vector<std::function<void()>> posts_;
    std::vector<std::function<void()>> draining_;

    struct RenderCallback {
        int id = 0;  // 0 once removed during the render phase
        std::function<void()> fn;
    };
    std::vector<RenderCallback> renderCallbacks_;
    std::vector<RenderCallback> renderAdded_;  // added during the render phase
    bool inRender_ = false;
    bool renderRemoved_ = false;
    int nextRenderId_ = 1;
    std::function<void()> inputUpdate_;

    uint64_t serial_;
    std::string sceneName_ = "Boot";
    int sceneLoadCount_ = 0;
    bool quitDelivered_ = false;
    bool inFrame_ = false;
    bool tearingDown_ = false;
};

}  // namespace engine
