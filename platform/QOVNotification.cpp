#include "platform/QOVNotification.h"

namespace qov {

void QOVNotification::OnCreate() {
    Publish();
}

void QOVNotification::OnDestroy() {
    Withdraw();
}

void QOVNotification::Run() {}

void QOVNotification::Reset() {}

}  // namespace qov
