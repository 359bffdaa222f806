#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qov {

// A picture the bridge decodes: the chat screenshot it keeps, or an uploaded picture it
// measures. RGB, 8 bits per channel, no mipmaps. Decoding PNG or JPEG resizes it to the
// picture; a failed decode leaves it as it was.
class SdkPicture {
public:
    SdkPicture(int width, int height, std::string name);

    bool LoadImage(std::span<const uint8_t> bytes);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::string& name() const { return name_; }
    // width x height x 3 bytes, rows top first.
    const std::vector<uint8_t>& pixels() const { return pixels_; }

private:
    int width_;
    int height_;
    std::string name_;
    std::vector<uint8_t> pixels_;
};

}  // namespace qov
