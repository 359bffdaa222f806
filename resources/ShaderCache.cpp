#include "resources/ShaderCache.h"

namespace qov {

void ShaderCache::Initialize() {}

void ShaderCache::Clear() {}

}  // namespace qov
