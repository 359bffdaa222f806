#pragma once

#include <cmath>
#include <cstdint>

namespace engine {

// An RGBA colour, each channel 0..1.
struct Color {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;

    bool operator==(const Color& o) const = default;
};

// An RGBA colour of one byte per channel, as vertex colours are stored.
struct Color32 {
    uint8_t r = 255;
    uint8_t g = 255;
    uint8_t b = 255;
    uint8_t a = 255;

    constexpr Color32() = default;
    constexpr Color32(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_)
        : r(r_), g(g_), b(b_), a(a_) {}
    // Channels are clamped to 0..1 (NaN reads as 0) and rounded.
    explicit Color32(const Color& c) : r(Byte(c.r)), g(Byte(c.g)), b(Byte(c.b)), a(Byte(c.a)) {}
    Color ToColor() const { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }
    constexpr bool operator==(const Color32& o) const = default;

    static uint8_t Byte(float v) {
        if (!(v > 0.0f)) {
            return 0;
        }
        return v >= 1.0f ? 255 : static_cast<uint8_t>(std::lround(v * 255.0f));
    }
};

}  // namespace engine
