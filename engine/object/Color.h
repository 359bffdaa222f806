#pragma once

namespace engine {

// An RGBA colour, each channel 0..1.
struct Color {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;

    bool operator==(const Color& o) const = default;
};

}  // namespace engine
