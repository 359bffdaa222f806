#include "core/app/FrameworkHooks.h"

#include "core/app/CoreBindings.h"
#include "core/app/QOVCore.h"
#include "core/base/BaseHooks.h"
#include "core/diag/QOVReporter.h"
#include "core/util/QOVUtils.h"
#include "engine/app/Application.h"
#include "platform/PlatformBindings.h"
#include "platform/QOVSDK.h"
#include "resources/AssetBundleLoader.h"
#include "resources/ResourcesBindings.h"
#include "script/LuaManager.h"
#include "script/ScriptBindings.h"
#include "ui/UIBindings.h"

namespace qov {

void InstallFrameworkHooks() {
    BaseHooks::GameLang = &QOVUtils::GetGameLang;
    BaseHooks::ReportError = [](const std::string& msg, const std::string& stackTrace) {
        QOVReporter::ERROR(msg, stackTrace);
    };
    BaseHooks::IsReportingError = &QOVReporter::IsReportingError;
    AssetBundleLoader::CheckOutVersionInfo = &QOVCore::CheckOutVersionInfo;
    QOVSDK::LogFunnelStage = [](const std::string& desc, int stageId) {
        QOVUtils::LogGameLoginEvent(desc, stageId, engine::Application::version(), true);
    };
    QOVSDK::EscapeDataString = [](const std::string& text) {
        return QOVUtils::EscapeDataString(std::string_view(text));
    };
    QOVSDK::IsGooglePlayGamesOnPC = &QOVUtils::IsGooglePlayGamesOnPC;
    LuaManager::SetBindings({&CoreBindings::Register, &ScriptBindings::Register,
                             &ResourcesBindings::Register, &PlatformBindings::Register,
                             &UIBindings::Register});
}

}  // namespace qov
