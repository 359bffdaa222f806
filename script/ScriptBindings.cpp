#include "script/ScriptBindings.h"

#include "engine/lua/LuaBinder.h"
#include "script/DontDestroyOnLoad.h"
#include "script/LuaManager.h"
#include "script/StringMappingData.h"

namespace qov {

void ScriptBindings::Register(engine::LuaState& state) {
    engine::LuaBinder b(state);
    b.BeginClass<LuaManager>("LuaManager")
        .StaticProperty("Instance", &LuaManager::Instance)
        .Property("luaCallHasError", &LuaManager::luaCallHasError)
        .Property("luaCallTranslateHasError", &LuaManager::luaCallTranslateHasError)
        .Method("LuaGC", &LuaManager::LuaGC)
        .Method("RefreshDelegateMap", &LuaManager::RefreshDelegateMap)
        .Method("GetErrorTimes", &LuaManager::GetErrorTimes)
        .EndClass();
    b.BeginClass<StringMappingData>("StringMappingData")
        // The list itself, not a copy: elements written by scripts stay, and reading one
        // element does not copy the list.
        .StaticProperty(
            "luaCacheStrings", [] { return engine::LuaView(StringMappingData::luaCacheStrings); },
            [](const engine::LuaArray<std::string>& v) {
                if (!v) {
                    StringMappingData::luaCacheStrings.clear();
                } else if (v.get() != &StringMappingData::luaCacheStrings) {
                    StringMappingData::luaCacheStrings = *v;
                }
            })
        .StaticMethod("AddLuaCacheString", &StringMappingData::AddLuaCacheString)
        .StaticMethod("GetLuaCacheString", &StringMappingData::GetLuaCacheString)
        .StaticMethod("ClearLuaCacheString", &StringMappingData::ClearLuaCacheString)
        .EndClass();
    b.BeginClass<DontDestroyOnLoad>("DontDestroyOnLoad").EndClass();
}

}  // namespace qov
