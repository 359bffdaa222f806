/*
 * Answers dependency checks and collects keys, a user id, log lines and exception messages in
 * memory. It has two independent parts: the process-wide check status and counter, and the records
 * of an instance, guarded by that instance's own mutex_. Readers return copies taken under the
 * lock, so a caller can keep the result while other threads go on writing. Reset is registered
 * during static initialisation and clears both parts.
 */
#include "engine/native/CrashReportService.h"

#include <atomic>
#include <utility>

#include "engine/app/Logger.h"
#include "engine/runtime/ResetRegistry.h"
#include "engine/runtime/Runtime.h"

namespace engine {

namespace {
// A new runtime starts from the defaults.
[[maybe_unused]] const bool kResetRegistered = ResetRegistry::Add(&CrashReportService::Reset);

std::mutex statusMutex;
std::string dependencyStatus = CrashReportService::kAvailable;
std::atomic<int> dependencyChecks{0};

}  // namespace

bool CrashReportService::CheckAndFixDependenciesAsync(DependencyCallback callback) {
    if (!callback) {
        Logger::LogError("CrashReportService: dependency check without a callback");
        return false;
    }
    Runtime* runtime = Runtime::Current();
    if (runtime == nullptr) {
        Logger::LogError("CrashReportService: no runtime to answer the dependency check");
        return false;
    }
    // Counted only after both refusals above, so the count holds just the checks that reach the
    // queue. The lambda reads the status when it runs, not here: a SetDependencyStatus call made
    // in between decides the answer. DependencyStatus returns a copy, so statusMutex is free again
    // by the time the callback runs.
    ++dependencyChecks;
    // The answer comes on a later main-thread queue run, as a real check would.
    runtime->Post([callback = std::move(callback)] { callback(DependencyStatus()); });
    return true;
}

void CrashReportService::SetDependencyStatus(std::string status) {
    std::lock_guard<std::mutex> lock(statusMutex);
    dependencyStatus = std::move(status);
}

std::string CrashReportService::DependencyStatus() {
    std::lock_guard<std::mutex> lock(statusMutex);
    return dependencyStatus;
}

int CrashReportService::DependencyCheckCount() {
    return dependencyChecks;
}

CrashReportService& CrashReportService::Default() {
    static CrashReportService instance;
    return instance;
}

void CrashReportService::SetCustomKey(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    customKeys_[key] = value;
}

std::string CrashReportService::GetCustomKey(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = customKeys_.find(key);
    // An unset key and a key set to an empty value read the same here; CustomKeys tells them
    // apart.
    return it == customKeys_.end() ? std::string() : it->second;
}

std::map<std::string, std::string> CrashReportService::CustomKeys() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return customKeys_;
}

void CrashReportService::SetUserId(const std::string& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    userId_ = id;
}

std::string CrashReportService::UserId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return userId_;
}

void CrashReportService::Log(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    logLines_.push_back(line);
}

std::vector<std::string> CrashReportService::LogLines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return logLines_;
}

void CrashReportService::LogException(const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    exceptions_.push_back(message);
}

std::vector<std::string> CrashReportService::Exceptions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return exceptions_;
}

void CrashReportService::Reset() {
    // This call takes and releases statusMutex before service.mutex_ is locked below, so the two
    // are not held together.
    SetDependencyStatus(kAvailable);
    dependencyChecks = 0;
    CrashReportService& service = Default();
    std::lock_guard<std::mutex> lock(service.mutex_);
    service.customKeys_.clear();
    service.userId_.clear();
    service.logLines_.clear();
    service.exceptions_.clear();
}

}  // namespace engine
