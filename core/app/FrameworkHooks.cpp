/*
 * Connects lower layers to higher ones by filling in function hooks, so that the UI toolkit, the
 * resource module and the SDK bridge can call up without depending on the code above them.
 * InstallFrameworkHooks is the entry point and runs the UI and resource parts on its way. Most
 * hooks look up their target when they are called, so installing them does not need the managers
 * to exist yet. Running it again assigns the same hooks over the old ones.
 */
#include "core/app/FrameworkHooks.h"

#include "audio/AudioManager.h"
#include "core/app/CoreBindings.h"
#include "core/app/QOVCore.h"
#include "core/base/BaseHooks.h"
#include "core/diag/QOVReporter.h"
#include "core/util/QOVUtils.h"
#include "engine/app/Application.h"
#include "engine/ui/UICamera.h"
#include "engine/ui/UIHooks.h"
#include "engine/ui/UILabel.h"
#include "engine/ui/UIText.h"
#include "engine/ui/UITextHooks.h"
#include "platform/InputKeyboard.h"
#include "platform/PlatformBindings.h"
#include "platform/QOVSDK.h"
#include "resources/AssetBundleLoader.h"
#include "resources/ReleaseOnDestroy.h"
#include "resources/ResCache.h"
#include "resources/ResModule.h"
#include "resources/ResourcesBindings.h"
#include "resources/ResourcesTypes.h"
#include "resources/ShaderCache.h"
#include "script/LuaManager.h"
#include "script/ScriptBindings.h"
#include "ui/ArabicFixer.h"
#include "ui/Bidi.h"
#include "ui/UIBindings.h"
#include "ui/UITextLayout.h"

namespace qov {

namespace {

// The UI toolkit's extension points: shaders from the shader bundles, right-to-left
// mirroring and text, the line-start rule of East Asian punctuation, and the scripts'
// screen-resize notice.
void InstallUIHooks() {
    engine::UIHooks::findShader = [](std::string_view name) {
        return ShaderCache::LoadShader(name);
    };
    // Reads the flag on each call, so a change of language takes effect without installing the
    // hooks again.
    engine::UIHooks::rightToLeft = [] { return QOVCore::IsArabic; };
    engine::UIHooks::screenResized = [](int deltaW, int deltaH) {
        // A resize can arrive before the script host exists or after it is gone; the notice is
        // then dropped.
        if (LuaManager* lua = LuaManager::Instance()) {
            lua->OnScreenResize(deltaW, deltaH);
        }
    };
    engine::UIText::lineStartCheck = &UITextLayout::CJKSymbolCheck;
    // Rewrites the label's text in place and returns the base direction level found on the way.
    // The settings are built afresh for each call because they mix the global language flag with
    // the label's own options.
    engine::UITextHooks::labelText = [](const engine::UILabel& label, std::u16string& text) {
        Bidi::LabelTextSettings settings;
        settings.rightToLeft = QOVCore::IsArabic;
        settings.isCustomLabel = label.isCustomLabel;
        settings.autoFixArabic = label.AutoFixArabic;
        settings.arabicType = static_cast<ArabicType>(label.arabicType);
        settings.encoding = label.supportEncoding();
        Bidi::LabelText processed = Bidi::ProcessLabelText(text, settings);
        text = std::move(processed.text);
        return processed.baseLevel;
    };
    engine::UITextHooks::wrapRightToLeft =
        [](const engine::UILabel&, const engine::UITextSettings& s, std::u16string_view text,
           std::u16string& out, bool useEllipsis) {
            UITextLayout::Settings settings;
            settings.regionWidth = s.regionWidth;
            settings.regionHeight = s.regionHeight;
            settings.finalLineHeight = s.finalLineHeight();
            settings.maxLines = s.maxLines;
            settings.finalSpacingX = s.spacingX;
            settings.encoding = s.encoding;
            // Captures the text settings by value, so the measuring function does not depend on
            // the caller's reference staying valid.
            settings.glyphWidth = [s](char16_t ch, char16_t prev) {
                return engine::UIText::GlyphWidth(s, ch, prev);
            };
            return UITextLayout::WrapTextR(settings, text, out, useEllipsis);
        };
    // Inputs type through the platform's keyboard as its native side reports it.
    engine::UIHooks::keyboardSource = &InputKeyboard::Open;
    engine::UITextHooks::inputText = [](std::u16string_view text, bool isSupportArabic,
                                        bool hideInput, std::vector<int>* sourceOfUnit) {
        return ArabicFixer::FixInputText(text, isSupportArabic, hideInput, sourceOfUnit);
    };
    // Widgets give their loader references back when destroyed; direct content changes
    // supersede pending loads.
    ResCache::InstallToolkitHooks();
}

// The soft restart's steps of other subsystems, and the scripts' heap as the resource
// module's managed heap.
void InstallResourceHooks() {
    // Steps are registered under a name, so the resource module can run them during its reset
    // without including these subsystems.
    ResModule::SetResetStep("AudioManager.Reset", [] { AudioManager::Reset(); });
    ResModule::SetResetStep("ReleaseOnDestroy.ClearAll", &ReleaseOnDestroy::ClearAll);
    // Looks up the manager and its state each time, because a soft restart can replace the state.
    // With either one absent the heap counts as 0 bytes, and the collect hook below does nothing.
    ResModule::ManagedHeapSize = []() -> int64_t {
        LuaManager* manager = LuaManager::Instance();
        engine::LuaState* state = manager ? manager->GetLuaState() : nullptr;
        return state ? state->MemoryBytes() : 0;
    };
    ResModule::CollectManagedHeap = [] {
        LuaManager* manager = LuaManager::Instance();
        if (engine::LuaState* state = manager ? manager->GetLuaState() : nullptr) {
            state->FullGC();
        }
    };
}

}  // namespace

void UseMouseInputOnPC() {
    engine::UICamera::SetCurrentScheme(engine::UIControlScheme::Mouse);
    // Before a UI camera exists there is no event handler; the control scheme is set all the same.
    if (engine::UICamera* cam = engine::UICamera::eventHandler()) {
        cam->useTouch = false;
    }
}

void InstallFrameworkHooks() {
    // Comes first so that the resource types are registered before any hook or binding could refer
    // to them.
    ResourcesTypes::Register();
    InstallUIHooks();
    BaseHooks::GameLang = &QOVUtils::GetGameLang;
    BaseHooks::ReportError = [](const std::string& msg, const std::string& stackTrace) {
        QOVReporter::ERROR(msg, stackTrace);
    };
    BaseHooks::IsReportingError = &QOVReporter::IsReportingError;
    AssetBundleLoader::CheckOutVersionInfo = &QOVCore::CheckOutVersionInfo;
    InstallResourceHooks();
    QOVSDK::LogFunnelStage = [](const std::string& desc, int stageId) {
        // The version is read when the stage is logged, and the last argument is fixed to true for
        // stages that come from the SDK bridge.
        QOVUtils::LogGameLoginEvent(desc, stageId, engine::Application::version(), true);
    };
    QOVSDK::EscapeDataString = [](const std::string& text) {
        return QOVUtils::EscapeDataString(std::string_view(text));
    };
    QOVSDK::IsGooglePlayGamesOnPC = &QOVUtils::IsGooglePlayGamesOnPC;
    QOVSDK::UseMouseInputOnPC = &UseMouseInputOnPC;
    // The script host receives these as plain functions taking a state, which keeps it free of
    // includes from the layers it exposes.
    LuaManager::SetBindings({&CoreBindings::Register, &ScriptBindings::Register,
                             &ResourcesBindings::Register, &PlatformBindings::Register,
                             &UIBindings::Register});
}

}  // namespace qov
