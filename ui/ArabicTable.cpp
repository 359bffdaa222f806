/*
 * Maps Arabic letters to their isolated presentation forms through one table built on first use.
 * The constructor gathers an ordered list, finding most forms by decomposition and giving a few
 * outright, then derives two arrays from it so that both queries are a range check and one index.
 */
#include "ui/ArabicTable.h"

#include <string>

#include "engine/text/Unicode.h"

namespace qov {

namespace {

// The isolated form in the Presentation Forms-B block, by its decomposition.
int IsolatedFormB(int letter) {
    std::u16string base;
    for (int c = 0xFE80; c <= 0xFEFC; ++c) {
        if (engine::Unicode::FormOf(static_cast<char32_t>(c), &base) ==
                engine::PositionalForm::Isolated &&
            base.size() == 1 && base[0] == letter) {
            return c;
        }
    }
    // With no matching form the letter stands for itself.
    return letter;
}

}  // namespace

const ArabicTable& ArabicTable::ArabicMapper() {
    static const ArabicTable table;
    return table;
}

ArabicTable::ArabicTable() {
    std::vector<int> order = {0x0621, 0x0627, 0x0623, 0x0624, 0x0625, 0x0649, 0x0626, 0x0628};
    for (int c = 0x062A; c <= 0x063A; ++c) {
        order.push_back(c);
    }
    for (int c = 0x0641; c <= 0x0648; ++c) {
        order.push_back(c);
    }
    for (int c : {0x064A, 0x0622, 0x0629}) {
        order.push_back(c);
    }
    for (int c : order) {
        // ALEF MAKSURA takes the Farsi yeh's forms, which join on both sides.
        mapList_.push_back({c, c == 0x0649 ? 0xFBFC : IsolatedFormB(c)});
    }
    for (ArabicMapping m : {ArabicMapping{0x067E, 0xFB56}, ArabicMapping{0x0686, 0xFB7A},
                            ArabicMapping{0x0698, 0xFB8A}, ArabicMapping{0x06AF, 0xFB92},
                            ArabicMapping{0x06A9, 0xFB8E}}) {
        mapList_.push_back(m);
    }
    for (const ArabicMapping& m : mapList_) {
        int& slot = byLetter_[m.from - 0x0600];
        // The first mapping of a letter wins; a zero slot means none was stored yet.
        if (slot == 0) {
            slot = m.to;
        }
        // The target is used as an offset from U+FB00, so it has to lie in U+FB00 to U+FEFF;
        // 0xFBFC lands at 0xFC.
        isTarget_[m.to - 0xFB00] = true;
    }
}

int ArabicTable::Convert(int c) const {
    if (c >= 0x0600 && c <= 0x06FF && byLetter_[c - 0x0600] != 0) {
        return byLetter_[c - 0x0600];
    }
    return c;
}

bool ArabicTable::IsTarget(int c) const {
    return c >= 0xFB00 && c <= 0xFEFF && isTarget_[c - 0xFB00];
}

}  // namespace qov
