#pragma once

#include <string>
#include <vector>

namespace qov {

// Strings the scripts register once and afterwards pass as their index. Main thread only.
class StringMappingData {
public:
    static std::vector<std::string> luaCacheStrings;

    // Appends `s`; its index is the count before the call.
    static void AddLuaCacheString(const std::string& s);
    // "" for an index below 0 or not below the count.
    static std::string GetLuaCacheString(int index);
    static std::string GetString(int index) { return GetLuaCacheString(index); }
    static void ClearLuaCacheString();
    static void Reset();
};

}  // namespace qov
