#pragma once

#include "engine/object/Behaviour.h"
#include "engine/object/Handle.h"

namespace qov {

// The script host of the first scene. Until the host lands, starting a state does nothing.
class LuaManager : public engine::Behaviour {
public:
    static LuaManager* Instance();

    // Logs the packaged script store's status between two banner lines.
    void Run();
    void Reset() { ClearLua(); }
    void StartInit();
    void ClearLua();

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    static engine::Handle<LuaManager> instance_;
};

}  // namespace qov
