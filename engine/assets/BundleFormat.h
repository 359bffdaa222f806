#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/object/Rect.h"
#include "engine/object/Vector2.h"
#include "engine/object/Vector4.h"

namespace engine {

// The bundle file, all integers little-endian:
//
//   header (32 bytes): magic "EBDL", u32 version, u32 index size, u32 index CRC-32,
//                      u64 file size, u32 flags (0), u32 CRC-32 of the 28 bytes before it
//   index:             str bundle name, u32 dependency count, that many str,
//                      u32 entry count, per entry: str path, str name, str full name,
//                      str type, i32 parent entry (-1: none), u64 offset, u64 stored size,
//                      u64 raw size, u8 compression (0 none, 1 LZ4 block), u32 CRC-32 of
//                      the stored bytes
//   payloads:          anywhere after the index, inside the file
//
// A str is a u16 byte length and that many bytes of UTF-8. `path` is the resource path as
// written in the sources ("UI/Icons/Big.png"), `name` the lower-case asset name ("big"),
// `full name` the lower-case path inside the bundle; `type` the asset's full type name.
// A sub-asset (a sprite of a texture) names its main asset as parent.
namespace bundle_format {

inline constexpr char kMagic[4] = {'E', 'B', 'D', 'L'};
inline constexpr uint32_t kVersion = 1;
inline constexpr size_t kHeaderSize = 32;
inline constexpr uint32_t kMaxIndexSize = 64u << 20;
inline constexpr uint64_t kMaxPayloadSize = uint64_t{1} << 30;
// LZ4 expands a block by at most this factor, so a larger raw size is a lie.
inline constexpr uint64_t kMaxLz4Ratio = 255;

enum class Compression : uint8_t { None = 0, LZ4 = 1 };

struct Entry {
    std::string path;
    std::string name;
    std::string fullName;
    std::string type;
    int32_t parent = -1;
    uint64_t offset = 0;
    uint64_t storedSize = 0;
    uint64_t rawSize = 0;
    Compression compression = Compression::None;
    uint32_t crc = 0;
};

struct Index {
    std::string bundleName;
    std::vector<std::string> dependencies;
    std::vector<Entry> entries;
};

uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);

// The header's index size and CRC; false with `error` for a file that is not a bundle of
// this version, or whose recorded size differs from `fileSize`.
bool ParseHeader(const uint8_t* data, size_t size, uint64_t fileSize, uint32_t& indexSize,
                 uint32_t& indexCrc, std::string& error);
// Checks every count, length, offset and size against the index bytes and the file size.
bool ParseIndex(const uint8_t* data, size_t size, uint64_t fileSize, Index& out,
                std::string& error);
// Checks the stored bytes' CRC and decompresses them into `out` (exactly the raw size).
bool Unpack(const Entry& entry, const std::vector<uint8_t>& stored, std::vector<uint8_t>& out,
            std::string& error);

// Payload of a 2D texture: u8 format, u8 flags, then the PNG or JPEG file.
inline constexpr uint8_t kTextureReadable = 1;
inline constexpr uint8_t kTextureMipmaps = 2;
inline constexpr size_t kTextureHeader = 2;

// Payload of a sprite: rect, pivot, border (left, bottom, right, top), pixels per unit, as
// eleven little-endian floats. Its texture is its parent entry.
struct SpritePayload {
    Rect rect;
    Vector2 pivot{0.5f, 0.5f};
    Vector4 border;
    float pixelsPerUnit = 100.0f;

    static constexpr size_t kSize = 44;
    std::vector<uint8_t> Encode() const;
    // False for another size or a non-finite value.
    static bool Decode(const uint8_t* data, size_t size, SpritePayload& out);
};

}  // namespace bundle_format
}  // namespace engine
