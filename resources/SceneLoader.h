#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "resources/AbstractLoader.h"

namespace qov {

// A scene's bundle. The result is a placeholder object; the caller opens the scene from the
// loaded bundle.
class SceneLoader : public AbstractLoader {
public:
    SceneLoader() = default;

    static std::shared_ptr<SceneLoader> Loader(std::string_view url, const engine::TypeInfo& type,
                                               qov::LoaderMode mode);
    static std::shared_ptr<SceneLoader> Loader(std::string_view url, qov::LoaderMode mode);

    void Init(const std::string& url, const engine::TypeInfo& type, qov::LoaderMode mode) override;
    void Load() override;
    void LoadAsync() override;
    void DoDispose() override;
    const char* ClassName() const override { return "SceneLoader"; }

private:
    engine::Object* MakePlaceholder() const;
};

}  // namespace qov
