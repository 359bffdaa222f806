/*
 * Turns the bytes of a bundle file into checked structures, in stages that build on each other.
 * ParseHeader yields the index size and CRC, ParseIndex turns the index bytes into entries with
 * checked ranges and sizes, and Unpack verifies one entry's stored bytes and expands them. None of
 * them reads the file or compares the index bytes with the header's index CRC; that falls to the
 * caller. These three return false with a message on failure, while SpritePayload::Decode, which
 * interprets a sprite's unpacked bytes, returns only false. The CRC tables are the one piece of
 * shared state.
 */
#include "engine/assets/BundleFormat.h"

#include <array>
#include <cmath>
#include <cstring>

#include <lz4.h>

namespace engine::bundle_format {

namespace {

// Slicing-by-8 tables for the reflected IEEE polynomial.
const std::array<std::array<uint32_t, 256>, 8>& Tables() {
    // Built once, on the first call. C++ makes the initialisation of a local static thread-safe,
    // and afterwards the tables are only read.
    static const auto tables = [] {
        std::array<std::array<uint32_t, 256>, 8> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[0][i] = c;
        }
        // t[s][i] is the CRC effect of byte i followed by s zero bytes, so each table comes from
        // the one before it by feeding one more zero byte through t[0].
        for (uint32_t i = 0; i < 256; ++i) {
            for (int s = 1; s < 8; ++s) {
                t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
            }
        }
        return t;
    }();
    return tables;
}

// Bounds-checked cursor over bytes it does not own, so the buffer must outlive it. A failed Raw
// moves nothing, but U64 and Str may already have consumed their first part, so parsing has to
// stop at the first false.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

    size_t left() const { return static_cast<size_t>(end_ - p_); }
    bool U8(uint8_t& v) { return Raw(&v, 1); }
    bool U16(uint16_t& v) {
        uint8_t b[2];
        if (!Raw(b, 2)) {
            return false;
        }
        v = static_cast<uint16_t>(b[0] | (b[1] << 8));
        return true;
    }
    bool U32(uint32_t& v) {
        uint8_t b[4];
        if (!Raw(b, 4)) {
            return false;
        }
        // The bytes are widened before shifting: a uint8_t promotes to int, and a top byte of 0x80
        // or more shifted by 24 would reach the sign bit.
        v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
            (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
        return true;
    }
    bool U64(uint64_t& v) {
        uint32_t lo = 0;
        uint32_t hi = 0;
        if (!U32(lo) || !U32(hi)) {
            return false;
        }
        v = (static_cast<uint64_t>(hi) << 32) | lo;
        return true;
    }
    bool Str(std::string& s) {
        uint16_t n = 0;
        // left() is taken after the two length bytes are consumed, so assign stays inside the
        // buffer. Length 0 succeeds; callers that need text test for empty themselves.
        if (!U16(n) || n > left()) {
            return false;
        }
        s.assign(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return true;
    }

private:
    bool Raw(void* out, size_t n) {
        if (n > left()) {
            return false;
        }
        std::memcpy(out, p_, n);
        p_ += n;
        return true;
    }
    const uint8_t* p_;
    const uint8_t* end_;
};

uint32_t Le32(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

// Smallest bytes one entry can take: four empty strings and the fixed fields.
constexpr size_t kMinEntrySize = 4 * 2 + 4 + 8 + 8 + 8 + 1 + 4;

}  // namespace

// The inversions at entry and exit cancel between calls, so passing a previous result continues
// it: Crc32(b, nb, Crc32(a, na)) is the CRC of a followed by b. Size 0 returns crc unchanged.
uint32_t Crc32(const void* data, size_t size, uint32_t crc) {
    const auto& t = Tables();
    const auto* p = static_cast<const uint8_t*>(data);
    crc = ~crc;
    while (size >= 8) {
        const uint32_t a = crc ^ Le32(p);
        const uint32_t b = Le32(p + 4);
        // The first of the eight bytes has seven after it and goes through t[7]; the last has none
        // and goes through t[0]. The running CRC overlaps only the first four bytes, so it is
        // mixed into a alone.
        crc = t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][a >> 24] ^
              t[3][b & 0xFF] ^ t[2][(b >> 8) & 0xFF] ^ t[1][(b >> 16) & 0xFF] ^ t[0][b >> 24];
        p += 8;
        size -= 8;
    }
    while (size-- > 0) {
        crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

bool ParseHeader(const uint8_t* data, size_t size, uint64_t fileSize, uint32_t& indexSize,
                 uint32_t& indexCrc, std::string& error) {
    if (size < kHeaderSize || std::memcmp(data, kMagic, 4) != 0) {
        error = "not a bundle file";
        return false;
    }
    // Verified before any field is read, so a flipped bit in the version is reported as damage and
    // not as an unsupported version.
    if (Crc32(data, kHeaderSize - 4) != Le32(data + kHeaderSize - 4)) {
        error = "the header is damaged";
        return false;
    }
    Reader r(data + 4, kHeaderSize - 4);
    uint32_t version = 0;
    uint64_t recorded = 0;
    uint32_t flags = 0;
    // The results can be ignored: these fields take 24 of the 28 bytes given to the reader.
    // indexSize and indexCrc are written even if a later check returns false.
    r.U32(version);
    r.U32(indexSize);
    r.U32(indexCrc);
    r.U64(recorded);
    r.U32(flags);
    if (version != kVersion) {
        error = "bundle version " + std::to_string(version) + " is not supported";
        return false;
    }
    if (recorded != fileSize) {
        error = "the file is " + std::to_string(fileSize) + " bytes, its header says " +
                std::to_string(recorded) + " (truncated or extended)";
        return false;
    }
    if (indexSize > kMaxIndexSize || indexSize > fileSize - kHeaderSize) {
        error = "the index size is out of range";
        return false;
    }
    return true;
}

bool ParseIndex(const uint8_t* data, size_t size, uint64_t fileSize, Index& out,
                std::string& error) {
    Reader r(data, size);
    const uint64_t payloadStart = kHeaderSize + size;
    auto bad = [&](const std::string& what) {
        error = "the index is damaged: " + what;
        return false;
    };
    if (!r.Str(out.bundleName) || out.bundleName.empty()) {
        return bad("no bundle name");
    }
    uint32_t deps = 0;
    // Each string needs at least its two length bytes, so 10 bytes left allow at most 5 names.
    // Without this bound a corrupt count could make resize allocate billions of strings.
    if (!r.U32(deps) || deps > r.left() / 2) {
        return bad("dependency count");
    }
    out.dependencies.resize(deps);
    for (std::string& d : out.dependencies) {
        if (!r.Str(d) || d.empty()) {
            return bad("dependency name");
        }
    }
    uint32_t count = 0;
    if (!r.U32(count) || count > r.left() / kMinEntrySize) {
        return bad("entry count");
    }
    out.entries.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        Entry& e = out.entries[i];
        uint32_t parent = 0;
        uint8_t compression = 0;
        if (!r.Str(e.path) || !r.Str(e.name) || !r.Str(e.fullName) || !r.Str(e.type) ||
            !r.U32(parent) || !r.U64(e.offset) || !r.U64(e.storedSize) || !r.U64(e.rawSize) ||
            !r.U8(compression) || !r.U32(e.crc)) {
            return bad("entry " + std::to_string(i) + " is cut off");
        }
        // A parent of -1 is stored as 0xFFFFFFFF, which the cast turns back into -1.
        e.parent = static_cast<int32_t>(parent);
        if (e.name.empty() || e.type.empty()) {
            return bad("entry " + std::to_string(i) + " has no name or type");
        }
        if (e.parent < -1 || e.parent >= static_cast<int32_t>(count) ||
            e.parent == static_cast<int32_t>(i)) {
            return bad("entry " + std::to_string(i) + " has a bad parent");
        }
        // The order matters: once offset is known not to exceed fileSize the subtraction cannot
        // wrap, whereas offset + storedSize could overflow.
        if (e.offset < payloadStart || e.offset > fileSize || e.storedSize > fileSize - e.offset) {
            return bad("entry " + std::to_string(i) + " lies outside the file");
        }
        if (compression > static_cast<uint8_t>(Compression::LZ4)) {
            return bad("entry " + std::to_string(i) + " has an unknown compression");
        }
        e.compression = static_cast<Compression>(compression);
        // Bounds the buffer Unpack will allocate. Uncompressed entries must have equal sizes; 10
        // stored LZ4 bytes may claim at most 10 * 255 + 64 = 2614 raw bytes.
        const bool sizeOk =
            e.rawSize <= kMaxPayloadSize &&
            (e.compression == Compression::None
                 ? e.rawSize == e.storedSize
                 : e.storedSize > 0 && e.rawSize <= e.storedSize * kMaxLz4Ratio + 64);
        if (!sizeOk) {
            return bad("entry " + std::to_string(i) + " has impossible sizes");
        }
    }
    // Sub-assets hang off main assets only, so no chain or cycle of parents exists.
    for (const Entry& e : out.entries) {
        // Needs a second pass, because a parent may come later in the list than its sub-asset.
        if (e.parent >= 0 && out.entries[static_cast<size_t>(e.parent)].parent >= 0) {
            return bad("a sub-asset's parent is itself a sub-asset");
        }
    }
    return true;
}

bool Unpack(const Entry& entry, const std::vector<uint8_t>& stored, std::vector<uint8_t>& out,
            std::string& error) {
    // The CRC covers the stored bytes, so damage is caught before the decompressor runs. On this
    // failure out keeps its old content.
    if (stored.size() != entry.storedSize || Crc32(stored.data(), stored.size()) != entry.crc) {
        error = "the payload fails its checksum";
        return false;
    }
    if (entry.compression == Compression::None) {
        out = stored;
        return true;
    }
    // LZ4 takes its sizes as int; this limit keeps both casts below in range.
    if (entry.rawSize > static_cast<uint64_t>(LZ4_MAX_INPUT_SIZE) ||
        entry.storedSize > static_cast<uint64_t>(LZ4_MAX_INPUT_SIZE)) {
        error = "the payload is too large";
        return false;
    }
    out.resize(entry.rawSize);
    const int n = LZ4_decompress_safe(
        reinterpret_cast<const char*>(stored.data()), reinterpret_cast<char*>(out.data()),
        static_cast<int>(stored.size()), static_cast<int>(out.size()));
    // A negative result is a decoding error. A smaller count than rawSize would leave a tail in
    // out that is not payload, so it fails too.
    if (n < 0 || static_cast<uint64_t>(n) != entry.rawSize) {
        out.clear();
        error = "the payload does not decompress";
        return false;
    }
    return true;
}

std::vector<uint8_t> SpritePayload::Encode() const {
    // The array order is the file order and must match the indices used in Decode: pivot.x, at
    // index 4, occupies bytes 16 to 19.
    const float v[11] = {rect.x,   rect.y,   rect.width, rect.height, pivot.x,      pivot.y,
                         border.x, border.y, border.z,   border.w,    pixelsPerUnit};
    std::vector<uint8_t> out(kSize);
    for (int i = 0; i < 11; ++i) {
        uint32_t bits = 0;
        std::memcpy(&bits, &v[i], 4);
        for (int b = 0; b < 4; ++b) {
            out[static_cast<size_t>(i * 4 + b)] = static_cast<uint8_t>(bits >> (8 * b));
        }
    }
    return out;
}

bool SpritePayload::Decode(const uint8_t* data, size_t size, SpritePayload& out) {
    if (size != kSize) {
        return false;
    }
    // Values are collected locally first, so out stays untouched when one of them is infinite or
    // NaN.
    float v[11];
    for (int i = 0; i < 11; ++i) {
        const uint32_t bits = Le32(data + i * 4);
        std::memcpy(&v[i], &bits, 4);
        if (!std::isfinite(v[i])) {
            return false;
        }
    }
    out.rect = Rect(v[0], v[1], v[2], v[3]);
    out.pivot = Vector2(v[4], v[5]);
    out.border = Vector4(v[6], v[7], v[8], v[9]);
    out.pixelsPerUnit = v[10];
    return true;
}

}  // namespace engine::bundle_format
