#pragma once

#include <string>
#include <vector>

namespace qov {

// Strings registered by the scripts, passed back as their index.
class StringMappingData {
public:
    static std::vector<std::string> luaCacheStrings;

    // "" for an index out of range.
    static std::string GetString(int index);
    static void ClearLuaCacheString() { luaCacheStrings.clear(); }
    static void Reset() { ClearLuaCacheString(); }
};

}  // namespace qov
