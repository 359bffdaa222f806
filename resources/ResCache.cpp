#include "resources/ResCache.h"

#include "engine/runtime/ResetRegistry.h"

namespace qov {

namespace {
// A new runtime starts with the gate open.
[[maybe_unused]] const bool kResetRegistered = engine::ResetRegistry::Add(&ResCache::Reset);
}  // namespace

bool ResCache::IsDownloadEnabled() {
    return !DownloadSwitchTest || DownloadEnabled;
}

void ResCache::Reset() {
    DownloadEnabled = true;
    DownloadSwitchTest = false;
}

}  // namespace qov
