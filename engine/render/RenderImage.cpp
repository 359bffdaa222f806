/*
 * Holds an RGBA pixel buffer and turns it into PNG bytes or a PNG file. WritePNG relies on
 * EncodePNG, which reports an empty image or a failed encode as an empty vector.
 */
#include "engine/render/RenderImage.h"

#include <stb_image_write.h>

#include <algorithm>
#include <fstream>

#include "engine/app/Logger.h"

namespace engine {

namespace {
// Callback for stb_image_write: context is the output vector, and each block is added after the
// bytes already there.
void Append(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}
}  // namespace

void RenderImage::Reset(int width, int height, Color32 fill) {
    // Both sizes drop to 0 together with the pixels, so At rejects every coordinate of an empty
    // image.
    if (width < 1 || height < 1) {
        width_ = height_ = 0;
        pixels_.clear();
        return;
    }
    width_ = width;
    height_ = height;
    pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    Clear(fill);
}

void RenderImage::Clear(Color32 fill) {
    for (size_t i = 0; i + 3 < pixels_.size(); i += 4) {
        pixels_[i] = fill.r;
        pixels_[i + 1] = fill.g;
        pixels_[i + 2] = fill.b;
        pixels_[i + 3] = fill.a;
    }
}

Color32 RenderImage::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        return {0, 0, 0, 0};
    }
    // Four bytes per pixel: at width 10, pixel (3, 2) starts at byte (2 * 10 + 3) * 4 = 92.
    const uint8_t* p = pixels_.data() + (static_cast<size_t>(y) * width_ + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

std::vector<uint8_t> RenderImage::EncodePNG() const {
    std::vector<uint8_t> out;
    if (empty() ||
        !stbi_write_png_to_func(&Append, &out, width_, height_, 4, pixels_.data(), width_ * 4)) {
        out.clear();
    }
    return out;
}

bool RenderImage::WritePNG(const std::string& path) const {
    const std::vector<uint8_t> png = EncodePNG();
    if (png.empty()) {
        Logger::LogError("RenderImage.WritePNG: nothing to write to \"" + path + "\"");
        return false;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Closed before the check, so that a failure to flush the last buffered bytes also counts.
    out.close();
    if (!out) {
        Logger::LogError("RenderImage.WritePNG: cannot write \"" + path + "\"");
        return false;
    }
    return true;
}

}  // namespace engine
