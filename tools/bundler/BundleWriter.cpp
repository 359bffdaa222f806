/*
 * Turns a list of entries into the bytes of one bundle file: header, then index, then the payloads
 * back to back in entry order. Each payload is first put in its stored form, because the index
 * records stored sizes, offsets and checksums. The index is then laid out twice, once to learn its
 * size and once with real offsets, and the header is written last-field-last so its checksum can
 * cover the rest of it.
 */
#include "tools/bundler/BundleWriter.h"

#include <cstring>

#include <lz4.h>

#include "engine/assets/BundleFormat.h"

namespace qov::bundler {

namespace {

namespace bf = engine::bundle_format;

void U8(std::vector<uint8_t>& o, uint8_t v) {
    o.push_back(v);
}
void U16(std::vector<uint8_t>& o, uint16_t v) {
    o.push_back(static_cast<uint8_t>(v));
    o.push_back(static_cast<uint8_t>(v >> 8));
}
// Low byte first whatever the host's byte order: 0x11223344 becomes 44 33 22 11.
void U32(std::vector<uint8_t>& o, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        o.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}
void U64(std::vector<uint8_t>& o, uint64_t v) {
    U32(o, static_cast<uint32_t>(v));
    U32(o, static_cast<uint32_t>(v >> 32));
}
// A string over 65535 bytes is cut to that length, so the 16-bit prefix always matches the bytes
// that follow.
void Str(std::vector<uint8_t>& o, const std::string& s) {
    const size_t n = s.size() > 0xFFFF ? 0xFFFF : s.size();
    U16(o, static_cast<uint16_t>(n));
    o.insert(o.end(), s.begin(), s.begin() + static_cast<ptrdiff_t>(n));
}
// Overwrites four bytes already in the buffer; at + 4 must not exceed its size.
void Put32(std::vector<uint8_t>& o, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        o[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}

struct Stored {
    std::vector<uint8_t> bytes;
    bf::Compression compression = bf::Compression::None;
};

Stored Store(const std::vector<uint8_t>& raw, bool compress) {
    Stored s;
    // LZ4 takes int sizes, so an input at or over its limit stays raw, as does an empty one.
    if (compress && !raw.empty() && raw.size() < static_cast<size_t>(LZ4_MAX_INPUT_SIZE)) {
        std::vector<uint8_t> out(
            static_cast<size_t>(LZ4_compressBound(static_cast<int>(raw.size()))));
        const int n = LZ4_compress_default(
            reinterpret_cast<const char*>(raw.data()), reinterpret_cast<char*>(out.data()),
            static_cast<int>(raw.size()), static_cast<int>(out.size()));
        // Zero means LZ4 failed. A result of equal size is dropped too: 100 bytes packed to 100
        // are stored raw, sparing the reader a decompression.
        if (n > 0 && static_cast<size_t>(n) < raw.size()) {
            out.resize(static_cast<size_t>(n));
            s.bytes = std::move(out);
            s.compression = bf::Compression::LZ4;
            return s;
        }
    }
    s.bytes = raw;
    return s;
}

}  // namespace

std::vector<uint8_t> BundleWriter::Write(const std::string& bundleName,
                                         const std::vector<std::string>& dependencies,
                                         const std::vector<WriterEntry>& entries, bool compress) {
    std::vector<Stored> stored;
    stored.reserve(entries.size());
    for (const WriterEntry& e : entries) {
        stored.push_back(Store(e.raw, compress));
    }
    // The index size does not depend on the offsets, so lay it out once with zeros.
    auto layIndex = [&](uint64_t payloadStart) {
        std::vector<uint8_t> index;
        Str(index, bundleName);
        U32(index, static_cast<uint32_t>(dependencies.size()));
        for (const auto& d : dependencies) {
            Str(index, d);
        }
        U32(index, static_cast<uint32_t>(entries.size()));
        uint64_t offset = payloadStart;
        for (size_t i = 0; i < entries.size(); ++i) {
            const WriterEntry& e = entries[i];
            Str(index, e.path);
            Str(index, e.name);
            Str(index, e.fullName);
            Str(index, e.type);
            // A parent of -1 is written as 0xFFFFFFFF.
            U32(index, static_cast<uint32_t>(e.parent));
            U64(index, offset);
            U64(index, stored[i].bytes.size());
            U64(index, e.raw.size());
            U8(index, static_cast<uint8_t>(stored[i].compression));
            // The checksum covers the stored bytes, so it can be checked before decompressing.
            U32(index, bf::Crc32(stored[i].bytes.data(), stored[i].bytes.size()));
            offset += stored[i].bytes.size();
        }
        return index;
    };
    const size_t indexSize = layIndex(0).size();
    // Offsets count from the start of the file. With a 100-byte index and payloads of 10 and 20
    // bytes, they are kHeaderSize + 100 and kHeaderSize + 110.
    const std::vector<uint8_t> index = layIndex(bf::kHeaderSize + indexSize);
    uint64_t fileSize = bf::kHeaderSize + index.size();
    for (const Stored& s : stored) {
        fileSize += s.bytes.size();
    }
    std::vector<uint8_t> out;
    out.reserve(fileSize);
    for (char c : bf::kMagic) {
        out.push_back(static_cast<uint8_t>(c));
    }
    U32(out, bf::kVersion);
    U32(out, static_cast<uint32_t>(index.size()));
    U32(out, bf::Crc32(index.data(), index.size()));
    U64(out, fileSize);
    U32(out, 0);
    // Holds the place of the header checksum, filled in below once the fields before it are final.
    U32(out, 0);
    Put32(out, bf::kHeaderSize - 4, bf::Crc32(out.data(), bf::kHeaderSize - 4));
    out.insert(out.end(), index.begin(), index.end());
    for (const Stored& s : stored) {
        out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    }
    return out;
}

}  // namespace qov::bundler
