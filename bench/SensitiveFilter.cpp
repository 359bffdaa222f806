// The sensitive-word filter loading a 20,000-word list and masking 10,000 chat lines,
// beside a plain Aho-Corasick matcher over text normalised beforehand (code points folded
// and lower-cased, invisible characters removed, outside the timing).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/text/Unicode.h"
#include "ui/SensitiveFilter.h"

namespace {

using engine::Unicode;

// Times two matchers on one corpus, each with a load and a filter benchmark. TheCorpus builds the
// words and lines once and all four benchmarks read them; the filter gets raw UTF-16 and the exact
// flags, while the baseline gets code points from Prenormalise and no flags. The filter's words
// are static state, so its benchmarks call ClearAll before adding words and again when done.
// AhoCorasick keeps everything in the object, and Build has to run before Mask, whose lookups need
// a non-empty table.
struct Corpus {
    std::vector<std::u16string> words;
    std::vector<int> exact;
    std::vector<std::u16string> lines;
};

std::u16string LatinWord(std::mt19937& rng, bool fullWidth) {
    std::u16string w;
    const int n = 3 + static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i) {
        const char16_t c = static_cast<char16_t>((rng() % 3 == 0 ? u'A' : u'a') + rng() % 26);
        // Moves ASCII into the full-width forms: 'A' is 0x41, less 0x21 plus 0xFF01 gives 0xFF21.
        // NFKC turns it back into 'A'.
        w.push_back(fullWidth ? static_cast<char16_t>(c - u'!' + 0xFF01) : c);
    }
    return w;
}

std::u16string CjkWord(std::mt19937& rng) {
    std::u16string w;
    const int n = 2 + static_cast<int>(rng() % 3);
    for (int i = 0; i < n; ++i) {
        w.push_back(static_cast<char16_t>(0x4E00 + rng() % 3000));
    }
    return w;
}

const Corpus& TheCorpus() {
    // Built on the first call, which every benchmark makes before its timed loop, so generation is
    // never measured. The fixed seed gives repeated runs of one build the same data.
    static const Corpus corpus = [] {
        Corpus c;
        std::mt19937 rng(2024);
        for (int i = 0; i < 20000; ++i) {
            const int kind = static_cast<int>(rng() % 10);
            c.words.push_back(kind < 4 ? LatinWord(rng, kind == 0) : CjkWord(rng));
            c.exact.push_back(rng() % 10 == 0 ? 1 : 0);
        }
        for (int i = 0; i < 10000; ++i) {
            std::u16string line;
            const size_t target = 10 + rng() % 31;
            while (line.size() < target) {
                const int kind = static_cast<int>(rng() % 20);
                if (kind < 7) {
                    line += LatinWord(rng, false);
                    line.push_back(u' ');
                } else if (kind < 15) {
                    line += CjkWord(rng);
                } else if (kind < 17) {
                    // Two kinds in twenty plant a listed word; elsewhere a match comes only by
                    // chance.
                    line += c.words[rng() % c.words.size()];
                } else if (kind < 18) {
                    line += u"\U0001F600";
                } else {
                    line += u"!, ";
                }
            }
            c.lines.push_back(line);
        }
        return c;
    }();
    return corpus;
}

void BM_SensitiveFilterLoad(benchmark::State& state) {
    const Corpus& c = TheCorpus();
    for (auto _ : state) {
        // Clearing is inside the timed loop so that each pass loads into an empty filter; its cost
        // is part of the result.
        qov::SensitiveFilter::ClearAll();
        for (size_t i = 0; i < c.words.size(); ++i) {
            qov::SensitiveFilter::AddWord(1, c.words[i], c.exact[i]);
        }
    }
    qov::SensitiveFilter::ClearAll();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.words.size()));
}
BENCHMARK(BM_SensitiveFilterLoad)->Unit(benchmark::kMillisecond);

void BM_SensitiveFilterFilter(benchmark::State& state) {
    const Corpus& c = TheCorpus();
    qov::SensitiveFilter::ClearAll();
    for (size_t i = 0; i < c.words.size(); ++i) {
        qov::SensitiveFilter::AddWord(1, c.words[i], c.exact[i]);
    }
    for (auto _ : state) {
        for (const auto& line : c.lines) {
            benchmark::DoNotOptimize(qov::SensitiveFilter::Filter(1, line, u"*"));
        }
    }
    qov::SensitiveFilter::ClearAll();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(c.lines.size()));
}
BENCHMARK(BM_SensitiveFilterFilter)->Unit(benchmark::kMillisecond);

// ---- the baseline ----

// Code points of the text folded the way the filter folds it, spaces and invisible
// characters left out.
std::vector<char32_t> Prenormalise(const std::u16string& s) {
    // Folding comes before decoding because it can change the text's length. U+FF21, a space and
    // 'b' come out as 'a', 'b', so positions in the result don't map back to the original string.
    const std::u16string t = Unicode::ToLower(Unicode::NormalizeKC(s));
    std::vector<char32_t> out;
    for (size_t i = 0; i < t.size();) {
        size_t n = 1;
        const char32_t c = Unicode::CodePointAt(t, i, &n);
        i += n;
        const auto g = Unicode::Category(c);
        if (g != engine::GeneralCategory::Zs && g != engine::GeneralCategory::Cc &&
            g != engine::GeneralCategory::Cf) {
            out.push_back(c);
        }
    }
    return out;
}

// Aho-Corasick with its edges in one open-addressed table keyed by (state, code point).
class AhoCorasick {
public:
    // Starts from scratch, so a second call keeps nothing of the first. A repeated word walks the
    // same states and rewrites the same length; an empty one adds nothing.
    void Build(const std::vector<std::vector<char32_t>>& words) {
        nodes_.assign(1, Node{});
        // The size starts at a power of two and only doubles, which lets probes wrap with a bit
        // mask.
        slots_.assign(64, Slot{});
        count_ = 0;
        for (const auto& w : words) {
            uint32_t s = 0;
            for (char32_t c : w) {
                uint32_t next = Child(s, c);
                if (next == kNone) {
                    next = static_cast<uint32_t>(nodes_.size());
                    nodes_.push_back(Node{});
                    nodes_[next].depth = nodes_[s].depth + 1;
                    Insert(s, c, next);
                }
                s = next;
            }
            if (!w.empty()) {
                nodes_[s].word = nodes_[s].depth;
            }
        }
        // Breadth first: failure links and the longest word ending at each state.
        std::vector<uint32_t> queue{0};
        // The hash table can't list one state's edges, so they are regrouped by parent, the upper
        // 32 bits of each key. Mask doesn't use this copy.
        children_.assign(nodes_.size(), {});
        for (const Slot& slot : slots_) {
            if (slot.key != kEmpty) {
                children_[slot.key >> 32].push_back(
                    {static_cast<char32_t>(slot.key & 0xFFFFFFFF), slot.child});
            }
        }
        // The queue grows while it is read, hence the index. Shallower states come first, so each
        // link followed here leads to a state whose fail and longest are already final.
        for (size_t q = 0; q < queue.size(); ++q) {
            const uint32_t s = queue[q];
            for (const auto& [c, child] : children_[s]) {
                uint32_t f = nodes_[s].fail;
                uint32_t link = 0;
                // Children of the root keep link 0. A search from the root would find the child
                // itself, and a state failing to itself would make Mask loop forever.
                if (s != 0) {
                    while (true) {
                        const uint32_t g = Child(f, c);
                        if (g != kNone) {
                            link = g;
                            break;
                        }
                        if (f == 0) {
                            break;
                        }
                        f = nodes_[f].fail;
                    }
                }
                nodes_[child].fail = link;
                // With the words abcd and bc, state abc ends no word itself but links to bc, so
                // its longest is max(0, 2) = 2.
                nodes_[child].longest = std::max(nodes_[child].word, nodes_[link].longest);
                queue.push_back(child);
            }
        }
    }

    // Marks every code point covered by a match.
    void Mask(const std::vector<char32_t>& text, std::vector<char32_t>& out) const {
        out = text;
        uint32_t s = 0;
        size_t marked = 0;  // everything before it that is covered is marked
        for (size_t i = 0; i < text.size(); ++i) {
            // Climbs failure links until a state has an edge for this code point, or stays at the
            // root if none has. Each climb gives up depth gained from earlier code points, so the
            // climbs over a whole text are linear in its length.
            while (true) {
                const uint32_t g = Child(s, text[i]);
                if (g != kNone) {
                    s = g;
                    break;
                }
                if (s == 0) {
                    break;
                }
                s = nodes_[s].fail;
            }
            // A state is never deeper than the number of code points read, so len is at most i + 1
            // and the subtraction below can't wrap.
            if (const uint32_t len = nodes_[s].longest; len > 0) {
                for (size_t k = std::max(i + 1 - len, marked); k <= i; ++k) {
                    out[k] = U'*';
                }
                marked = i + 1;
            }
        }
    }

private:
    // No edge can have this key: its lower half would be 0xFFFFFFFF, and code points end at
    // 0x10FFFF.
    static constexpr uint64_t kEmpty = ~0ULL;
    static constexpr uint32_t kNone = ~0U;
    struct Node {
        uint32_t fail = 0;
        uint32_t depth = 0;
        uint32_t word = 0;
        uint32_t longest = 0;
    };
    // The table index uses the low bits while the state number sits in the key's upper half, so
    // the shifts carry it down. Otherwise one code point would start at the same slot under every
    // state.
    static uint64_t Mix(uint64_t x) {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        return x;
    }
    // Key and child side by side, as the filter keeps them.
    struct Slot {
        uint64_t key = kEmpty;
        uint32_t child = 0;
    };
    uint32_t Child(uint32_t s, char32_t c) const {
        const uint64_t k = (static_cast<uint64_t>(s) << 32) | c;
        const size_t mask = slots_.size() - 1;
        // Linear probing stops at the key or at an empty slot. Insert leaves at least half the
        // slots empty, so the loop ends.
        for (size_t i = Mix(k) & mask;; i = (i + 1) & mask) {
            if (slots_[i].key == k) {
                return slots_[i].child;
            }
            if (slots_[i].key == kEmpty) {
                return kNone;
            }
        }
    }
    void Insert(uint32_t s, char32_t c, uint32_t v) {
        // 64 slots take 32 edges; the 33rd, with 66 > 64, doubles them to 128. Slots depend on the
        // size, so every key is placed again, and Put recounts them from zero.
        if ((count_ + 1) * 2 > slots_.size()) {
            std::vector<Slot> old = std::move(slots_);
            slots_.assign(old.size() * 2, Slot{});
            count_ = 0;
            for (const Slot& slot : old) {
                if (slot.key != kEmpty) {
                    Put(slot.key, slot.child);
                }
            }
        }
        Put((static_cast<uint64_t>(s) << 32) | c, v);
    }
    // Doesn't check for an existing key: Build inserts only after Child returned kNone.
    void Put(uint64_t k, uint32_t v) {
        const size_t mask = slots_.size() - 1;
        size_t i = Mix(k) & mask;
        while (slots_[i].key != kEmpty) {
            i = (i + 1) & mask;
        }
        slots_[i] = {k, v};
        ++count_;
    }

    std::vector<Node> nodes_;
    std::vector<Slot> slots_;
    size_t count_ = 0;
    std::vector<std::vector<std::pair<char32_t, uint32_t>>> children_;
};

void BM_AhoCorasickLoad(benchmark::State& state) {
    const Corpus& c = TheCorpus();
    std::vector<std::vector<char32_t>> words;
    for (const auto& w : c.words) {
        words.push_back(Prenormalise(w));
    }
    AhoCorasick ac;
    for (auto _ : state) {
        ac.Build(words);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(words.size()));
}
BENCHMARK(BM_AhoCorasickLoad)->Unit(benchmark::kMillisecond);

void BM_AhoCorasickFilter(benchmark::State& state) {
    const Corpus& c = TheCorpus();
    std::vector<std::vector<char32_t>> words;
    for (const auto& w : c.words) {
        words.push_back(Prenormalise(w));
    }
    std::vector<std::vector<char32_t>> lines;
    for (const auto& l : c.lines) {
        lines.push_back(Prenormalise(l));
    }
    AhoCorasick ac;
    ac.Build(words);
    std::vector<char32_t> out;
    for (auto _ : state) {
        for (const auto& l : lines) {
            ac.Mask(l, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lines.size()));
}
BENCHMARK(BM_AhoCorasickFilter)->Unit(benchmark::kMillisecond);

}  // namespace
