/*
 * Creates the shared instance on first request and withdraws it when its object is destroyed.
 */
#include "ui/FontsManager.h"

#include "engine/object/SceneObject.h"

namespace qov {

FontsManager* FontsManager::Instance() {
    return InstanceOrCreate("FontsManager");
}

void FontsManager::Reset() {}

void FontsManager::SetupFontNames(const std::string&) {}

void FontsManager::OnDestroy() {
    Withdraw();
}

}  // namespace qov
