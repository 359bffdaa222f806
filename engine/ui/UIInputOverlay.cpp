/*
 * Draws either a caret or a set of selection spans for a label, not both: showing one clears the
 * other, and a caret_ of -1 means no caret. State changes call MarkAsChanged, and OnFill has the
 * label print the shape. Material, texture and shader come from the label, whose pivot and size
 * are copied on update.
 */
#include "engine/ui/UIInputOverlay.h"

namespace engine {

void UIInputOverlay::ShowCaret(int index) {
    if (index != caret_ || !spans_.empty()) {
        caret_ = index;
        spans_.clear();
        MarkAsChanged();
    }
}

void UIInputOverlay::ShowSpans(const std::vector<std::pair<int, int>>& spans) {
    // The caret test catches a switch from a caret to an empty list, where spans_ is already empty
    // and compares equal.
    if (caret_ >= 0 || spans != spans_) {
        caret_ = -1;
        spans_ = spans;
        MarkAsChanged();
    }
}

void UIInputOverlay::Hide() {
    if (showing()) {
        caret_ = -1;
        spans_.clear();
        MarkAsChanged();
    }
}

Material* UIInputOverlay::material() const {
    const UILabel* l = label.Get();
    return l ? l->material() : UIWidget::material();
}

Texture* UIInputOverlay::mainTexture() const {
    const UILabel* l = label.Get();
    return l ? l->mainTexture() : nullptr;
}

Shader* UIInputOverlay::shader() const {
    const UILabel* l = label.Get();
    return l ? l->shader() : nullptr;
}

void UIInputOverlay::FollowLabel() {
    const UILabel* l = label.Get();
    if (!l) {
        return;
    }
    if (l->pivot() != pivot()) {
        SetRawPivot(l->pivot());
    }
    if (l->width() != width() || l->height() != height()) {
        SetDimensions(l->width(), l->height());
    }
}

void UIInputOverlay::OnUpdate() {
    UIWidget::OnUpdate();
    FollowLabel();
}

size_t UIInputOverlay::EstimateVertexCount() const {
    // Three spans give 12 vertices; a caret or an empty overlay gives 4.
    return caret_ >= 0 ? 4 : 4 * std::max<size_t>(1, spans_.size());
}

void UIInputOverlay::OnFill(UIGeometry& g) {
    UILabel* l = label.Get();
    if (!l) {
        return;
    }
    if (caret_ >= 0) {
        l->PrintOverlay(caret_, 0, 0, &g, nullptr, overlayColor, overlayColor);
        return;
    }
    for (const auto& [a, b] : spans_) {
        // Index -1 asks for no caret, so only the highlight geometry is passed.
        l->PrintOverlay(-1, a, b, nullptr, &g, overlayColor, overlayColor);
    }
}

}  // namespace engine
