#include "platform/QOVNotification.h"

namespace qov {

engine::Handle<QOVNotification> QOVNotification::instance_;

QOVNotification* QOVNotification::Instance() {
    return instance_.Get();
}

void QOVNotification::OnCreate() {
    instance_ = engine::Handle<QOVNotification>(this);
}

void QOVNotification::OnDestroy() {
    if (instance_.Get() == this) {
        instance_ = {};
    }
}

void QOVNotification::Run() {}

void QOVNotification::Reset() {}

}  // namespace qov
