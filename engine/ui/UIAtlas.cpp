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
    if (index_.size() != sprites.size()) {
        index_.clear();
        for (size_t i = 0; i < sprites.size(); ++i) {
            index_.emplace(sprites[i].name, i);  // the first of equal names wins
        }
        if (index_.size() != sprites.size()) {
            // Duplicate names: look up directly so the cache test stays meaningful.
            for (const UISpriteData& s : sprites) {
                if (s.name == name) {
                    return &s;
                }
            }
            return nullptr;
        }
    }
    auto it = index_.find(std::string(name));
    return it == index_.end() ? nullptr : &sprites[it->second];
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
