#pragma once

#include <string>

#include "engine/object/Behaviour.h"
#include "engine/object/Color.h"
#include "engine/object/Fields.h"
#include "engine/object/Handle.h"
#include "engine/object/Object.h"

namespace engine {

// The toolkit label, reduced to what the framework sets so far: its text and colour.
class UILabel : public Behaviour {
    ENGINE_CREATABLE_TYPE(UILabel, Behaviour, "Engine.UILabel")

public:
    // Shared overrides for every label: a material with a depth offset and a font.
    static Handle<Object> fontZOffMat;
    static Handle<Object> OverRideFont;

    const std::string& text() const { return text_; }
    void setText(const std::string& value) { text_ = value; }
    const Color& color() const { return color_; }
    void setColor(const Color& value) { color_ = value; }

    static void DeclareFields(Fields<UILabel>& f) {
        f.Field("text", &UILabel::text_);
        f.Field("color", &UILabel::color_);
    }

private:
    std::string text_;
    Color color_;
};

}  // namespace engine
