#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/text/Unicode.h"

namespace fuzz {

// The first byte picks the switches; its low bit says how the rest becomes UTF-16: set,
// the rest is UTF-8 (so seed files stay readable text); clear, raw little-endian units
// (every unit value, lone surrogates included).
struct FuzzText {
    uint8_t mode = 0;
    std::u16string text;
};

inline FuzzText Decode(const uint8_t* data, size_t size) {
    FuzzText t;
    if (size == 0) {
        return t;
    }
    t.mode = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (t.mode & 1) {
        t.text = engine::Unicode::FromUtf8(rest);
    } else {
        for (size_t i = 0; i + 1 < rest.size(); i += 2) {
            t.text.push_back(static_cast<char16_t>(static_cast<uint8_t>(rest[i]) |
                                                   (static_cast<uint8_t>(rest[i + 1]) << 8)));
        }
    }
    return t;
}

// A broken promise is a crash the fuzzer reports.
inline void Require(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace fuzz
