#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qov {

// Word lists per filter type, matched on normalised text (compatibility forms folded,
// lower case, spaces and invisible characters ignored) one text element at a time.
class SensitiveFilter {
public:
    // One node of a type's word tree; the nodes live in one array, so a tree is freed
    // without walking it.
    struct TrieNode {
        bool isEnd = false;   // an entry that matches anywhere
        bool isWord = false;  // an entry that matches only as a whole word
    };

    static void AddWord(int filterType, std::u16string_view word, int exactMatch);
    static bool ContainsSensitiveWord(int filterType, std::u16string_view text);
    static bool ContainsSensitiveWordExactly(int filterType, std::u16string_view text);
    static std::u16string Filter(int filterType, std::u16string_view text,
                                 std::u16string_view replacement);
    static void Clear(int filterType);
    static void ClearAll();

    static void AddWord(int filterType, std::string_view word, int exactMatch);
    static bool ContainsSensitiveWord(int filterType, std::string_view text);
    static bool ContainsSensitiveWordExactly(int filterType, std::string_view text);
    static std::string Filter(int filterType, std::string_view text, std::string_view replacement);

    // A word boundary of the normalised text: outside it, or an ASCII character that is no
    // letter or digit.
    static bool IsNormalSymbol(std::u16string_view text, long index);

    class Trie;
    // One normalised text element.
    struct Element {
        uint32_t key;         // the element's code point, or an interned id for longer ones
        uint32_t begin, end;  // in the normalised text
        uint32_t owner;       // the input element it came from
        bool spaceBefore;     // a space or control element was dropped right before it
    };
    struct Normalized {
        std::u16string text;
        std::vector<Element> elements;
    };

private:
    static std::unordered_map<int, Trie>& Tries();
};

}  // namespace qov
