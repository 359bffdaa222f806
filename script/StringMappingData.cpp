/*
 * Keeps one static list of strings that scripts append to and read back by index. After a clear,
 * which Reset also does, numbering starts again at 0, so indexes from before it no longer match.
 */
#include "script/StringMappingData.h"

#include "engine/runtime/ResetRegistry.h"

namespace qov {

namespace {
// A new runtime starts from the defaults.
[[maybe_unused]] const bool kResetRegistered =
    engine::ResetRegistry::Add(&StringMappingData::Reset);
}  // namespace

std::vector<std::string> StringMappingData::luaCacheStrings;

void StringMappingData::AddLuaCacheString(const std::string& s) {
    luaCacheStrings.push_back(s);
}

std::string StringMappingData::GetLuaCacheString(int index) {
    if (index < 0 || static_cast<size_t>(index) >= luaCacheStrings.size()) {
        return "";
    }
    // Returned by value, so the text outlives a later clear.
    return luaCacheStrings[static_cast<size_t>(index)];
}

void StringMappingData::ClearLuaCacheString() {
    luaCacheStrings.clear();
}

void StringMappingData::Reset() {
    ClearLuaCacheString();
}

}  // namespace qov
