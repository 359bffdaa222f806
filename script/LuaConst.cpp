/*
 * Forms the script directory path once; a later change of the data path is not picked up.
 */
#include "script/LuaConst.h"

#include "core/base/Formatter.h"
#include "core/base/QOVDef.h"

namespace qov {

const std::string& LuaConst::luaResDir() {
    static const std::string dir = Formatter::FormatOrRaw("{0}/{1}/Lua", QOVDef::DataPath(), osDir);
    return dir;
}

}  // namespace qov
