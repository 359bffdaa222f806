#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"
#include "engine/object/Vector2.h"
#include "engine/object/Vector3.h"

namespace engine {

class SceneObject;

enum class UIRootScaling { Flexible = 0, Constrained = 1, ConstrainedOnMobiles = 2 };
inline auto EnumNames(UIRootScaling) {
    return EnumList<UIRootScaling>{{"Flexible", UIRootScaling::Flexible},
                                   {"Constrained", UIRootScaling::Constrained},
                                   {"ConstrainedOnMobiles", UIRootScaling::ConstrainedOnMobiles}};
}

// The root of a UI hierarchy. It scales itself so that `activeHeight` UI units fill the
// screen's height (scale 2 / activeHeight, for a camera of orthographic size 1), and the view
// it reports to anchors is the screen in those units, centred on the root. When the scale
// or the screen size changes, every rect below re-applies its anchors.
class UIRoot : public Behaviour {
    ENGINE_CREATABLE_TYPE(UIRoot, Behaviour, "Engine.UIRoot")

public:
    using Scaling = UIRootScaling;

    Scaling scalingStyle = Scaling::Flexible;
    // Design size used by the constrained styles.
    int manualWidth = 1280;
    int manualHeight = 720;
    // Flexible: the screen height clamped to these.
    int minimumHeight = 320;
    int maximumHeight = 1536;
    bool fitWidth = false;
    bool fitHeight = true;
    // When set, a change of the root's scale does not re-anchor the widgets below it.
    bool ignoreScaleResize = false;

    // The style in effect: ConstrainedOnMobiles is Constrained on the phone platforms.
    Scaling activeScaling() const;
    // UI units that fill the screen's height.
    int activeHeight() const;
    // UI units per screen pixel.
    float pixelSizeAdjustment() const;
    // The view in UI units: (width, height).
    Vector2 viewSize() const;
    // The view's corners in world space: bottom-left, top-left, top-right, bottom-right.
    std::array<Vector3, 4> worldCorners() const;

    // Applies the scale now; re-anchors below when it or the screen changed.
    void UpdateScale(bool updateAnchors = true);

    static const std::vector<UIRoot*>& list();
    // The root on the first active object with this tag; null when none.
    static UIRoot* FindWithTag(std::string_view tag);
    // The adjustment of the root above `so` (1 when there is none).
    static float GetPixelSizeAdjustment(const SceneObject* so);
    // Tells every rect below `so` to re-apply its anchors.
    static void BroadcastUpdateAnchors(SceneObject* so);

    static void DeclareFields(Fields<UIRoot>& f) {
        f.Field("scalingStyle", &UIRoot::scalingStyle);
        f.Field("manualWidth", &UIRoot::manualWidth);
        f.Field("manualHeight", &UIRoot::manualHeight);
        f.Field("minimumHeight", &UIRoot::minimumHeight);
        f.Field("maximumHeight", &UIRoot::maximumHeight);
        f.Field("fitWidth", &UIRoot::fitWidth);
        f.Field("fitHeight", &UIRoot::fitHeight);
        f.Field("ignoreScaleResize", &UIRoot::ignoreScaleResize);
    }

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnStart() override;
    void OnFrame() override;
    void OnLateFrame() override;

private:
    int lastScreenWidth_ = -1;
    int lastScreenHeight_ = -1;
};

}  // namespace engine
