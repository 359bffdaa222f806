#include "engine/ui/UIAtlas.h"

#include <algorithm>

namespace engine {

Texture* UIAtlas::texture() const {
    const Material* m = material.Get();
    return m ? m->mainTexture() : nullptr;
}

const UISpriteData* UIAtlas::GetSprite(std::string_view name) const {
    if (name.empty()) {
        return nullptr;
    }
    // Built once per sprite list: with repeated names the index holds fewer entries than
    // there are sprites, so its size cannot tell whether it is current.
    if (indexedSprites_ != sprites.size()) {
        index_.clear();
        index_.reserve(sprites.size());
        for (size_t i = 0; i < sprites.size(); ++i) {
            index_.emplace(sprites[i].name, i);  // the first of equal names wins
        }
        indexedSprites_ = sprites.size();
    }
    auto it = index_.find(name);
    return it == index_.end() || it->second >= sprites.size() ? nullptr : &sprites[it->second];
}

std::vector<std::string> UIAtlas::GetListOfSprites(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const UISpriteData& s : sprites) {
        if (std::string_view(s.name).substr(0, prefix.size()) == prefix) {
            out.push_back(s.name);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace engine
