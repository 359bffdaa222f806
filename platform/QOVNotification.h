#pragma once

#include "engine/object/Behaviour.h"
#include "engine/object/PublishedInstance.h"

namespace qov {

// Local notifications service of the first scene.
class QOVNotification : public engine::Behaviour,
                        public engine::PublishedInstance<QOVNotification> {
public:
    void Run();
    void Reset();

protected:
    void OnCreate() override;
    void OnDestroy() override;
};

}  // namespace qov
