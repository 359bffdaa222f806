#pragma once

#include <string>

#include "core/app/AppServices.h"
#include "engine/object/Handle.h"
#include "script/DontDestroyOnLoad.h"

namespace qov {

class FPSCounter;

// The application object of the first scene: start-up, soft restart and the per-frame
// duties that must work before and beside the scripts.
class QOVApp : public DontDestroyOnLoad {
public:
    static bool IsNewPackage;
    static bool NeedRestart;
    static bool NeedCloseAndRestart;
    static bool ShowFps;
    static bool UseSafeSubstring;
    static bool NeedRefreshSolution;
    static bool NeedRefreshPos;
    static bool ScreenSizeChanged;
    static bool ScreenSizeError;

    static const std::string BatName;
    static const std::string BatCmd;

    static int FrameRate();
    static void SetFrameRate(int value);
    // 0 not reachable, 1 carrier data network, 2 local area network.
    static int Network();

    // The frame-rate display; its object starts inactive.
    engine::Handle<qov::FPSCounter> FPSCounter;

    void StartApp();
    void Run();
    void Reset();
    void RestartApp();
    void ShowLoading();
    void StartLua();
    void ToggleFPS();

    static bool IsPcHorizontal();
    static bool IsDesktopOrAndroidOnPC();
    void SetPcHorizontalPlayerPref();
    void SetResolutionHorizontal();
    void SetResolution();
    void RefreshWindowPos() {}

    float touchOriginX() const { return _touchOriginX; }
    float touchOriginY() const { return _touchOriginY; }

    // The service table QOVApp calls; tests replace entries with recorders.
    static AppServices& Services();
    static void ResetServices();
    // All static flags back to their process-start values.
    static void ResetFlags();

protected:
    void OnStart() override;
    void OnFrame() override;
    void OnPause(bool paused) override;
    void OnQuit() override;

private:
    void Funnel(const std::string& desc, int stageId, bool simple);
    void BootContinuation();
    void AfterKoInform();

    float _touchOriginX = -1.0f;
    float _touchOriginY = -1.0f;
};

}  // namespace qov
