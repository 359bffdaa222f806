/*
 * Runs the splash and notice continuations synchronously, before returning, and skips an empty
 * std::function, which would throw if called.
 */
#include "ui/UIManager.h"

namespace qov {

void UIManager::ShowSplash(const Continuation& continuation) {
    if (continuation) {
        continuation();
    }
}

void UIManager::ShowKoInform(const Continuation& continuation) {
    if (continuation) {
        continuation();
    }
}

void UIManager::ShowLoading() {}

void UIManager::CloseAll() {}

}  // namespace qov
