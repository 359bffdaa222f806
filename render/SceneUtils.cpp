#include "render/SceneUtils.h"

namespace qov {

void SceneUtils::Reset() {}

}  // namespace qov
