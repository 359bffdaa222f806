#pragma once

#include "engine/lua/LuaRef.h"
#include "engine/object/Behaviour.h"
#include "engine/object/PublishedInstance.h"

namespace qov {

// Runs the named waits and the scripts' end-of-frame beat as routines of the first scene.
class QOVScheduler : public engine::Behaviour, public engine::PublishedInstance<QOVScheduler> {
public:
    static constexpr const char* kEndOfFrameGlobal = "__G__QOVCO_END_OF_FRAME__";

    void Run() {}
    // Stops every routine on the scheduler and forgets the cached end-of-frame function.
    void Reset();

protected:
    void OnCreate() override;
    void OnFrame() override;
    void OnDestroy() override;

private:
    engine::Routine EndOfFrameBeat();
    static void CallEndOfFrame();

    static engine::LuaRef endOfFrameFunc_;
};

}  // namespace qov
