#pragma once

#include <string>

#include "engine/object/Behaviour.h"
#include "engine/object/PublishedInstance.h"

namespace qov {

// Owner of the main UI font, on a persistent object made on first use.
class FontsManager : public engine::Behaviour, public engine::PublishedInstance<FontsManager> {
public:
    // Creates the "FontsManager" object on first use.
    static FontsManager* Instance();
    // Forgets the fonts so the next use takes the current ones.
    static void Reset();

    // Chooses the fallback fonts of a language; the per-language fonts land later.
    void SetupFontNames(const std::string& lang);

protected:
    void OnDestroy() override;
};

}  // namespace qov
