#pragma once

#include <vector>

namespace qov {

// One Arabic letter and its isolated presentation form.
struct ArabicMapping {
    int from;
    int to;
};

// The letters the input's Arabic fixer shapes, each with its isolated form; the other forms
// of a target follow it (+1 final, +2 initial, +3 medial).
class ArabicTable {
public:
    static const ArabicTable& ArabicMapper();

    // The isolated form of `c`, or `c` when the table does not hold it.
    int Convert(int c) const;
    // True for the isolated forms the table maps to.
    bool IsTarget(int c) const;
    const std::vector<ArabicMapping>& mapList() const { return mapList_; }

private:
    ArabicTable();

    std::vector<ArabicMapping> mapList_;
    // Indexed by letter - U+0600, 0 where the table has no entry.
    int byLetter_[0x100] = {};
    // Indexed by form - U+FB00.
    bool isTarget_[0x400] = {};
};

}  // namespace qov
