// Arabic shaping, right-to-left display and right-to-left wrapping, each beside Debian's
// libraries doing the same work on the same text: FriBidi's log2vis (shaping included) and
// ICU's u_shapeArabic followed by ubidi_writeReordered; the wrap beside an ordinary greedy
// wrap written here.
#include <benchmark/benchmark.h>
#include <fribidi.h>
#include <unicode/ubidi.h>
#include <unicode/ushape.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ui/ArabicFixer.h"
#include "ui/Bidi.h"
#include "ui/UITextLayout.h"

namespace {

// Mixed chat-like text: Arabic words (some with lam-alef and marks), Latin words, numbers
// with separators, brackets and punctuation.
std::u16string MixedText(size_t length, uint32_t seed, size_t lineEvery = 0) {
    // The standard fixes mt19937's output, and a plain modulo is used instead of a library
    // distribution, so a length, seed and line setting give the same text on every build.
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    std::u16string out;
    size_t sinceBreak = 0;
    while (out.size() < length) {
        const int kind = pick(20);
        std::u16string token;
        // Of 20 about equally likely kinds, 0 to 10 are Arabic words, 11 to 15 Latin words, 16 and
        // 17 numbers, 18 a bracketed Arabic word and 19 punctuation.
        if (kind < 11) {
            const int letters = 3 + pick(4);
            for (int i = 0; i < letters; ++i) {
                // One step in ten adds the lam-alef pair, one a lone alef, and the rest a code
                // from U+0628 to U+063A (0x0628 + 18). A pair is two code units, so a word of 3
                // steps may hold up to 6.
                const int r = pick(10);
                if (r == 0) {
                    token += u"\u0644\u0627";
                } else if (r == 1) {
                    token.push_back(0x0627);
                } else {
                    token.push_back(static_cast<char16_t>(0x0628 + pick(19)));
                }
            }
            if (pick(6) == 0) {
                token.push_back(0x064E);
            }
        } else if (kind < 16) {
            const int letters = 3 + pick(5);
            for (int i = 0; i < letters; ++i) {
                token.push_back(static_cast<char16_t>(u'a' + pick(26)));
            }
        } else if (kind < 18) {
            static const char16_t* numbers[] = {u"12,500", u"3:45", u"2024", u"$5", u"7"};
            token = numbers[pick(5)];
        } else if (kind < 19) {
            token = u"(\u0628\u064A\u062A)";
        } else {
            static const char16_t* punct[] = {u".", u"!", u"?", u"\u060C", u"-"};
            token = punct[pick(5)];
        }
        out += token;
        sinceBreak += token.size();
        // Only token characters are counted, not the spaces, so with lineEvery at 80 a line ends
        // after the token that reaches 80 and comes out longer than that by its spaces. Zero turns
        // breaks off.
        if (lineEvery && sinceBreak >= lineEvery) {
            out.push_back(u'\n');
            sinceBreak = 0;
        } else {
            out.push_back(u' ');
        }
    }
    // The last token and separator may overshoot; cutting to the exact length keeps the item
    // counts true, even if it splits a word.
    out.resize(length);
    return out;
}

// Splits at each newline and drops it. A text without one gives a single line, and a trailing
// newline gives an empty last line, so the result is never empty.
std::vector<std::u16string> Lines(const std::u16string& text) {
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (true) {
        const size_t nl = text.find(u'\n', start);
        lines.push_back(text.substr(start, nl == std::u16string::npos ? nl : nl - start));
        if (nl == std::u16string::npos) {
            return lines;
        }
        start = nl + 1;
    }
}

std::u16string FixInput(int64_t length) {
    // The last size stands for a pasted text of many lines.
    return length == 5000 ? MixedText(5000, 7, 80) : MixedText(static_cast<size_t>(length), 7);
}

void BM_ArabicFixerFix(benchmark::State& state) {
    const std::u16string text = FixInput(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(qov::ArabicFixer::Fix(text, true, false, false));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ArabicFixerFix)->Arg(40)->Arg(200)->Arg(2000)->Arg(5000);

// Line by line, as a right-to-left paragraph, shaped and reordered.
void BM_FriBidiLog2Vis(benchmark::State& state) {
    std::vector<std::vector<FriBidiChar>> lines;
    // Splitting and widening to FriBidi's 32-bit characters happen before the timed loop. Copying
    // unit by unit is enough here because the generated text has no surrogate pairs.
    for (const std::u16string& l : Lines(FixInput(state.range(0)))) {
        lines.emplace_back(l.begin(), l.end());
    }
    std::vector<FriBidiChar> visual;
    for (auto _ : state) {
        for (const auto& l : lines) {
            visual.resize(l.size() + 1);
            // The direction is passed in and written back by the call, so it is set anew for every
            // line.
            FriBidiParType dir = FRIBIDI_PAR_RTL;
            benchmark::DoNotOptimize(fribidi_log2vis(l.data(),
                                                     static_cast<FriBidiStrIndex>(l.size()), &dir,
                                                     visual.data(), nullptr, nullptr, nullptr));
        }
        benchmark::DoNotOptimize(visual.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FriBidiLog2Vis)->Arg(40)->Arg(200)->Arg(2000)->Arg(5000);

// Shaping then reordering one paragraph with ICU; one UBiDi kept for all calls.
struct IcuDisplay {
    IcuDisplay() : bidi(ubidi_open()) {}
    ~IcuDisplay() { ubidi_close(bidi); }
    void Run(const std::u16string& line, UBiDiLevel level) {
        // The spare element leaves room for ICU's terminating zero. Both buffers keep their
        // capacity between calls, so they stop allocating once the longest line has been seen.
        shaped.resize(line.size() + 1);
        visual.resize(line.size() + 1);
        UErrorCode status = U_ZERO_ERROR;
        // Lam-alef pairs become one character, so n can be smaller than the line; the next call
        // must work with n, not the input size.
        const int32_t n = u_shapeArabic(
            reinterpret_cast<const UChar*>(line.data()), static_cast<int32_t>(line.size()),
            shaped.data(), static_cast<int32_t>(shaped.size()),
            U_SHAPE_LETTERS_SHAPE | U_SHAPE_LENGTH_GROW_SHRINK | U_SHAPE_TEXT_DIRECTION_LOGICAL,
            &status);
        // ICU keeps a pointer to this text rather than a copy, so shaped must stay unchanged until
        // the reordered text is written.
        ubidi_setPara(bidi, shaped.data(), n, level, nullptr, &status);
        ubidi_writeReordered(bidi, visual.data(), static_cast<int32_t>(visual.size()),
                             UBIDI_DO_MIRRORING | UBIDI_REMOVE_BIDI_CONTROLS, &status);
        benchmark::DoNotOptimize(visual.data());
    }
    UBiDi* bidi;
    std::vector<UChar> shaped, visual;
};

void BM_IcuShapeAndReorder(benchmark::State& state) {
    const std::vector<std::u16string> lines = Lines(FixInput(state.range(0)));
    IcuDisplay icu;
    for (auto _ : state) {
        for (const auto& l : lines) {
            // Level 1 is odd, which makes the paragraph right-to-left, as FRIBIDI_PAR_RTL does for
            // FriBidi.
            icu.Run(l, 1);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IcuShapeAndReorder)->Arg(40)->Arg(200)->Arg(2000)->Arg(5000);

// Label display: 64 mixed lines of 100 characters each.
std::vector<std::u16string> DisplayLines() {
    std::vector<std::u16string> lines;
    for (uint32_t i = 0; i < 64; ++i) {
        lines.push_back(MixedText(100, 100 + i));
    }
    return lines;
}

void BM_BidiGetDisplay(benchmark::State& state) {
    const auto lines = DisplayLines();
    for (auto _ : state) {
        for (const auto& l : lines) {
            benchmark::DoNotOptimize(
                qov::Bidi::BidiInterface::GetDisplay(l, 1, true, qov::ArabicType::None));
        }
    }
    state.SetItemsProcessed(state.iterations() * 64 * 100);
}
BENCHMARK(BM_BidiGetDisplay);

void BM_DisplayIcu(benchmark::State& state) {
    const auto lines = DisplayLines();
    IcuDisplay icu;
    for (auto _ : state) {
        for (const auto& l : lines) {
            icu.Run(l, 1);
        }
    }
    state.SetItemsProcessed(state.iterations() * 64 * 100);
}
BENCHMARK(BM_DisplayIcu);

void BM_DisplayFriBidi(benchmark::State& state) {
    std::vector<std::vector<FriBidiChar>> lines;
    for (const auto& l : DisplayLines()) {
        lines.emplace_back(l.begin(), l.end());
    }
    // Every display line is exactly 100 characters, so one buffer serves them all without
    // resizing.
    std::vector<FriBidiChar> visual(101);
    for (auto _ : state) {
        for (const auto& l : lines) {
            FriBidiParType dir = FRIBIDI_PAR_RTL;
            benchmark::DoNotOptimize(fribidi_log2vis(l.data(),
                                                     static_cast<FriBidiStrIndex>(l.size()), &dir,
                                                     visual.data(), nullptr, nullptr, nullptr));
        }
    }
    state.SetItemsProcessed(state.iterations() * 64 * 100);
}
BENCHMARK(BM_DisplayFriBidi);

// Wrapping a 500-character paragraph into a 300-unit region.
float GlyphWidth(char16_t c, char16_t) {
    // Fixed widths, with the second character ignored: no kerning. In a region of 300, 42 Latin
    // letters (294) fit on a line, or 33 Arabic ones (297).
    return c == u' ' ? 4.0f : c < 0x80 ? 7.0f : 9.0f;
}

// The region is 100000 high, which is 5000 lines of 20, so height does not limit a 500-character
// paragraph.
qov::UITextLayout::Settings WrapSettings() {
    qov::UITextLayout::Settings s;
    s.regionWidth = 300;
    s.regionHeight = 100000;
    s.finalLineHeight = 20.0f;
    s.glyphWidth = &GlyphWidth;
    return s;
}

void BM_WrapTextR(benchmark::State& state) {
    const std::u16string text = MixedText(500, 42);
    const auto settings = WrapSettings();
    std::u16string out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qov::UITextLayout::WrapTextR(settings, text, out, false));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_WrapTextR);

// The ordinary greedy wrap from the left: a line breaks at its last space, an over-wide
// word is split; widths through the same function.
bool OrdinaryWrap(const qov::UITextLayout::Settings& s, std::u16string_view text,
                  std::u16string& out) {
    out.clear();
    const auto width = static_cast<float>(s.regionWidth);
    bool fits = true;
    size_t lineStart = 0;
    size_t lastSpace = std::u16string_view::npos;
    float used = 0.0f;
    char16_t prev = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\n') {
            out.append(text.substr(lineStart, i + 1 - lineStart));
            lineStart = i + 1;
            lastSpace = std::u16string_view::npos;
            used = 0.0f;
            prev = 0;
            continue;
        }
        const float w = s.glyphWidth(c, prev) + s.finalSpacingX;
        // Noted before the width test, so a space that itself overflows becomes the break and is
        // dropped.
        if (c == u' ') {
            lastSpace = i;
        }
        // The i > lineStart test lets a line take at least one character, so a glyph wider than
        // the region cannot yield empty lines.
        if (used + w > width && i > lineStart) {
            if (lastSpace != std::u16string_view::npos && lastSpace > lineStart) {
                out.append(text.substr(lineStart, lastSpace - lineStart));
                out.push_back(u'\n');
                lineStart = lastSpace + 1;
            } else {
                // No usable space: the word is cut before this character, and that is what turns
                // the result false.
                out.append(text.substr(lineStart, i - lineStart));
                out.push_back(u'\n');
                lineStart = i;
                fits = false;
            }
            lastSpace = std::u16string_view::npos;
            used = 0.0f;
            // The characters between the break and i move to the new line and are measured again.
            // With no extra spacing, 40 Latin letters (280), a space (284) and two letters (298)
            // leave no room for a third (305): the line breaks at the space, used restarts at 14,
            // and the third letter makes it 21.
            for (size_t k = lineStart; k < i; ++k) {
                used += s.glyphWidth(text[k], k > lineStart ? text[k - 1] : 0) + s.finalSpacingX;
            }
        }
        used += w;
        prev = c;
    }
    out.append(text.substr(lineStart));
    return fits;
}

void BM_OrdinaryWrap(benchmark::State& state) {
    const std::u16string text = MixedText(500, 42);
    const auto settings = WrapSettings();
    std::u16string out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(OrdinaryWrap(settings, text, out));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_OrdinaryWrap);

}  // namespace
