/*
 * Exposes the bidi text functions and the sensitive-word filter to Lua. Scripts pass UTF-8 while
 * the bound operations take UTF-16, so the wrappers convert text on the way in and convert a text
 * result back on the way out. Register makes one binder for the given state and hands it to both
 * bind functions in turn; nothing is kept here between calls.
 */
#include "ui/UIBindings.h"

#include <optional>
#include <string>
#include <string_view>

#include "engine/lua/LuaBinder.h"
#include "engine/text/Unicode.h"
#include "ui/Bidi.h"
#include "ui/SensitiveFilter.h"

namespace qov {
namespace {

// A script text that may be nil.
using NullableText = std::optional<std::string>;

using engine::Unicode;

// Nil and an empty string both come out empty, so a caller that must hand nil back as nil has to
// test for it first, as TextOp does.
std::u16string Utf16(const NullableText& t) {
    return t ? Unicode::FromUtf8(*t) : std::u16string();
}

// Op is a template argument so that each instantiation is a plain function whose address can be
// bound directly.
template <std::u16string (*Op)(std::u16string_view)>
NullableText TextOp(NullableText t) {
    if (!t || t->empty()) {
        return t;
    }
    return Unicode::ToUtf8(Op(Utf16(t)));
}

int Level(int (*op)(std::u16string_view), std::string_view s) {
    return op(Unicode::FromUtf8(s));
}

void BindBidi(engine::LuaBinder& b) {
    using I = Bidi::BidiInterface;
    b.BeginModule("Bidi")
        .BeginClass<I>("BidiInterface")
        .StaticMethod("GetHtmlBaseLevel",
                      [](std::string_view s) { return Level(&I::GetHtmlBaseLevel, s); })
        .StaticMethod("GetBBCodeBaseLevel",
                      [](std::string_view s) { return Level(&I::GetBBCodeBaseLevel, s); })
        .StaticMethod("GetBaseLevel", [](std::string_view s) { return Level(&I::GetBaseLevel, s); })
        .StaticMethod("GetDisplay",
                      [](NullableText t, int level, bool replaceChar, int type) {
                          if (!t || t->empty()) {
                              return t;
                          }
                          // Wrapped explicitly because the early return yields a NullableText and
                          // a lambda's deduced return type must agree on both paths.
                          return NullableText{Unicode::ToUtf8(I::GetDisplay(
                              Utf16(t), level, replaceChar, static_cast<ArabicType>(type)))};
                      })
        .StaticMethod("GetBBCodeDisplay",
                      [](NullableText t, int level, int type) {
                          if (!t || t->empty()) {
                              return t;
                          }
                          return NullableText{Unicode::ToUtf8(
                              I::GetBBCodeDisplay(Utf16(t), level, static_cast<ArabicType>(type)))};
                      })
        .StaticMethod("AddALM", &TextOp<&I::AddALM>)
        .EndClass()
        .EndModule();
}

void BindSensitiveFilter(engine::LuaBinder& b) {
    using F = SensitiveFilter;
    b.BeginClass<F>("SensitiveFilter")
        .StaticMethod("AddWord",
                      [](int type, NullableText word, int exactMatch) {
                          // The converted string is a temporary that lives until the call returns,
                          // so the view is valid for just that long.
                          F::AddWord(type, std::u16string_view(Utf16(word)), exactMatch);
                      })
        .StaticMethod("ContainsSensitiveWord",
                      [](int type, NullableText text) {
                          return F::ContainsSensitiveWord(type, std::u16string_view(Utf16(text)));
                      })
        .StaticMethod("ContainsSensitiveWordExactly",
                      [](int type, NullableText text) {
                          return F::ContainsSensitiveWordExactly(type,
                                                                 std::u16string_view(Utf16(text)));
                      })
        .StaticMethod("Filter",
                      [](int type, NullableText text, NullableText replacement) {
                          // Nil text is filtered as empty text and gives a string, unlike
                          // GetDisplay, which hands nil back.
                          return Unicode::ToUtf8(F::Filter(type, Utf16(text), Utf16(replacement)));
                      })
        .StaticMethod("Clear", &F::Clear)
        .StaticMethod("ClearAll", &F::ClearAll)
        .EndClass();
}

}  // namespace

void UIBindings::Register(engine::LuaState& state) {
    engine::LuaBinder b(state);
    // BindBidi closes its module before returning, so SensitiveFilter is registered beside Bidi,
    // not inside it.
    BindBidi(b);
    BindSensitiveFilter(b);
}

}  // namespace qov
