#pragma once

#include "engine/object/Behaviour.h"
#include "engine/object/Handle.h"

namespace qov {

// Runs the named waits and the end-of-frame beat as routines of the first scene.
class QOVScheduler : public engine::Behaviour {
public:
    // The published instance, or null when none exists.
    static QOVScheduler* Instance();

    void Run() {}
    void Reset();

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    static engine::Handle<QOVScheduler> instance_;
};

}  // namespace qov
