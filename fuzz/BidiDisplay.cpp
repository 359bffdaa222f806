/*
 * Fuzzes the bidi display functions with decoded text and aborts if well-formed input gives
 * ill-formed output or the plain display grows.
 */
#include <cstddef>
#include <cstdint>

#include "engine/app/Logger.h"
#include "fuzz/FuzzText.h"
#include "ui/Bidi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        engine::Logger::SetConsoleEcho(false);
        return true;
    }();
    (void)quiet;
    const fuzz::FuzzText in = fuzz::Decode(data, size);
    // Bit 0 of the mode belongs to Decode, so the switches start at bit 1, and level and type
    // share bits: mode 11 gives level 5 % 3 = 2 and type 1.
    const int level = (in.mode >> 1) % 3;
    const auto type = static_cast<qov::ArabicType>((in.mode >> 3) & 7);
    const bool replaceChar = in.mode & 64;
    using qov::Bidi::BidiInterface;
    const std::u16string out = BidiInterface::GetDisplay(in.text, level, replaceChar, type);
    const std::u16string tagged = BidiInterface::GetBBCodeDisplay(in.text, level, type);
    (void)BidiInterface::GetBaseLevel(in.text);
    (void)BidiInterface::GetBBCodeBaseLevel(in.text);
    (void)BidiInterface::GetHtmlBaseLevel(in.text);
    (void)BidiInterface::AddALM(in.text);
    // Raw input may hold lone surrogates, so well-formed output is demanded just for well-formed
    // input.
    if (engine::Unicode::IsWellFormed(in.text)) {
        fuzz::Require(engine::Unicode::IsWellFormed(out));
        fuzz::Require(engine::Unicode::IsWellFormed(tagged));
    }
    // Shaping, escapes and hidden controls only ever take characters away.
    fuzz::Require(out.size() <= in.text.size());
    return 0;
}
