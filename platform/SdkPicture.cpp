/*
 * Decodes PNG or JPEG bytes with stb_image into a packed RGB buffer, which starts zeroed at the
 * constructed size and takes the picture's own size after a successful load.
 */
#include "platform/SdkPicture.h"

#include <limits>
#include <memory>

// Private to this file, so another decoder in the program cannot clash with it.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace qov {

namespace {

// Pictures beyond this many pixels a side are refused rather than allocated.
constexpr int kMaxSide = 16384;

struct StbFree {
    void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

}  // namespace

SdkPicture::SdkPicture(int width, int height, std::string name)
    : width_(width), height_(height), name_(std::move(name)) {
    pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3, 0);
}

bool SdkPicture::LoadImage(std::span<const uint8_t> bytes) {
    // stb_image takes the length as an int, so a longer span would not survive the cast below.
    if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        return false;
    }
    int w = 0;
    int h = 0;
    int channels = 0;
    int size = static_cast<int>(bytes.size());
    // Reads only the header, so oversized pictures are refused before decoding; the largest
    // accepted one needs 16384 * 16384 * 3 = 805306368 bytes.
    if (!stbi_info_from_memory(bytes.data(), size, &w, &h, &channels) || w <= 0 || h <= 0 ||
        w > kMaxSide || h > kMaxSide) {
        return false;
    }
    // The final 3 forces RGB output, while channels still reports the file's own count; sizes must
    // therefore use 3.
    std::unique_ptr<stbi_uc, StbFree> data(
        stbi_load_from_memory(bytes.data(), size, &w, &h, &channels, 3));
    if (!data) {
        return false;
    }
    size_t n = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
    // Members change only from here on, so a refused or undecodable picture leaves the previous
    // pixels and size.
    pixels_.assign(data.get(), data.get() + n);
    width_ = w;
    height_ = h;
    return true;
}

}  // namespace qov
