#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/object/Color.h"

namespace engine {

// An RGBA image of one byte per channel, rows from the top, as screens and PNG files
// count them.
class RenderImage {
public:
    RenderImage() = default;
    RenderImage(int width, int height, Color32 fill = {0, 0, 0, 255}) {
        Reset(width, height, fill);
    }

    // Sizes below 1 make an empty image.
    void Reset(int width, int height, Color32 fill = {0, 0, 0, 255});
    void Clear(Color32 fill);
    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return pixels_.empty(); }
    // (0, 0) is the top-left pixel; out-of-range reads give transparent black.
    Color32 At(int x, int y) const;
    uint8_t* Row(int y) { return pixels_.data() + static_cast<size_t>(y) * width_ * 4; }
    const std::vector<uint8_t>& pixels() const { return pixels_; }

    std::vector<uint8_t> EncodePNG() const;
    // False (and one log line) when the file cannot be written.
    bool WritePNG(const std::string& path) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> pixels_;
};

}  // namespace engine
