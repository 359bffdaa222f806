#pragma once

#include "engine/object/Behaviour.h"
#include "engine/object/Handle.h"

namespace qov {

// Core start services of the first scene; its run step fills in with the version files.
class QOVCore : public engine::Behaviour {
public:
    // The published instance, or null when none exists.
    static QOVCore* Instance();

    void Run();
    void Reset();

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    static engine::Handle<QOVCore> instance_;
};

}  // namespace qov
