#pragma once

#include <utility>
#include <vector>

#include "engine/object/Color.h"
#include "engine/object/Handle.h"
#include "engine/ui/UILabel.h"
#include "engine/ui/UIWidget.h"

namespace engine {

// What a text input draws over or under its label: the caret (a bar before a character of
// the label's processed text) or the selection highlight (spans of that text). It sits on a
// child of the label with the label's rectangle, so its quads share the label's space, and
// draws with the label's font texture (the quads use its solid texel).
class UIInputOverlay : public UIWidget {
    ENGINE_TYPE(UIInputOverlay, UIWidget, "Engine.UIInputOverlay")

public:
    Handle<UILabel> label;
    Color overlayColor{1, 1, 1, 1};

    // Indices into the label's processedText().
    void ShowCaret(int index);
    // Half-open spans; nothing when empty.
    void ShowSpans(const std::vector<std::pair<int, int>>& spans);
    void Hide();
    bool showing() const { return caret_ >= 0 || !spans_.empty(); }
    int caret() const { return caret_; }
    const std::vector<std::pair<int, int>>& spans() const { return spans_; }

    Material* material() const override;
    Texture* mainTexture() const override;
    Shader* shader() const override;
    // Nothing to snap: the label places the quads.
    void MakePixelPerfect() override {}

protected:
    void OnFill(UIGeometry& g) override;
    size_t EstimateVertexCount() const override;
    void OnUpdate() override;
    bool canBeAnchored() const override { return false; }

private:
    // Follows the label's rectangle, so visibility tests see the text's area.
    void FollowLabel();

    int caret_ = -1;
    std::vector<std::pair<int, int>> spans_;
};

}  // namespace engine
