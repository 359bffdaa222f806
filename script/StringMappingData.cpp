#include "script/StringMappingData.h"

namespace qov {

std::vector<std::string> StringMappingData::luaCacheStrings;

std::string StringMappingData::GetString(int index) {
    if (index < 0 || static_cast<size_t>(index) >= luaCacheStrings.size()) {
        return "";
    }
    return luaCacheStrings[static_cast<size_t>(index)];
}

}  // namespace qov
