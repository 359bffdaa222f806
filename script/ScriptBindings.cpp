/*
 * Describes the script host's classes to a Lua state through one LuaBinder, class by class. Plain
 * fields are bound by member pointer, while maps and lists have getters that return a LuaView, so
 * scripts work on the native container itself. Where a container has a setter, it replaces the
 * whole content, and a null value counts as empty.
 */
#include "script/ScriptBindings.h"

#include "engine/lua/LuaBinder.h"
#include "engine/lua/LuaMap.h"
#include "script/DontDestroyOnLoad.h"
#include "script/LuaManager.h"
#include "script/StringMappingData.h"

namespace qov {

void ScriptBindings::Register(engine::LuaState& state) {
    using Table = LuaManager::QOVLuaTable;
    using Tables = engine::LuaMap<int, std::shared_ptr<Table>>;
    using Strings = engine::LuaArray<std::string>;
    engine::LuaBinder b(state);
    b.BeginClass<LuaManager>("LuaManager")
        .StaticProperty("Instance", &LuaManager::Instance)
        .Property("luaCallHasError", &LuaManager::luaCallHasError)
        .Property("luaCallTranslateHasError", &LuaManager::luaCallTranslateHasError)
        // The host's own map: what a script writes into it stays.
        .Property(
            "qovLuaTables", [](LuaManager& m) { return engine::LuaView(m.qovLuaTables); },
            [](LuaManager& m, const Tables& v) {
                if (!v) {
                    m.qovLuaTables.clear();
                } else if (v.get() != &m.qovLuaTables) {
                    // The getter hands out this same map, so assigning it back to itself needs no
                    // copy. Otherwise the map is copied but its entries are shared: both maps then
                    // point to the same QOVLuaTable objects.
                    m.qovLuaTables = *v;
                }
            })
        .Method("LuaGC", &LuaManager::LuaGC)
        .Method("RefreshDelegateMap", &LuaManager::RefreshDelegateMap)
        .Method("GetErrorTimes", &LuaManager::GetErrorTimes)
        .EndClass();
    // The view getters below call shared_from_this, which throws std::bad_weak_ptr unless a
    // shared_ptr owns the entry. luaTableFunctions is bound without a setter, unlike
    // functionNames.
    b.BeginClass<Table>("LuaManager.QOVLuaTable")
        .Constructor<>()
        .Property("luaTable", &Table::luaTable)
        .Property("isStaticFunction", &Table::isStaticFunction)
        .Property("isFunctionInited", &Table::isFunctionInited)
        // Views into the entry, which they keep alive.
        .Property(
            "functionNames",
            [](Table& t) { return engine::LuaView(t.shared_from_this(), t.functionNames); },
            [](Table& t, const Strings& v) {
                // The list is copied into a temporary before the assignment, so giving an entry
                // its own list back keeps the content.
                t.functionNames = v ? *v : std::vector<std::string>{};
            })
        .Property(
            "luaTableFunctions",
            [](Table& t) { return engine::LuaView(t.shared_from_this(), t.luaTableFunctions); })
        .EndClass();
    b.BeginClass<StringMappingData>("StringMappingData")
        // The list itself, not a copy: elements written by scripts stay, and reading one
        // element does not copy the list.
        .StaticProperty(
            "luaCacheStrings", [] { return engine::LuaView(StringMappingData::luaCacheStrings); },
            [](const Strings& v) {
                if (!v) {
                    StringMappingData::luaCacheStrings.clear();
                } else if (v.get() != &StringMappingData::luaCacheStrings) {
                    // Copies the strings, so the source list and the cache are independent
                    // afterwards.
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
