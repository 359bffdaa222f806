#pragma once

namespace qov {

// The asset-attachment cache. So far it holds the download gate that the background bundle
// load consults before it downloads; the script facade sets its switches.
class ResCache {
public:
    static inline bool DownloadEnabled = true;
    static inline bool DownloadSwitchTest = false;

    static void SetDownloadEnabled(bool enabled) { DownloadEnabled = enabled; }
    static void SetDownloadSwitchTest(bool test) { DownloadSwitchTest = test; }
    // True unless the test switch is on and downloads are off.
    static bool IsDownloadEnabled();
    // Process-start state.
    static void Reset();
};

}  // namespace qov
