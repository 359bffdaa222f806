/*
 * Gives engine tests a fresh runtime for each test and records what happens in it. The fixture
 * points a global pointer at its own journal, hooks the engine log and then builds the runtime;
 * recorder behaviours on scene objects write their callbacks through that pointer. A test steps
 * the runtime, then reads the journal and the captured log lines. Teardown undoes this in reverse
 * order, so callbacks and log lines produced while the runtime is destroyed still have somewhere
 * to go.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/Logger.h"
#include "engine/object/Behaviour.h"
#include "engine/object/SceneObject.h"
#include "engine/runtime/Runtime.h"

namespace engine::test {

// Shared journal of callbacks, "<name>.<callback>".
class Journal {
public:
    void Add(std::string entry) { entries_.push_back(std::move(entry)); }
    const std::vector<std::string>& entries() const { return entries_; }
    void Clear() { entries_.clear(); }
    // Entries that end with `suffix`, in order.
    std::vector<std::string> With(const std::string& suffix) const {
        std::vector<std::string> out;
        for (const auto& e : entries_) {
            // The size test comes first because the subtraction below would wrap for an entry
            // shorter than the suffix. For "Box.OnStart" and ".OnStart" the compare begins at 11 -
            // 8 = 3.
            if (e.size() >= suffix.size() &&
                e.compare(e.size() - suffix.size(), suffix.size(), suffix) == 0) {
                out.push_back(e);
            }
        }
        return out;
    }

private:
    std::vector<std::string> entries_;
};

inline Journal* g_journal = nullptr;

// Records every callback under `tagName` (or its object's name).
class Recorder : public Behaviour {
public:
    std::string tagName;
    void Note(const char* what) {
        // Without a fixture's journal nothing is recorded. The name is looked up on each call, so
        // renaming an untagged object changes its later entries.
        if (g_journal) {
            g_journal->Add((tagName.empty() ? sceneObject()->name() : tagName) + "." + what);
        }
    }
    void OnCreate() override { Note("OnCreate"); }
    void OnEnable() override { Note("OnEnable"); }
    void OnStart() override { Note("OnStart"); }
    void OnFrame() override { Note("OnFrame"); }
    void OnLateFrame() override { Note("OnLateFrame"); }
    void OnPhysicsStep() override { Note("OnPhysicsStep"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void OnPause(bool p) override { Note(p ? "OnPause(1)" : "OnPause(0)"); }
    void OnFocus(bool f) override { Note(f ? "OnFocus(1)" : "OnFocus(0)"); }
    void OnQuit() override { Note("OnQuit"); }
};

// A fresh runtime, a journal and captured engine log lines.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        Logger::SetConsoleEcho(false);
        g_journal = &journal;
        // The callback captures this, so it has to be removed before the fixture goes away.
        listener_ =
            Logger::AddLogListener([this](const std::string& c, const std::string& s, LogType t) {
                std::lock_guard<std::mutex> lock(logMutex_);
                logs_.push_back({c, s, t});
            });
        runtime = std::make_unique<Runtime>();
    }
    void TearDown() override {
        runtime.reset();
        Logger::RemoveLogListener(listener_);
        g_journal = nullptr;
        Logger::SetConsoleEcho(true);
    }

    struct Line {
        std::string condition;
        std::string stack;
        LogType type;
    };
    std::vector<Line> Logs(LogType type) {
        // The matches are copied under the lock, so a line logged meanwhile cannot disturb the
        // caller's result.
        std::lock_guard<std::mutex> lock(logMutex_);
        std::vector<Line> out;
        for (const auto& l : logs_) {
            if (l.type == type) {
                out.push_back(l);
            }
        }
        return out;
    }

    void Step(int frames = 1, float dt = 0.02f) {
        for (int i = 0; i < frames; ++i) {
            runtime->Step(dt);
        }
    }

    Journal journal;
    std::unique_ptr<Runtime> runtime;

private:
    int listener_ = -1;
    std::mutex logMutex_;
    std::vector<Line> logs_;
};

}  // namespace engine::test
