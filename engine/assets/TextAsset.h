#pragma once

#include <string>
#include <string_view>

#include "engine/assets/Asset.h"

namespace engine {

// Text or raw bytes (".txt", ".json", ".bytes", ...): the bytes as stored.
class TextAsset : public Asset {
    ENGINE_CREATABLE_TYPE(TextAsset, Asset, "Engine.TextAsset")

public:
    TextAsset() = default;
    explicit TextAsset(std::string bytes) : bytes_(std::move(bytes)) {}

    const std::string& bytes() const { return bytes_; }
    std::string_view text() const { return bytes_; }
    int64_t memorySize() const override { return static_cast<int64_t>(bytes_.size()); }

private:
    std::string bytes_;
};

}  // namespace engine
