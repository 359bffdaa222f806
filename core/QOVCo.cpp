#include "core/QOVCo.h"

namespace qov {

void QOVCo::Reset() {}

}  // namespace qov
