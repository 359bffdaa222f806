/*
 * Registers stored component types by calling StaticType for its side effect, discarding the
 * result.
 */
#include "resources/ResourcesTypes.h"

#include "resources/MulSpriteAtlas.h"
#include "resources/ShaderMap.h"

namespace qov {

void ResourcesTypes::Register() {
    (void)MulSpriteAtlas::StaticType();
    (void)ShaderMap::StaticType();
}

}  // namespace qov
