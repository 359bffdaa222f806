#pragma once

#include <string>

#include "engine/object/Behaviour.h"

namespace qov {

// Starts the platform's crash-report service once per process and tags it with the device
// id. Progress markers "QOVCrashService 000" to "QOVCrashService 555" trace how far it got.
class QOVCrashService : public engine::Behaviour {
public:
    static constexpr const char* kTag = "QOVCrashService";

    // Set by the first start; later starts do nothing.
    static bool StartRequested();
    // Forgets the start request (tests start each case afresh).
    static void Reset();

protected:
    void OnStart() override;

private:
    static void OnDependencyStatus(const std::string& status);
    static void Marker(const char* number);

    static bool startRequested_;
};

}  // namespace qov
