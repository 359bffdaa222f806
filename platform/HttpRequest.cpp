#include "platform/HttpRequest.h"

namespace qov {

void HttpRequest::Reset() {}

}  // namespace qov
