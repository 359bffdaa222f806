#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/assets/Texture.h"
#include "engine/object/Color.h"

namespace engine {

// Pixels decoded off the main thread, waiting to become a texture.
struct DecodedImage {
    int width = 0;
    int height = 0;
    TextureFormat format = TextureFormat::RGBA32;
    bool mipmaps = false;
    bool readable = false;
    std::vector<uint8_t> pixels;  // rows bottom-up, in `format`
};

// A 2D texture with its pixels in memory. PNG and JPEG decode and encode; an image larger
// than the device's maximum texture size (SystemInfo::maxTextureSize) is refused. A texture
// that is not readable keeps its pixels for drawing but refuses pixel reads and encoding.
class Texture2D : public Texture {
    ENGINE_CREATABLE_TYPE(Texture2D, Texture, "Engine.Texture2D")

public:
    Texture2D() = default;
    // Sizes are clamped to 1..maximum texture size; new textures are readable.
    Texture2D(int width, int height, TextureFormat format = TextureFormat::RGBA32,
              bool mipChain = false);

    TextureFormat format() const { return format_; }
    bool mipmaps() const { return mipmaps_; }
    bool isReadable() const { return readable_; }
    int64_t memorySize() const override;
    // Mip chains add a third; a readable texture also counts its CPU copy.
    static int64_t ComputeMemorySize(int width, int height, TextureFormat format, bool mipmaps,
                                     bool readable);

    // Replaces size and pixels with the decoded PNG or JPEG, keeping the format. False (and
    // one log line) when it does not decode or is too large; the texture is then unchanged.
    bool LoadImage(const uint8_t* data, size_t size, bool markNonReadable = false);
    // Worker-safe decode. `maxSize` bounds width and height.
    static bool DecodeImage(const uint8_t* data, size_t size, int maxSize, TextureFormat format,
                            DecodedImage& out, std::string& error);
    void Adopt(DecodedImage&& image);

    // Empty (and one log line) for a texture that is not readable.
    std::vector<uint8_t> EncodeToPNG() const;
    std::vector<uint8_t> EncodeToJPG(int quality = 75) const;

    // (0, 0) is the bottom-left pixel. Out-of-range coordinates clamp.
    Color GetPixel(int x, int y) const;
    void SetPixel(int x, int y, const Color& color);
    const std::vector<uint8_t>& GetRawTextureData() const { return pixels_; }
    // False when the size does not match the texture's.
    bool LoadRawTextureData(const std::vector<uint8_t>& data);
    void Apply(bool updateMipmaps = true, bool makeNoLongerReadable = false);
    bool Reinitialize(int width, int height);

private:
    bool CheckReadable(const char* what) const;

    TextureFormat format_ = TextureFormat::RGBA32;
    bool mipmaps_ = false;
    bool readable_ = true;
    std::vector<uint8_t> pixels_;
};

}  // namespace engine
