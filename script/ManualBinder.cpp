/*
 * Opening and closing the module without adding members creates it empty.
 */
#include "script/ManualBinder.h"

#include "engine/lua/LuaBinder.h"

namespace qov {

void ManualBinder::Register(engine::LuaState& state) {
    engine::LuaBinder b(state);
    b.BeginModule("qov").EndModule();
}

}  // namespace qov
