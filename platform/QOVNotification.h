#pragma once

#include "engine/object/Behaviour.h"
#include "engine/object/Handle.h"

namespace qov {

// Local notifications service of the first scene.
class QOVNotification : public engine::Behaviour {
public:
    // The published instance, or null when none exists.
    static QOVNotification* Instance();

    void Run();
    void Reset();

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    static engine::Handle<QOVNotification> instance_;
};

}  // namespace qov
