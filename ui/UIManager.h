#pragma once

#include <functional>

namespace qov {

// Registry of the boot windows. Until the windows exist, the splash and the Korean
// notice call their continuations at once so start-up reaches the scripts.
class UIManager {
public:
    using Continuation = std::function<void()>;

    static void ShowSplash(const Continuation& continuation);
    static void ShowKoInform(const Continuation& continuation);
    static void ShowLoading();
    static void CloseAll();
};

}  // namespace qov
