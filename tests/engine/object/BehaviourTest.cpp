/*
 * Checks the life of a Behaviour by comparing a journal of callbacks with the expected order.
 * Recorder components write entries such as a.OnFrame, and Step runs whole frames: fixed steps,
 * pending starts, frame calls, late calls and then the queued destructions. Creation and enabling
 * run at once inside AddComponent or SetActive, while a start waits for the next frame. The later
 * tests change the tree from inside callbacks, where each behaviour must still get its callbacks
 * once and in order. Execution order is set per type and outlasts a test, so tests that change it
 * set it back to 0.
 */
#include "engine/object/Behaviour.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/app/Application.h"
#include "engine/object/Transform.h"
#include "tests/engine/object/EngineTestKit.h"

namespace engine::test {
namespace {

using Entries = std::vector<std::string>;

class BehaviourTest : public EngineTest {};

TEST_F(BehaviourTest, CreationRunsInsideAddComponentAndStartBeforeFirstFrame) {
    SceneObject* so = SceneObject::Create("a");
    so->AddComponent<Recorder>();
    EXPECT_EQ(journal.entries(), (Entries{"a.OnCreate", "a.OnEnable"}));
    Step();
    // The fixed step of the first frame comes before starts, so it is not delivered.
    EXPECT_EQ(journal.entries(),
              (Entries{"a.OnCreate", "a.OnEnable", "a.OnStart", "a.OnFrame", "a.OnLateFrame"}));
}

TEST_F(BehaviourTest, PhysicsStepsWaitForStartAndAccumulate) {
    SceneObject::Create("a")->AddComponent<Recorder>();
    Step(1, 0.02f);  // start happens after this frame's fixed step
    // The frame's 0.02 s is used up although the step reached nobody, so the next frame starts
    // with no time carried over.
    EXPECT_TRUE(journal.With("OnPhysicsStep").empty());
    journal.Clear();
    Step(1, 0.05f);  // 0.05 s holds two 0.02 s steps, 0.01 s carried over
    EXPECT_EQ(journal.With("OnPhysicsStep").size(), 2u);
    journal.Clear();
    Step(1, 0.01f);  // carried 0.01 + 0.01 makes one more
    EXPECT_EQ(journal.With("OnPhysicsStep").size(), 1u);
    journal.Clear();
    // Without a cap, 1000 s would mean 50000 steps of 0.02 s in a single frame.
    Step(1, 1000.0f);  // a huge frame is capped, not a near-endless loop
    EXPECT_LE(journal.With("OnPhysicsStep").size(), 17u);
}

TEST_F(BehaviourTest, InactiveObjectDefersCreationToFirstActivation) {
    SceneObject* parent = SceneObject::Create("p");
    // The child's own flag stays on; the inactive parent alone keeps it from being created.
    parent->SetActive(false);
    SceneObject* child = SceneObject::Create("c", parent);
    auto* r = child->AddComponent<Recorder>();
    Step();
    EXPECT_TRUE(journal.entries().empty());
    EXPECT_FALSE(r->isActiveAndEnabled());

    parent->SetActive(true);
    EXPECT_EQ(journal.entries(), (Entries{"c.OnCreate", "c.OnEnable"}));
    journal.Clear();
    Step();
    EXPECT_EQ(journal.entries(), (Entries{"c.OnStart", "c.OnFrame", "c.OnLateFrame"}));

    journal.Clear();
    // Both callbacks run inside these calls, before the next frame. Since the start is behind it,
    // the frame that follows delivers the physics step as well.
    parent->SetActive(false);
    parent->SetActive(true);
    Step();
    // Creation and start happen once; enable/disable follow each change.
    EXPECT_EQ(journal.entries(), (Entries{"c.OnDisable", "c.OnEnable", "c.OnPhysicsStep",
                                          "c.OnFrame", "c.OnLateFrame"}));
}

TEST_F(BehaviourTest, DisabledBehaviourIsCreatedButNotStartedUntilEnabled) {
    SceneObject* so = SceneObject::Create("a");
    // The object is inactive while the component is added, which leaves time to clear enabled. On
    // an active object AddComponent would have run OnEnable already.
    so->SetActive(false);
    auto* r = so->AddComponent<Recorder>();
    r->enabled = false;
    so->SetActive(true);
    Step();
    EXPECT_EQ(journal.entries(), (Entries{"a.OnCreate"}));
    // This looks like a plain field but assigning it has an effect: OnEnable follows, and the
    // start held back so far comes with the next frame.
    r->enabled = true;
    EXPECT_TRUE(r->enabled);
    Step();
    EXPECT_EQ(journal.entries(),
              (Entries{"a.OnCreate", "a.OnEnable", "a.OnStart", "a.OnFrame", "a.OnLateFrame"}));
}

// Empty types whose only purpose is to have an execution order of their own, apart from Recorder.
struct First : Recorder {};
struct Last : Recorder {};

TEST_F(BehaviourTest, OrderIsExecutionOrderThenCreationOrder) {
    Behaviour::SetExecutionOrder<First>(-100);
    Behaviour::SetExecutionOrder<Last>(100);
    SceneObject* so = SceneObject::Create("o");
    // Added in the reverse of the expected order, so creation order alone could not pass the test.
    so->AddComponent<Last>()->tagName = "last";
    so->AddComponent<Recorder>()->tagName = "r1";
    so->AddComponent<First>()->tagName = "first";
    SceneObject::Create("o2")->AddComponent<Recorder>()->tagName = "r2";
    journal.Clear();
    Step();
    // r1 and r2 share an order and sit on different objects, so creation decides between them
    // across the whole scene.
    EXPECT_EQ(journal.With("OnFrame"),
              (Entries{"first.OnFrame", "r1.OnFrame", "r2.OnFrame", "last.OnFrame"}));
    Behaviour::SetExecutionOrder<First>(0);
    Behaviour::SetExecutionOrder<Last>(0);
}

// Removals leave holes that are closed up later; a walk skips what leaves during it and
// leaves what joins during it for the next frame, each at its place in the order.
TEST_F(BehaviourTest, OrderHoldsThroughRemovalsAndAdditions) {
    struct Meddler : Recorder {
        std::function<void()> onFrame;
        void OnFrame() override {
            Recorder::OnFrame();
            if (onFrame) {
                // Empties the hook before running it, so the action happens in one frame only and
                // is not replaced while it runs.
                std::exchange(onFrame, nullptr)();
            }
        }
    };
    Behaviour::SetExecutionOrder<First>(-100);
    Behaviour::SetExecutionOrder<Last>(100);
    SceneObject* so = SceneObject::Create("o");
    // Kind 0 is the early group, 1 the default and 2 the late one, matching the index into kept.
    auto add = [so](int kind, const std::string& name) -> Recorder* {
        Recorder* r = kind == 0   ? static_cast<Recorder*>(so->AddComponent<First>())
                      : kind == 1 ? so->AddComponent<Recorder>()
                                  : so->AddComponent<Last>();
        r->tagName = name;
        return r;
    };
    // 40 per group, 32 of each destroyed: enough holes for every group to close up.
    Entries kept[3];
    // Kind follows i % 3 and survival i % 5, so the survivors are the multiples of 5: 0 goes to
    // group 0, 5 to group 2, 10 to group 1. That makes 8 per group, spread over the whole range.
    for (int i = 0; i < 120; ++i) {
        const int kind = i % 3;
        Recorder* r = add(kind, "n" + std::to_string(i));
        if (i % 5 == 0) {
            kept[kind].push_back(r->tagName + ".OnFrame");
        } else {
            // Only queued here; the removals happen at the end of the next Step, which is what
            // leaves the holes.
            Object::Destroy(r);
        }
    }
    Step();
    // Between frames: joins the end of its group.
    add(0, "first-late");
    kept[0].push_back("first-late.OnFrame");
    // During a walk: one joins ahead and one behind; one not yet called leaves.
    auto* meddler = so->AddComponent<Meddler>();
    meddler->tagName = "meddler";
    Recorder* doomed = add(1, "doomed");
    // The first addition belongs before the walk's current place and could shift it, making a
    // behaviour run twice. The second belongs after it and could run too early. The removed one
    // was added after meddler, so its turn has not come yet.
    meddler->onFrame = [&] {
        add(0, "first-new");
        add(2, "last-new");
        Object::DestroyImmediate(doomed);
    };
    journal.Clear();
    Step();
    Entries expected;
    for (const Entries& group : kept) {
        expected.insert(expected.end(), group.begin(), group.end());
        // The address tells which group this is. meddler joined the middle group last, so its
        // entry goes between that group and the late one.
        if (&group == &kept[1]) {
            expected.push_back("meddler.OnFrame");
        }
    }
    EXPECT_EQ(journal.With("OnFrame"), expected);
    journal.Clear();
    Step();
    // In the second frame the additions have taken their places, each at the end of its group, and
    // meddler counts as an ordinary member.
    kept[0].push_back("first-new.OnFrame");
    kept[1].push_back("meddler.OnFrame");
    kept[2].push_back("last-new.OnFrame");
    expected.clear();
    for (const Entries& group : kept) {
        expected.insert(expected.end(), group.begin(), group.end());
    }
    EXPECT_EQ(journal.With("OnFrame"), expected);
    // Three groups of 8 survivors, plus first-late, first-new, last-new and meddler; doomed must
    // not be counted any more.
    EXPECT_EQ(runtime->behaviourCount(), 8u + 8u + 8u + 4u);
    Behaviour::SetExecutionOrder<First>(0);
    Behaviour::SetExecutionOrder<Last>(0);
}

TEST_F(BehaviourTest, DestroyTakesEffectAtEndOfFrame) {
    struct SelfDestroyer : Recorder {
        void OnFrame() override {
            Recorder::OnFrame();
            Object::Destroy(this);
            // Called after Destroy in the same method, it records that the object still counts as
            // alive at this point.
            Note(IsDestroyed() ? "gone" : "still-here");
        }
    };
    SceneObject* so = SceneObject::Create("a");
    auto* r = so->AddComponent<SelfDestroyer>();
    Handle<SelfDestroyer> h(r);
    journal.Clear();
    Step();
    // The late call still arrives in the frame of the destruction; the disable and destroy
    // callbacks come after it.
    EXPECT_EQ(journal.entries(), (Entries{"a.OnStart", "a.OnFrame", "a.still-here", "a.OnLateFrame",
                                          "a.OnDisable", "a.OnDestroy"}));
    EXPECT_FALSE(h);
    // Both ways of finding the component agree that it is gone: the handle has turned empty and
    // the owner no longer lists it.
    EXPECT_EQ(so->GetComponent<SelfDestroyer>(), nullptr);
    journal.Clear();
    Step();
    EXPECT_TRUE(journal.entries().empty());
}

TEST_F(BehaviourTest, DestroyImmediateRunsCallbacksNowAndKeepsMemoryUntilFrameEnd) {
    struct Immediate : Recorder {
        int afterwards = 0;
        // Does not call the base version, which is why the expected entries contain no a.OnFrame.
        void OnFrame() override {
            Object::DestroyImmediate(this);
            // Still inside its own method: memory must still be there.
            afterwards = 42;
            Note(IsDestroyed() ? "destroyed" : "alive");
        }
    };
    SceneObject* so = SceneObject::Create("a");
    auto* r = so->AddComponent<Immediate>();
    Handle<Immediate> h(r);
    journal.Clear();
    Step();
    EXPECT_EQ(journal.entries(),
              (Entries{"a.OnStart", "a.OnDisable", "a.OnDestroy", "a.destroyed"}));
    EXPECT_FALSE(h);
}

TEST_F(BehaviourTest, DestroyingSceneObjectDestroysChildrenAndComponents) {
    SceneObject* root = SceneObject::Create("root");
    SceneObject* child = SceneObject::Create("child", root);
    SceneObject* grand = SceneObject::Create("grand", child);
    root->AddComponent<Recorder>();
    grand->AddComponent<Recorder>();
    Handle<SceneObject> hc(child), hg(grand);
    Handle<Transform> ht(grand->transform());
    // Taken before the destruction, so the drop of 8 below can be checked whatever else is alive.
    const size_t before = runtime->liveObjectCount();
    journal.Clear();
    Object::Destroy(root);
    // Destroy only queues the object, so the handle holds until Step has finished the frame.
    EXPECT_TRUE(hc);
    Step();
    EXPECT_FALSE(hc);
    EXPECT_FALSE(hg);
    EXPECT_FALSE(ht);
    // Disable callbacks for the whole tree come before any destroy callback.
    const Entries tail(journal.entries().end() - 4, journal.entries().end());
    EXPECT_EQ(tail,
              (Entries{"root.OnDisable", "grand.OnDisable", "root.OnDestroy", "grand.OnDestroy"}));
    EXPECT_EQ(runtime->liveObjectCount(), before - 8);  // 3 objects, 3 transforms, 2 recorders
    EXPECT_TRUE(runtime->rootObjects().empty());
}

TEST_F(BehaviourTest, DestroyOfInactiveNeverCreatedComponentRunsNoCallbacks) {
    SceneObject* so = SceneObject::Create("a");
    so->SetActive(false);
    so->AddComponent<Recorder>();
    Object::Destroy(so);
    Step();
    // OnDestroy pairs with OnCreate: a component that was never created has nothing to take down.
    EXPECT_TRUE(journal.entries().empty());
}

TEST_F(BehaviourTest, ExceptionInCallbackIsLoggedAndFrameGoesOn) {
    struct Thrower : Recorder {
        void OnFrame() override { throw std::runtime_error("boom"); }
        // Throws an int, which does not derive from std::exception, so the log can only call it an
        // unknown exception.
        void OnStart() override { throw 7; }
    };
    SceneObject::Create("bad")->AddComponent<Thrower>();
    SceneObject::Create("good")->AddComponent<Recorder>();
    journal.Clear();
    Step();
    Step();
    // A throw ends only that one callback. The same behaviour still gets its late call, and the
    // others go on as usual.
    EXPECT_EQ(journal.With("OnLateFrame"), (Entries{"bad.OnLateFrame", "good.OnLateFrame",
                                                    "bad.OnLateFrame", "good.OnLateFrame"}));
    EXPECT_EQ(journal.With("OnFrame"), (Entries{"good.OnFrame", "good.OnFrame"}));
    auto ex = Logs(LogType::Exception);
    // One from OnStart, which is not tried again, and one from OnFrame in each of the two frames.
    ASSERT_EQ(ex.size(), 3u);
    EXPECT_EQ(ex[0].condition, "Exception: unknown exception");
    EXPECT_NE(ex[0].stack.find("OnStart"), std::string::npos);
    EXPECT_EQ(ex[1].condition, "Exception: std::runtime_error: boom");
    EXPECT_NE(ex[1].stack.find("OnFrame (bad)"), std::string::npos);
}

TEST_F(BehaviourTest, NoticesReachActiveEnabledBehavioursOnly) {
    SceneObject::Create("on")->AddComponent<Recorder>();
    SceneObject* off = SceneObject::Create("off");
    off->AddComponent<Recorder>();
    // Switched off before the journal is cleared, so its OnDisable does not appear among the
    // entries checked below.
    off->SetActive(false);
    journal.Clear();
    runtime->Pause(true);
    runtime->Focus(false);
    runtime->Quit();
    runtime->Quit();  // delivered once
    EXPECT_EQ(journal.entries(), (Entries{"on.OnPause(1)", "on.OnFocus(0)", "on.OnQuit"}));
    EXPECT_TRUE(Application::isQuitting());
}

TEST_F(BehaviourTest, AddComponentDuringFrameStartsNextFrame) {
    struct Spawned : Recorder {
        // The name is set in the constructor because OnCreate and OnEnable run inside
        // AddComponent, before the caller gets the pointer.
        Spawned() { tagName = "spawned"; }
    };
    struct Spawner : Recorder {
        void OnFrame() override {
            Recorder::OnFrame();
            if (!spawned) {
                spawned = true;
                sceneObject()->AddComponent<Spawned>();
            }
        }
        bool spawned = false;
    };
    SceneObject::Create("s")->AddComponent<Spawner>();
    journal.Clear();
    Step();
    // The newcomer is created within the frame but gets no late call in it, as it has not started
    // yet.
    EXPECT_EQ(journal.entries(), (Entries{"s.OnStart", "s.OnFrame", "spawned.OnCreate",
                                          "spawned.OnEnable", "s.OnLateFrame"}));
    journal.Clear();
    Step();
    EXPECT_EQ(journal.With("OnStart"), (Entries{"spawned.OnStart"}));
}

// A recorder whose callbacks run a test-given action after noting themselves.
struct Hooked : Recorder {
    // Tests may leave any of these empty, so each callback checks before calling.
    std::function<void(Hooked*)> onEnable, onDisable, onDestroy;
    void OnEnable() override {
        Recorder::OnEnable();
        if (onEnable) {
            onEnable(this);
        }
    }
    void OnDisable() override {
        Recorder::OnDisable();
        if (onDisable) {
            onDisable(this);
        }
    }
    void OnDestroy() override {
        Recorder::OnDestroy();
        if (onDestroy) {
            onDestroy(this);
        }
    }
};

TEST_F(BehaviourTest, DestroyFromInsideDestroyCallbacksRunsEachCallbackOnce) {
    struct Case {
        const char* name;
        // A pointer to one of the three members above, so a single loop can attach the action to a
        // different callback in each case.
        std::function<void(Hooked*)> Hooked::*hook;
        std::function<void(Hooked*)> action;
        bool destroyObject;  // else the component alone
        bool objectGone;
    };
    const std::vector<Case> cases = {
        {"destroy-owner-from-OnDestroy", &Hooked::onDestroy,
         [](Hooked* h) { Object::DestroyImmediate(h->sceneObject()); }, false, true},
        {"destroy-self-from-OnDisable", &Hooked::onDisable,
         [](Hooked* h) { Object::DestroyImmediate(h); }, true, true},
        {"destroy-self-from-OnDestroy", &Hooked::onDestroy,
         [](Hooked* h) { Object::DestroyImmediate(h); }, false, false},
        {"destroy-owner-from-OnDisable", &Hooked::onDisable,
         [](Hooked* h) { Object::DestroyImmediate(h->sceneObject()); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        journal.Clear();
        SceneObject* so = SceneObject::Create("a");
        auto* h = so->AddComponent<Hooked>();
        h->*c.hook = c.action;
        Handle<SceneObject> hs(so);
        // Runs one frame first, so the destruction meets a behaviour that is created, enabled and
        // started.
        Step();
        journal.Clear();
        if (c.destroyObject) {
            Object::Destroy(so);
        } else {
            Object::Destroy(h);
        }
        Step();
        EXPECT_EQ(journal.With("OnDisable"), (Entries{"a.OnDisable"}));
        EXPECT_EQ(journal.With("OnDestroy"), (Entries{"a.OnDestroy"}));
        // Only the case that destroys itself again from OnDestroy leaves the owner alive; the
        // others destroy the owner directly or from the callback.
        EXPECT_EQ(static_cast<bool>(hs), !c.objectGone);
        Step();
    }
}

TEST_F(BehaviourTest, DyingObjectRefusesComponentsAndChildrenAddedByItsCallbacks) {
    SceneObject* root = SceneObject::Create("root");
    SceneObject* kid = SceneObject::Create("kid", root);
    auto* h = kid->AddComponent<Hooked>();
    // Children go after their parent's components, so these come late in the destruction.
    Handle<Component> added;
    Handle<SceneObject> late;
    // By the time this runs, the parent is already being destroyed. A component or child attached
    // to it now could miss the teardown and leak.
    h->onDestroy = [&](Hooked* self) {
        SceneObject* parent = self->sceneObject()->parent();
        added = parent->AddComponent<Recorder>();
        late = SceneObject::Create("late", parent);
    };
    Step();
    const size_t before = runtime->liveObjectCount();
    Object::Destroy(root);
    Step();
    EXPECT_FALSE(added);
    // The late object may exist, but never under the destroyed one.
    if (late) {
        EXPECT_EQ(late->parent(), nullptr);
        // Removes the survivor by hand, so that the final count covers only what the destruction
        // should have taken.
        Object::Destroy(late.Get());
    }
    Step();
    Step();
    // Also fails if the refused component or the late object stayed alive out of reach.
    EXPECT_EQ(runtime->liveObjectCount(), before - 5);  // 2 objects, 2 transforms, 1 hooked
}

TEST_F(BehaviourTest, ReactivationFromDisableCallbackLeavesTreeConsistent) {
    SceneObject* so = SceneObject::Create("a");
    auto* first = so->AddComponent<Hooked>();
    first->tagName = "first";
    so->AddComponent<Recorder>()->tagName = "second";
    SceneObject* child = SceneObject::Create("child", so);
    child->AddComponent<Recorder>();
    bool once = true;
    first->onDisable = [&](Hooked* self) {
        // The guard limits this to one reactivation; otherwise the second SetActive(false) below
        // would be undone as well.
        if (once) {
            once = false;
            self->sceneObject()->SetActive(true);
        }
    };
    Step();
    journal.Clear();
    // The callback turns the object on again while this call is still turning it off. The inner
    // request is the later one, so it wins.
    so->SetActive(false);
    // Every behaviour that reads as active and enabled has had an enable without a disable.
    EXPECT_TRUE(so->activeInHierarchy());
    EXPECT_TRUE(child->activeInHierarchy());
    journal.Clear();
    Step();
    // One entry each shows that nobody was left out or registered twice by the nested change.
    EXPECT_EQ(journal.With("OnFrame"),
              (Entries{"first.OnFrame", "second.OnFrame", "child.OnFrame"}));
    journal.Clear();
    so->SetActive(false);
    // One disable for each behaviour proves that all three were really enabled after the nested
    // change, the child included.
    EXPECT_EQ(journal.With("OnDisable"),
              (Entries{"first.OnDisable", "second.OnDisable", "child.OnDisable"}));
}

}  // namespace
}  // namespace engine::test
