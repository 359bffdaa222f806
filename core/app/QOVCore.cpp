#include "core/app/QOVCore.h"

namespace qov {

engine::Handle<QOVCore> QOVCore::instance_;

QOVCore* QOVCore::Instance() {
    return instance_.Get();
}

void QOVCore::OnCreate() {
    instance_ = engine::Handle<QOVCore>(this);
}

void QOVCore::OnDestroy() {
    if (instance_.Get() == this) {
        instance_ = {};
    }
}

void QOVCore::Run() {}

void QOVCore::Reset() {}

}  // namespace qov
