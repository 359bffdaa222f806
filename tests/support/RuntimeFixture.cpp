/*
 * Gives a test its own engine runtime over temporary folders and keeps the engine's log lines in
 * memory for it to inspect. SetUp attaches the listener first, so lines logged while the runtime
 * is built are kept too. The folders are set after the runtime, because building it puts the
 * globals back to their defaults. Lines arrive through the listener and are read back through
 * Logs(), both under logMutex_.
 */
#include "tests/support/RuntimeFixture.h"

#include "engine/app/Application.h"
#include "engine/app/Prefs.h"
#include "engine/runtime/ResetRegistry.h"

namespace qov::test {

void RuntimeFixture::SetUp() {
    engine::Logger::SetConsoleEcho(false);
    listener_ = engine::Logger::AddLogListener(
        [this](const std::string& condition, const std::string&, engine::LogType) {
            std::lock_guard<std::mutex> lock(logMutex_);
            logs_.push_back(condition);
        });
    // Every registered global starts from its defaults.
    runtime_ = std::make_unique<engine::Runtime>();
    engine::Application::SetPersistentDataPath(data_.path());
    engine::Application::SetPackagePath(package_.path());
    engine::Application::SetDataPath(package_.path());
    engine::Application::SetCachePath(data_.At("cache"));
    engine::Application::SetVersion("1.0.0");
    engine::Application::SetIdentifier("com.qov.test");
    engine::Prefs::Load();
}

void RuntimeFixture::TearDown() {
    runtime_.reset();
    // Nothing a test set reaches the next one, runtime or not.
    engine::ResetRegistry::RunAll();
    // The listener captures this fixture, so it must be gone before the fixture is. Removing it
    // this late keeps what the shutdown and the resets log.
    engine::Logger::RemoveLogListener(listener_);
    engine::Logger::SetConsoleEcho(true);
}

void RuntimeFixture::Step(int frames, float dt) {
    for (int i = 0; i < frames; ++i) {
        runtime_->Step(dt);
    }
}

std::vector<std::string> RuntimeFixture::Logs() const {
    std::lock_guard<std::mutex> lock(logMutex_);
    return logs_;
}

std::vector<std::string> RuntimeFixture::LogsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& line : Logs()) {
        // rfind from position 0 can match only at the start, so a line holding the prefix further
        // on is left out.
        if (line.rfind(prefix, 0) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

std::vector<std::string> RuntimeFixture::LogsContaining(const std::string& part) const {
    std::vector<std::string> found;
    for (const auto& line : Logs()) {
        if (line.find(part) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

void RuntimeFixture::ClearLogs() {
    std::lock_guard<std::mutex> lock(logMutex_);
    logs_.clear();
}

}  // namespace qov::test
