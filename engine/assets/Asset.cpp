/*
 * Lists each asset in Assets from construction on; Unregister runs in DestroyNow and again in the
 * destructor, so it must accept repeats.
 */
#include "engine/assets/Asset.h"

#include "engine/assets/Assets.h"
#include "engine/assets/Bundle.h"

namespace engine {

Asset::Asset() {
    Assets::Register(this);
}

Asset::~Asset() {
    Assets::Unregister(this);
}

Bundle* Asset::bundle() const {
    return bundle_.Get();
}

void Asset::DestroyNow() {
    Assets::Unregister(this);
    Object::DestroyNow();
}

}  // namespace engine
