#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "resources/AbstractLoader.h"

namespace qov {

// An asset group: every asset of one type in a bundle, or (IsSingleFile) the sub-assets of
// one file; only objects of exactly that type are kept (texture kinds count as one type).
class AssetsLoader : public AbstractLoader {
public:
    AssetsLoader() = default;

    static std::shared_ptr<AssetsLoader> Loader(std::string_view url, const engine::TypeInfo& type,
                                                qov::LoaderMode mode);

    // Set by the script facade before Start.
    bool IsSingleFile = false;

    void Init(const std::string& url, const engine::TypeInfo& type, qov::LoaderMode mode) override;
    void Load() override;
    void LoadAsync() override;
    void DoDispose() override;
    const char* ClassName() const override { return "AssetsLoader"; }

private:
    LoadResult Keep(const std::vector<engine::Object*>& objects) const;
};

}  // namespace qov
