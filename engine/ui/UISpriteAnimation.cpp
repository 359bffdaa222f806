/*
 * Steps through a list of sprite names and puts the current one on the sprite of the same object.
 * The list is read at start and by RebuildSpriteList, while OnFrame adds up game time and moves
 * the index.
 */
#include "engine/ui/UISpriteAnimation.h"

#include "engine/runtime/Time.h"
#include "engine/ui/UISprite.h"

namespace engine {

void UISpriteAnimation::RebuildSpriteList() {
    // The index stays as it is. If it lies past a shorter list, OnFrame wraps or stops before Show
    // reads it.
    names_.clear();
    const UISprite* s = GetComponent<UISprite>();
    if (const UIAtlas* a = s ? s->atlas() : nullptr) {
        names_ = a->GetListOfSprites(namePrefix);
    }
}

void UISpriteAnimation::ResetToBeginning() {
    active_ = true;
    index_ = 0;
    delta_ = 0.0f;
    Show();
}

void UISpriteAnimation::Show() {
    UISprite* s = GetComponent<UISprite>();
    if (!s || names_.empty()) {
        return;
    }
    s->SetSpriteName(names_[static_cast<size_t>(index_)]);
    if (snap) {
        s->MakePixelPerfect();
    }
}

void UISpriteAnimation::OnStart() {
    RebuildSpriteList();
    index_ = 0;
    Show();
}

void UISpriteAnimation::OnFrame() {
    if (!active_ || names_.size() < 2 || framesPerSecond <= 0) {
        return;
    }
    delta_ += Time::deltaTime();
    const float rate = 1.0f / static_cast<float>(framesPerSecond);
    bool changed = false;
    // Several frames may pass in one long step.
    while (delta_ >= rate && active_) {
        // The remainder carries over: at 10 frames a second a step of 0.25 advances two frames and
        // leaves 0.05.
        delta_ -= rate;
        if (index_ + 1 < static_cast<int>(names_.size())) {
            ++index_;
            changed = true;
        } else if (loop) {
            index_ = 0;
            changed = true;
        } else {
            active_ = false;
        }
    }
    if (changed) {
        Show();
    }
}

}  // namespace engine
