/*
 * Keeps a texture as one tightly packed byte buffer, rows bottom-up, and converts between it,
 * image files and float colours. Loading has two stages: DecodeImage fills a DecodedImage without
 * touching a texture, then Adopt moves the result in, so a failed decode leaves the old pixels
 * alone. Encoding reads back through GetPixel, flips the rows to top first and hands them to
 * stb_image_write. Size, format and buffer length must change together, because pixel offsets are
 * computed from the first two.
 */
#include "engine/assets/Texture2D.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <stb_image.h>
#include <stb_image_write.h>

#include "engine/app/Logger.h"
#include "engine/app/SystemInfo.h"

namespace engine {

// There is no default case, so an integer cast to the enum that matches no format reaches the
// final 0. The constructor and DecodeImage use that 0 as their test for an unknown format.
int BytesPerPixel(TextureFormat format) {
    switch (format) {
        case TextureFormat::Alpha8:
            return 1;
        case TextureFormat::RGB24:
            return 3;
        case TextureFormat::RGBA32:
        case TextureFormat::ARGB32:
            return 4;
    }
    return 0;
}

namespace {

// Falls back when the reported limit is zero or negative. The constructor needs a result of at
// least 1, since std::clamp is undefined when its upper bound is below its lower one.
int MaxSize() {
    const int m = SystemInfo::maxTextureSize();
    return m > 0 ? m : 16384;
}

// RGBA (top row first) into `format` with rows bottom-up.
std::vector<uint8_t> FromRgbaTopDown(const uint8_t* rgba, int w, int h, TextureFormat format) {
    const int bpp = BytesPerPixel(format);
    std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h) *
                             static_cast<size_t>(bpp));
    for (int y = 0; y < h; ++y) {
        // Output row y takes input row h - 1 - y: with h = 4, row 0 reads input row 3, the bottom
        // of the image.
        const uint8_t* src = rgba + static_cast<size_t>(h - 1 - y) * static_cast<size_t>(w) * 4;
        uint8_t* dst = out.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * bpp;
        for (int x = 0; x < w; ++x, src += 4, dst += bpp) {
            switch (format) {
                case TextureFormat::Alpha8:
                    // Only alpha survives. An image file without alpha gives 255 throughout,
                    // because stb_image fills the missing channel as opaque.
                    dst[0] = src[3];
                    break;
                case TextureFormat::RGB24:
                    dst[0] = src[0];
                    dst[1] = src[1];
                    dst[2] = src[2];
                    break;
                case TextureFormat::RGBA32:
                    std::memcpy(dst, src, 4);
                    break;
                case TextureFormat::ARGB32:
                    dst[0] = src[3];
                    dst[1] = src[0];
                    dst[2] = src[1];
                    dst[3] = src[2];
                    break;
            }
        }
    }
    return out;
}

uint8_t ToByte(float v) {
    // Written as a negated test so that NaN, which fails every comparison, also becomes 0 and
    // never reaches lround.
    if (!(v > 0.0f)) {
        return 0;
    }
    if (v >= 1.0f) {
        return 255;
    }
    // Rounds to nearest: 0.5 gives 127.5 and so 128. A byte that GetPixel returned as b / 255
    // comes back as the same byte.
    return static_cast<uint8_t>(std::lround(v * 255.0f));
}

// The stb_image_write callback. It can be called several times for one image, so each chunk is
// appended to the vector passed as context.
void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

}  // namespace

// An unknown format becomes RGBA32 before the buffer is sized, so the body must use format_ and
// not the parameter.
Texture2D::Texture2D(int width, int height, TextureFormat format, bool mipChain)
    : format_(BytesPerPixel(format) ? format : TextureFormat::RGBA32), mipmaps_(mipChain) {
    width_ = std::clamp(width, 1, MaxSize());
    height_ = std::clamp(height, 1, MaxSize());
    pixels_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) *
                       static_cast<size_t>(BytesPerPixel(format_)),
                   0);
}

int64_t Texture2D::ComputeMemorySize(int width, int height, TextureFormat format, bool mipmaps,
                                     bool readable) {
    if (width <= 0 || height <= 0) {
        return 0;
    }
    // 64-bit from the first factor: 32768 x 32768 x 4 would overflow an int. For 256 x 256 RGBA32
    // the base is 262144 bytes, mips make it 349525, and a readable texture counts 699050. This is
    // an estimate; pixels_ itself holds only the base level.
    int64_t bytes = int64_t{width} * height * BytesPerPixel(format);
    if (mipmaps) {
        bytes += bytes / 3;
    }
    return readable ? bytes * 2 : bytes;
}

int64_t Texture2D::memorySize() const {
    return ComputeMemorySize(width_, height_, format_, mipmaps_, readable_);
}

bool Texture2D::DecodeImage(const uint8_t* data, size_t size, int maxSize, TextureFormat format,
                            DecodedImage& out, std::string& error) {
    if (BytesPerPixel(format) == 0) {
        error = "unknown texture format";
        return false;
    }
    // stb_image takes the length as an int, so a larger size must be refused before the casts
    // below.
    if (!data || size == 0 || size > static_cast<size_t>(std::numeric_limits<int>::max())) {
        error = "the image is empty or too large to decode";
        return false;
    }
    int w = 0;
    int h = 0;
    int comp = 0;
    // Reads only the header, so an oversized image is refused before memory for its pixels is
    // allocated.
    if (!stbi_info_from_memory(data, static_cast<int>(size), &w, &h, &comp)) {
        error = std::string("the image does not decode: ") + stbi_failure_reason();
        return false;
    }
    if (w <= 0 || h <= 0 || w > maxSize || h > maxSize) {
        error = "the image is " + std::to_string(w) + "x" + std::to_string(h) +
                ", larger than the maximum texture size " + std::to_string(maxSize);
        return false;
    }
    // The final 4 forces RGBA output whatever the file holds, which is the layout FromRgbaTopDown
    // expects; comp still receives the file's own channel count.
    stbi_uc* rgba = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &comp, 4);
    if (!rgba) {
        error = std::string("the image does not decode: ") + stbi_failure_reason();
        return false;
    }
    out.width = w;
    out.height = h;
    out.format = format;
    out.pixels = FromRgbaTopDown(rgba, w, h, format);
    stbi_image_free(rgba);
    return true;
}

// Takes every field as given. DecodeImage leaves mipmaps and readable untouched and both default
// to false, so a caller sets them before this call.
void Texture2D::Adopt(DecodedImage&& image) {
    width_ = image.width;
    height_ = image.height;
    format_ = image.format;
    mipmaps_ = image.mipmaps;
    readable_ = image.readable;
    pixels_ = std::move(image.pixels);
}

bool Texture2D::LoadImage(const uint8_t* data, size_t size, bool markNonReadable) {
    DecodedImage img;
    std::string error;
    if (!DecodeImage(data, size, MaxSize(), format_, img, error)) {
        Logger::LogError("Texture2D.LoadImage \"" + name() + "\": " + error);
        return false;
    }
    img.mipmaps = mipmaps_;
    // Readability is set afresh, so a load without markNonReadable makes a non-readable texture
    // readable again.
    img.readable = !markNonReadable;
    Adopt(std::move(img));
    return true;
}

bool Texture2D::CheckReadable(const char* what) const {
    if (!readable_) {
        Logger::LogError(std::string("Texture2D.") + what + ": \"" + name() + "\" is not readable");
        return false;
    }
    return true;
}

Color Texture2D::GetPixel(int x, int y) const {
    // The empty test covers a default-constructed texture, whose width of 0 would give the clamp
    // below an upper bound of -1.
    if (!CheckReadable("GetPixel") || pixels_.empty()) {
        return Color{0, 0, 0, 0};
    }
    x = std::clamp(x, 0, width_ - 1);
    y = std::clamp(y, 0, height_ - 1);
    const int bpp = BytesPerPixel(format_);
    // With width 4 in RGBA32, pixel (2, 1) starts at byte (1 * 4 + 2) * 4 = 24.
    const uint8_t* p = pixels_.data() + (static_cast<size_t>(y) * width_ + x) * bpp;
    auto f = [](uint8_t b) { return static_cast<float>(b) / 255.0f; };
    switch (format_) {
        case TextureFormat::Alpha8:
            return Color{1, 1, 1, f(p[0])};
        case TextureFormat::RGB24:
            return Color{f(p[0]), f(p[1]), f(p[2]), 1};
        case TextureFormat::RGBA32:
            return Color{f(p[0]), f(p[1]), f(p[2]), f(p[3])};
        case TextureFormat::ARGB32:
            return Color{f(p[1]), f(p[2]), f(p[3]), f(p[0])};
    }
    return Color{};
}

void Texture2D::SetPixel(int x, int y, const Color& c) {
    if (!CheckReadable("SetPixel") || pixels_.empty()) {
        return;
    }
    x = std::clamp(x, 0, width_ - 1);
    y = std::clamp(y, 0, height_ - 1);
    const int bpp = BytesPerPixel(format_);
    uint8_t* p = pixels_.data() + (static_cast<size_t>(y) * width_ + x) * bpp;
    switch (format_) {
        case TextureFormat::Alpha8:
            p[0] = ToByte(c.a);
            break;
        case TextureFormat::RGB24:
            p[0] = ToByte(c.r);
            p[1] = ToByte(c.g);
            p[2] = ToByte(c.b);
            break;
        case TextureFormat::RGBA32:
            p[0] = ToByte(c.r);
            p[1] = ToByte(c.g);
            p[2] = ToByte(c.b);
            p[3] = ToByte(c.a);
            break;
        case TextureFormat::ARGB32:
            p[0] = ToByte(c.a);
            p[1] = ToByte(c.r);
            p[2] = ToByte(c.g);
            p[3] = ToByte(c.b);
            break;
    }
}

bool Texture2D::LoadRawTextureData(const std::vector<uint8_t>& data) {
    // The length must match exactly: a 2 x 2 RGB24 texture takes 12 bytes, already in its own
    // format and row order.
    if (data.size() != pixels_.size()) {
        Logger::LogError("Texture2D.LoadRawTextureData: \"" + name() + "\" needs " +
                         std::to_string(pixels_.size()) + " bytes, got " +
                         std::to_string(data.size()));
        return false;
    }
    pixels_ = data;
    return true;
}

void Texture2D::Apply(bool updateMipmaps, bool makeNoLongerReadable) {
    (void)updateMipmaps;  // pixels are drawn from memory; there is no device copy to refresh
    if (makeNoLongerReadable) {
        readable_ = false;
    }
}

bool Texture2D::Reinitialize(int width, int height) {
    // Refuses bad sizes, where the constructor clamps them. On success the old pixels are replaced
    // by zeros, while format, mipmaps and readability stay.
    if (width <= 0 || height <= 0 || width > MaxSize() || height > MaxSize()) {
        Logger::LogError("Texture2D.Reinitialize: size " + std::to_string(width) + "x" +
                         std::to_string(height) + " is out of range");
        return false;
    }
    width_ = width;
    height_ = height;
    pixels_.assign(static_cast<size_t>(width) * height * BytesPerPixel(format_), 0);
    return true;
}

namespace {

// This texture's pixels as RGB or RGBA, top row first, for the encoders.
std::vector<uint8_t> ForEncoding(const Texture2D& t, int channels) {
    const int w = t.width();
    const int h = t.height();
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * channels);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Going through GetPixel reuses its format handling. Callers check readability first,
            // otherwise each pixel would log an error and come out as zero.
            const Color c = t.GetPixel(x, h - 1 - y);
            uint8_t* d = out.data() + (static_cast<size_t>(y) * w + x) * channels;
            d[0] = ToByte(c.r);
            d[1] = ToByte(c.g);
            d[2] = ToByte(c.b);
            if (channels == 4) {
                d[3] = ToByte(c.a);
            }
        }
    }
    return out;
}

}  // namespace

std::vector<uint8_t> Texture2D::EncodeToPNG() const {
    std::vector<uint8_t> out;
    if (!CheckReadable("EncodeToPNG") || pixels_.empty()) {
        return out;
    }
    const std::vector<uint8_t> rgba = ForEncoding(*this, 4);
    if (!stbi_write_png_to_func(&AppendBytes, &out, width_, height_, 4, rgba.data(), width_ * 4)) {
        Logger::LogError("Texture2D.EncodeToPNG: \"" + name() + "\" did not encode");
        // Drops whatever the callback had already appended, so failure gives an empty result and
        // not a truncated file.
        out.clear();
    }
    return out;
}

std::vector<uint8_t> Texture2D::EncodeToJPG(int quality) const {
    std::vector<uint8_t> out;
    if (!CheckReadable("EncodeToJPG") || pixels_.empty()) {
        return out;
    }
    // JPEG has no alpha, so it is dropped; an Alpha8 texture, which reads as white, encodes as
    // plain white.
    const std::vector<uint8_t> rgb = ForEncoding(*this, 3);
    if (!stbi_write_jpg_to_func(&AppendBytes, &out, width_, height_, 3, rgb.data(),
                                std::clamp(quality, 1, 100))) {
        Logger::LogError("Texture2D.EncodeToJPG: \"" + name() + "\" did not encode");
        out.clear();
    }
    return out;
}

}  // namespace engine
