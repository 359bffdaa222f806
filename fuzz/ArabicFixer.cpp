#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzText.h"
#include "ui/ArabicFixer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::FuzzText in = fuzz::Decode(data, size);
    const bool showTashkeel = in.mode & 2;
    const bool hindu = in.mode & 4;
    const bool markup = in.mode & 8;
    const std::u16string out = qov::ArabicFixer::Fix(in.text, showTashkeel, hindu, markup);
    if (engine::Unicode::IsWellFormed(in.text)) {
        fuzz::Require(engine::Unicode::IsWellFormed(out));
    }
    // Marks combine, ligatures drop their alef: nothing grows unless markup tags are added.
    if (!markup) {
        fuzz::Require(out.size() <= in.text.size());
    }
    return 0;
}
