// The bundle file reader: raw bytes, and well-formed bundles built from the input (so the
// payload decoders are reached past the checksums), damaged and re-signed.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/Logger.h"
#include "engine/assets/Bundle.h"
#include "engine/assets/BundleFormat.h"
#include "engine/runtime/Runtime.h"
#include "tools/bundler/BundleWriter.h"

namespace {

namespace bf = engine::bundle_format;

const char* const kTypes[] = {"Engine.TextAsset",      "Engine.Texture2D",      "Engine.Sprite",
                              "Engine.AudioClip",      "Engine.Mesh",           "Engine.Material",
                              "Engine.Shader",         "Engine.ObjectTemplate", "Engine.SceneAsset",
                              "Engine.BundleManifest", "Engine.Transform",      "No.Such"};

// Stores v low byte first; the caller makes sure that four bytes exist at `at`.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// Recomputes the index and header checksums after a change.
void Resign(std::vector<uint8_t>& b) {
    if (b.size() < bf::kHeaderSize) {
        return;
    }
    // The index size is stored low byte first at offset 8. The top byte is widened to unsigned
    // before its shift, as it could reach the sign bit of an int.
    const uint32_t indexSize =
        b[8] | (b[9] << 8) | (b[10] << 16) | (static_cast<uint32_t>(b[11]) << 24);
    // A damaged size may claim more than the file holds; the index checksum is then left alone.
    // The header checksum is computed last because it covers the index checksum just written.
    if (indexSize <= b.size() - bf::kHeaderSize) {
        Put32(b, 12, bf::Crc32(b.data() + bf::kHeaderSize, indexSize));
    }
    Put32(b, bf::kHeaderSize - 4, bf::Crc32(b.data(), bf::kHeaderSize - 4));
}

// Needs at least one input byte, since the flags in data[0] are read at the end.
std::vector<uint8_t> FromInput(const uint8_t* data, size_t size) {
    // Input: [flags] then entries of [type][parent][length][bytes...].
    std::vector<qov::bundler::WriterEntry> entries;
    size_t at = 1;
    while (at + 3 <= size && entries.size() < 16) {
        qov::bundler::WriterEntry e;
        e.type = kTypes[data[at] % (sizeof kTypes / sizeof kTypes[0])];
        // A byte below 0x80 means no parent; otherwise the low four bits name one, so 0x83 gives
        // entry 3.
        e.parent = data[at + 1] < 0x80 ? -1 : static_cast<int32_t>(data[at + 1] % 16);
        // The length byte counts units of eight, cut to what is left: 5 asks for 40 bytes but
        // takes 10 if just 10 remain.
        const size_t n = std::min<size_t>(data[at + 2] * 8u, size - at - 3);
        e.raw.assign(data + at + 3, data + at + 3 + n);
        e.name = e.path = e.fullName = "a" + std::to_string(entries.size());
        at += 3 + n;
        entries.push_back(std::move(e));
    }
    // Parents may point forward, so they can be checked only once the number of entries is known.
    for (auto& e : entries) {
        if (e.parent >= static_cast<int32_t>(entries.size())) {
            e.parent = -1;
        }
    }
    return qov::bundler::BundleWriter::Write("fuzz.bytes", {"dep.bytes"}, entries,
                                             (data[0] & 1) != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first call and kept for the whole process, so later inputs share one runtime.
    static engine::Runtime* runtime = [] {
        engine::Logger::SetConsoleEcho(false);
        return new engine::Runtime();
    }();
    std::vector<uint8_t> file;
    if (size > 0 && (data[0] & 0x80) != 0) {
        file = FromInput(data, size);
        // Damage: the flags' low bits pick how many input bytes become (offset, xor) pairs.
        const size_t pairs = (data[0] >> 1) & 3;
        // Pairs are taken from the end of the input backwards, and the bound keeps the flags byte
        // out of them. The offset is a single byte, so damage lands within the first 256 bytes of
        // the file.
        for (size_t i = 0; i < pairs && 2 * i + 2 < size; ++i) {
            file[data[size - 1 - 2 * i] % file.size()] ^= data[size - 2 - 2 * i];
        }
        // Without this bit the old checksums stay, so damaged files also exercise the checksum
        // checks.
        if (data[0] & 0x40) {
            Resign(file);
        }
    } else {
        file.assign(data, data + size);
    }
    if (engine::Bundle* b = engine::Bundle::LoadFromMemory(std::move(file))) {
        b->LoadAllAssets(engine::Object::StaticType());
        // "a0" is the name FromInput gives its first entry.
        b->LoadAssetWithSubAssets("a0", engine::Object::StaticType());
        b->Unload(true);
    }
    runtime->Step(0.0f);
    return 0;
}
