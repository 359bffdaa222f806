/*
 * Publishes the scheduler through a static handle from creation to destruction; an older instance
 * being destroyed leaves a newer one's handle in place.
 */
#include "core/QOVScheduler.h"

namespace qov {

engine::Handle<QOVScheduler> QOVScheduler::instance_;

QOVScheduler* QOVScheduler::Instance() {
    return instance_.Get();
}

void QOVScheduler::OnCreate() {
    instance_ = engine::Handle<QOVScheduler>(this);
}

void QOVScheduler::OnDestroy() {
    if (instance_.Get() == this) {
        instance_ = {};
    }
}

void QOVScheduler::Reset() {
    StopAllRoutines();
}

}  // namespace qov
