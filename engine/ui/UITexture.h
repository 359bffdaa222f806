#pragma once

#include "engine/assets/Shader.h"
#include "engine/assets/Texture.h"
#include "engine/object/Fields.h"
#include "engine/object/Rect.h"
#include "engine/ui/UIBasicSprite.h"

namespace engine {

// A whole texture (or the `uvRect` part of it) drawn as a sprite is; `border` in texture
// pixels (left, bottom, right, top) for slicing. Without a material it draws with its
// shader. Setting the texture directly tells the resource side (UIHooks).
class UITexture : public UIBasicSprite {
    ENGINE_CREATABLE_TYPE(UITexture, UIBasicSprite, "Engine.UITexture")

public:
    Texture* mainTexture() const override;
    void SetMainTexture(Texture* t) override;
    Shader* shader() const override;
    void SetShader(Shader* s) override;
    const Rect& uvRect() const { return uvRect_; }
    void SetUVRect(const Rect& r);
    Vector4 border() const override { return border_; }
    void SetBorder(const Vector4& b);
    // Simple and filled textures take the texture's size (of the UV rect).
    void MakePixelPerfect() override;

    static void DeclareFields(Fields<UITexture>& f) {
        f.Field("mainTexture", &UITexture::texture_);
        f.Field("shader", &UITexture::shader_);
        f.Field("uvRect", &UITexture::uvRect_);
        f.Field("border", &UITexture::border_);
    }

protected:
    void OnFill(UIGeometry& g) override;

private:
    Handle<Texture> texture_;
    Handle<Shader> shader_;
    Rect uvRect_{0, 0, 1, 1};
    Vector4 border_;
};

}  // namespace engine
