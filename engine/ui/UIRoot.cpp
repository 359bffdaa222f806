/*
 * Scales a UI hierarchy to the screen and re-anchors the rects below when the view changes.
 * activeHeight picks the height in UI units, and the scale, the pixel ratio and the view's corners
 * derive from it. OnStart and OnFrame call UpdateScale, which compares the transform's current
 * scale and the last seen screen size with the new ones, then broadcasts down the tree if either
 * counts as changed. Enabled roots register themselves in one shared list.
 */
#include "engine/ui/UIRoot.h"

#include <algorithm>
#include <cmath>

#include "engine/app/Application.h"
#include "engine/app/Screen.h"
#include "engine/object/SceneObject.h"
#include "engine/object/Transform.h"
#include "engine/ui/UIHooks.h"
#include "engine/ui/UIRect.h"

namespace engine {

namespace {
std::vector<UIRoot*>& Roots() {
    static std::vector<UIRoot*> roots;
    return roots;
}

void Broadcast(SceneObject* so) {
    for (Component* c : so->components()) {
        if (auto* r = dynamic_cast<UIRect*>(c); r && !r->IsDestroyed()) {
            r->UpdateAnchors();
        }
    }
    for (SceneObject* child : so->children()) {
        // An inactive child is skipped with its whole subtree, so rects there keep their old
        // placement until something else updates them.
        if (child->activeInHierarchy()) {
            Broadcast(child);
        }
    }
}
}  // namespace

const std::vector<UIRoot*>& UIRoot::list() {
    return Roots();
}

UIRoot::Scaling UIRoot::activeScaling() const {
    if (scalingStyle == Scaling::ConstrainedOnMobiles) {
        return Application::isMobilePlatform() ? Scaling::Constrained : Scaling::Flexible;
    }
    return scalingStyle;
}

int UIRoot::activeHeight() const {
    const int sw = std::max(1, Screen::width());
    const int sh = std::max(1, Screen::height());
    if (activeScaling() == Scaling::Flexible) {
        const int lo = std::max(1, minimumHeight);
        // std::clamp requires lo <= hi, so a maximum below the minimum is raised to it. With 320
        // and 1536, a screen 1080 high gives 1080 and one 2160 high gives 1536.
        const int hi = std::max(lo, maximumHeight);
        return std::clamp(sh, lo, hi);
    }
    const int mh = std::max(1, manualHeight);
    const int mw = std::max(1, manualWidth);
    const float screenAspect = static_cast<float>(sw) / static_cast<float>(sh);
    const float designAspect = static_cast<float>(mw) / static_cast<float>(mh);
    // With a 1280x720 design, a 1024x768 screen needs 1280 / 1.333 = 960 units of height to show
    // the full width, while a 2400x1080 screen keeps 720.
    if (fitWidth && fitHeight) {
        // The design fits whole: narrower screens take more height.
        return designAspect > screenAspect
                   ? static_cast<int>(std::lround(static_cast<float>(mw) / screenAspect))
                   : mh;
    }
    if (fitWidth) {
        return static_cast<int>(std::lround(static_cast<float>(mw) / screenAspect));
    }
    return mh;
}

float UIRoot::pixelSizeAdjustment() const {
    const int sh = std::max(1, Screen::height());
    return static_cast<float>(activeHeight()) / static_cast<float>(sh);
}

Vector2 UIRoot::viewSize() const {
    const float adj = pixelSizeAdjustment();
    return {static_cast<float>(std::max(1, Screen::width())) * adj,
            static_cast<float>(std::max(1, Screen::height())) * adj};
}

std::array<Vector3, 4> UIRoot::worldCorners() const {
    const Vector2 v = viewSize();
    const float hx = v.x * 0.5f;
    const float hy = v.y * 0.5f;
    const Transform* t = transform();
    return {t->TransformPoint({-hx, -hy, 0}), t->TransformPoint({-hx, hy, 0}),
            t->TransformPoint({hx, hy, 0}), t->TransformPoint({hx, -hy, 0})};
}

void UIRoot::UpdateScale(bool updateAnchors) {
    const int h = activeHeight();
    const float s = 2.0f / static_cast<float>(h);
    Transform* t = transform();
    const Vector3 old = t->localScale();
    bool changed = false;
    // The tolerance absorbs float rounding yet is finer than a one-unit step in height, which at
    // 1536 moves the scale by about 8.5e-7.
    if (std::fabs(old.x - s) > 1e-7f || std::fabs(old.y - s) > 1e-7f ||
        std::fabs(old.z - s) > 1e-7f) {
        t->SetLocalScale({s, s, s});
        changed = !ignoreScaleResize;
    }
    // The first call only records the size, since lastScreenWidth_ is still -1. ignoreScaleResize
    // does not mute this test: going from 1280x720 to 1440x720 with a fixed height of 720 widens
    // the view and still re-anchors.
    if (Screen::width() != lastScreenWidth_ || Screen::height() != lastScreenHeight_) {
        // The view in UI units changed even when the scale did not (constrained heights).
        changed = changed || lastScreenWidth_ >= 0;
        lastScreenWidth_ = Screen::width();
        lastScreenHeight_ = Screen::height();
    }
    if (changed && updateAnchors && sceneObject()) {
        Broadcast(sceneObject());
    }
}

UIRoot* UIRoot::FindWithTag(std::string_view tag) {
    SceneObject* so = SceneObject::FindWithTag(tag);
    return so ? so->GetComponent<UIRoot>() : nullptr;
}

float UIRoot::GetPixelSizeAdjustment(const SceneObject* so) {
    const UIRoot* r = so ? so->GetComponentInParent<UIRoot>() : nullptr;
    return r ? r->pixelSizeAdjustment() : 1.0f;
}

void UIRoot::BroadcastUpdateAnchors(SceneObject* so) {
    if (so) {
        Broadcast(so);
    }
}

void UIRoot::OnEnable() {
    // The list holds raw pointers, so OnDisable must remove what is added here.
    Roots().push_back(this);
}

void UIRoot::OnDisable() {
    auto& r = Roots();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

void UIRoot::OnStart() {
    UpdateScale(true);
}

void UIRoot::OnFrame() {
    UpdateScale(true);
}

void UIRoot::OnLateFrame() {
    UIHooks::CheckScreenSize();
}

}  // namespace engine
