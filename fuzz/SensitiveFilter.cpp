/*
 * Loads the words of the first line into group 1, filters the remaining text with them, and aborts
 * if masking lengthens the text or breaks its UTF-16.
 */
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzText.h"
#include "ui/SensitiveFilter.h"

// Before the first line break: words, one per space-separated piece; after it: the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::FuzzText in = fuzz::Decode(data, size);
    const size_t nl = in.text.find(u'\n');
    const std::u16string_view words = nl == std::u16string::npos
                                          ? std::u16string_view()
                                          : std::u16string_view(in.text).substr(0, nl);
    const std::u16string_view text = nl == std::u16string::npos
                                         ? std::u16string_view(in.text)
                                         : std::u16string_view(in.text).substr(nl + 1);
    using qov::SensitiveFilter;
    // The word lists outlive a call, so they are emptied first; otherwise a result would depend on
    // earlier inputs.
    SensitiveFilter::ClearAll();
    size_t start = 0;
    int n = 0;
    // The <= lets empty pieces through: an empty line adds one empty word, and a trailing space
    // adds another after the last real one.
    while (start <= words.size()) {
        const size_t sp = words.find(u' ', start);
        const std::u16string_view w =
            words.substr(start, sp == std::u16string_view::npos ? sp : sp - start);
        // Flags come from mode bits 1 to 7 in turn, so word 7 reuses the bit of word 0. Bit 0 is
        // left to Decode.
        SensitiveFilter::AddWord(1, w, (in.mode >> (1 + n % 7)) & 1);
        ++n;
        if (sp == std::u16string_view::npos) {
            break;
        }
        start = sp + 1;
    }
    const std::u16string masked = SensitiveFilter::Filter(1, text, (in.mode & 2) ? u"##" : u"");
    (void)SensitiveFilter::ContainsSensitiveWord(1, text);
    (void)SensitiveFilter::ContainsSensitiveWordExactly(1, text);
    // One single-unit mask per text element at most.
    fuzz::Require(masked.size() <= text.size());
    // Judges the text part alone, so a lone surrogate in the word line does not switch this check
    // off.
    if (engine::Unicode::IsWellFormed(text)) {
        fuzz::Require(engine::Unicode::IsWellFormed(masked));
    }
    return 0;
}
