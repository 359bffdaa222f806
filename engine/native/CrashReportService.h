#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace engine {

// Stand-in for the platform's crash-report service: it records locally, in memory, what a
// real service would send, so tests can read it back.
class CrashReportService {
public:
    static constexpr const char* kAvailable = "available";

    using DependencyCallback = std::function<void(const std::string& status)>;

    // Checks (and where it can, fixes) the service's dependencies. The answer arrives later
    // on the main thread through the runtime's queue. False, with one error line, when there
    // is no runtime to answer through or the callback is empty.
    static bool CheckAndFixDependenciesAsync(DependencyCallback callback);
    // The status the next check answers; "available" at process start.
    static void SetDependencyStatus(std::string status);
    static std::string DependencyStatus();
    static int DependencyCheckCount();

    static CrashReportService& Default();

    void SetCustomKey(const std::string& key, const std::string& value);
    // "" when the key was never set.
    std::string GetCustomKey(const std::string& key) const;
    std::map<std::string, std::string> CustomKeys() const;

    void SetUserId(const std::string& id);
    std::string UserId() const;

    void Log(const std::string& line);
    std::vector<std::string> LogLines() const;

    void LogException(const std::string& message);
    std::vector<std::string> Exceptions() const;

    // Back to a fresh service: "available", no records, no check made.
    static void Reset();

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> customKeys_;
    std::string userId_;
    std::vector<std::string> logLines_;
    std::vector<std::string> exceptions_;
};

}  // namespace engine
