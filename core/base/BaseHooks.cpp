/*
 * Answers the installed hook's language, else the default from QOVDef.
 */
#include "core/base/BaseHooks.h"

#include "core/base/QOVDef.h"

namespace qov {

std::string BaseHooks::GameLangOrDefault() {
    return GameLang ? GameLang() : QOVDef::GetDefaultLang();
}

}  // namespace qov
