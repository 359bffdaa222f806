#include "core/util/QOVCrashService.h"

#include "core/base/QOVLog.h"
#include "core/util/QOVUtils.h"
#include "engine/app/Logger.h"
#include "engine/native/CrashReportService.h"
#include "engine/runtime/ResetRegistry.h"
#include "platform/QOVSDK.h"

namespace qov {

namespace {
// A new runtime starts from the defaults.
[[maybe_unused]] const bool kResetRegistered = engine::ResetRegistry::Add(&QOVCrashService::Reset);
}  // namespace

bool QOVCrashService::startRequested_ = false;

bool QOVCrashService::StartRequested() {
    return startRequested_;
}

void QOVCrashService::Reset() {
    startRequested_ = false;
}

void QOVCrashService::Marker(const char* number) {
    engine::Logger::Log(std::string(kTag) + " " + number);
}

void QOVCrashService::OnStart() {
    Marker("000");
    if (startRequested_) {
        return;
    }
    startRequested_ = true;
    Marker("111");
    // The answer may come after this component is gone: the continuation is static.
    engine::CrashReportService::CheckAndFixDependenciesAsync(&QOVCrashService::OnDependencyStatus);
}

void QOVCrashService::OnDependencyStatus(const std::string& status) {
    Marker("222");
    if (status != engine::CrashReportService::kAvailable) {
        QOVLog::Error(kTag, "Could not resolve all crash report dependencies: {0}", status);
        return;
    }
    Marker("333");
    engine::CrashReportService::Default();
    Marker("444");
    QOVUtils::CrashReportInited = true;
    QOVSDK* sdk = QOVSDK::Instance();
    QOVUtils::SetCrashReportCustomKey("device_id", sdk != nullptr ? sdk->GetDeviceID() : "");
    Marker("555");
}

}  // namespace qov
