#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text/Unicode.h"
#include "ui/Bidi.h"

namespace qov::Bidi {

// The bidirectional algorithm over one paragraph line of classes, with the label's bracket
// rules, and the text operations around it.
class BidiReference {
public:
    enum BracketType : uint8_t { kNone = 0, kOpen = 1, kClose = 2 };

    // `paragraphLevel` 0 or 1, or 2 to take it from the text.
    BidiReference(std::vector<engine::BidiClass> types, std::vector<uint8_t> pairTypes,
                  std::vector<char16_t> pairValues, int paragraphLevel);
    // An instance that Compute fills; it keeps its buffers from one line to the next.
    BidiReference() = default;
    void Compute(const engine::BidiClass* types, const uint8_t* pairTypes,
                 const char16_t* pairValues, size_t n, int paragraphLevel);

    int GetParagraphEmbeddingLevel() const { return paragraphLevel_; }
    // Resolved levels with the line rule applied to the whole text as one line.
    const std::vector<uint8_t>& GetLevels() const { return lineLevels_; }
    // Visual position -> logical index.
    std::vector<int> GetReordering() const;
    void GetReordering(std::vector<int>& order) const;

    static std::u16string ReplaceInputChar(std::u16string_view s);
    static int GetBaseLevel(std::u16string_view s);
    static int GetBBCodeBaseLevel(std::u16string_view s);
    static int GetHtmlBaseLevel(std::u16string_view s);
    static std::u16string AddALM(std::u16string_view s);
    static std::u16string GetDisplay(std::u16string_view s, int level, bool replaceChar,
                                     ArabicType type);
    static std::u16string GetBBCodeDisplay2(std::u16string_view s, int level, ArabicType type);
    static std::u16string GetSingleLineDisplay(std::u16string_view s, int level, bool replaceChar,
                                               ArabicType type);

    static void GetCodes(std::u16string_view s, ArabicType type,
                         std::vector<engine::BidiClass>& out);
    static void GetBracketTypes(std::u16string_view s, std::vector<uint8_t>& out);
    static void GetBracketValues(std::u16string_view s, std::vector<char16_t>& out);

private:
    void Run();
    void DetermineMatchingIsolates();
    int FirstStrongLevel(size_t from, size_t to) const;
    void DetermineExplicitLevels();
    void ResolveSequences();
    void ResolveSequence(const std::vector<int>& seq);

    // Scratch of the run resolution.
    std::vector<int> runStart_, runOf_, kept_, seq_, open_;
    std::vector<engine::BidiClass> t_;
    std::vector<std::pair<size_t, size_t>> pairs_;
    struct OpenBracket {
        char16_t value;
        size_t pos;
    };
    std::vector<OpenBracket> brackets_;
    struct Entry {
        uint8_t level;
        engine::BidiClass override;  // ON for none
        bool isolate;
    };
    std::vector<Entry> stack_;
    void ApplyLineRule();

    std::vector<engine::BidiClass> initial_;
    std::vector<uint8_t> pairTypes_;
    std::vector<char16_t> pairValues_;
    int paragraphLevel_ = 0;
    std::vector<engine::BidiClass> types_;
    std::vector<uint8_t> explicit_;
    std::vector<uint8_t> levels_;
    std::vector<uint8_t> lineLevels_;
    std::vector<int> matchingPDI_;
    std::vector<int> matchingInitiator_;
};

}  // namespace qov::Bidi
