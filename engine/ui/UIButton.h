#pragma once

#include <string>

#include "engine/ui/UIButtonColor.h"
#include "engine/ui/UIDelegateList.h"

namespace engine {

// A clickable button: the colour states of UIButtonColor, a sprite per state on the
// target's UISprite (when the names are set), and `onClick` run on every click while the
// button is enabled.
class UIButton : public UIButtonColor {
    ENGINE_CREATABLE_TYPE(UIButton, UIButtonColor, "Engine.UIButton")

public:
    // Presses that move onto the button during a drag light it up too.
    bool dragHighlight = false;
    std::string hoverSprite;
    std::string pressedSprite;
    std::string disabledSprite;
    // Sprites swapped in keep their own size.
    bool pixelSnap = false;
    UIDelegateList onClick;

    // The sprite name shown in the normal state (taken at start).
    const std::string& normalSprite();
    void SetNormalSprite(const std::string& name);

    // The button whose onClick runs; null otherwise.
    static UIButton* current();

    void OnClick() override;
    void OnDragOver(SceneObject* dragged) override;
    void OnDragOut(SceneObject* dragged) override;

    static void DeclareFields(Fields<UIButton>& f) {
        f.Field("dragHighlight", &UIButton::dragHighlight);
        f.Field("hoverSprite", &UIButton::hoverSprite);
        f.Field("pressedSprite", &UIButton::pressedSprite);
        f.Field("disabledSprite", &UIButton::disabledSprite);
        f.Field("pixelSnap", &UIButton::pixelSnap);
        f.Field("onClick", &UIButton::onClick);
    }

protected:
    void OnStateChanged(State s, bool instant) override;

private:
    void TakeNormalSprite();
    std::string normalSprite_;
    bool spriteTaken_ = false;
};

}  // namespace engine
