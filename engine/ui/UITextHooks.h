#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ui/UIText.h"

namespace engine {

class UILabel;

// The text paths the framework installs (right-to-left display order, Arabic shaping).
// Without them labels show their text as written and wrap it the ordinary way. The
// East Asian line-start rule is UIText::lineStartCheck.
struct UITextHooks {
    // The label's text path, run each time a label processes its text: may rewrite `text`
    // (logical to display order) and returns the base level; 0 wraps with the ordinary wrap.
    static inline std::function<int(const UILabel& label, std::u16string& text)> labelText;
    // Wraps display-order text of a base level other than 0 into `out`; false when it did not
    // all fit.
    static inline std::function<bool(const UILabel& label, const UITextSettings& settings,
                                     std::u16string_view text, std::u16string& out,
                                     bool useEllipsis)>
        wrapRightToLeft;
    // The text input's text path: what an input puts on its label (value or default text),
    // given its Arabic switch and whether it hides its text. With `sourceOfUnit` it also
    // tells, for each unit of the result, the unit of `text` it shows (-1: none), so carets
    // and taps find their way through reordering and shaping.
    static inline std::function<std::u16string(std::u16string_view text, bool isSupportArabic,
                                               bool hideInput, std::vector<int>* sourceOfUnit)>
        inputText;
    static std::u16string InputText(std::u16string_view text, bool isSupportArabic, bool hideInput,
                                    std::vector<int>* sourceOfUnit = nullptr) {
        if (inputText) {
            return inputText(text, isSupportArabic, hideInput, sourceOfUnit);
        }
        if (sourceOfUnit) {
            sourceOfUnit->resize(text.size());
            for (size_t i = 0; i < text.size(); ++i) {
                (*sourceOfUnit)[i] = static_cast<int>(i);
            }
        }
        return std::u16string(text);
    }
};

}  // namespace engine
