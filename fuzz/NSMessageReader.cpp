#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/NSMessageReader.h"

namespace {

struct Seen {
    uint16_t type;
    uint32_t f;
    uint32_t b;
    std::vector<uint8_t> data;
    bool operator==(const Seen&) const = default;
};

// Keeps the payloads a fuzz input can make small.
constexpr uint32_t kLimit = 1 << 16;

std::vector<Seen> ParseWhole(const uint8_t* data, size_t size, bool* ok) {
    qov::NSMessageReader reader(kLimit);
    std::vector<Seen> out;
    *ok = reader.Feed(data, size, [&](qov::NSMessage&& m) {
        if (m.Data.size() != m.Size) {
            std::abort();
        }
        out.push_back({m.Type, m.SequenceIDf, m.SequenceIDb, std::move(m.Data)});
    });
    return out;
}

// The same bytes in runs whose lengths come from the input itself, with payloads taken
// straight into place now and then, as the read thread does.
std::vector<Seen> ParseInRuns(const uint8_t* data, size_t size, bool* ok) {
    qov::NSMessageReader reader(kLimit);
    std::vector<Seen> out;
    auto sink = [&](qov::NSMessage&& m) {
        out.push_back({m.Type, m.SequenceIDf, m.SequenceIDb, std::move(m.Data)});
    };
    *ok = true;
    size_t at = 0;
    size_t step = 0;
    while (at < size && *ok) {
        const size_t run = 1 + (data[step++ % size] % 23);
        const size_t n = run < size - at ? run : size - at;
        std::span<uint8_t> direct = reader.PayloadRemainder();
        if (!direct.empty() && (data[at] & 1)) {
            const size_t k = n < direct.size() ? n : direct.size();
            std::memcpy(direct.data(), data + at, k);
            reader.CommitPayload(k, sink);
            at += k;
        } else {
            *ok = reader.Feed(data + at, n, sink);
            at += n;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bool wholeOk = false;
    bool runsOk = false;
    const std::vector<Seen> whole = ParseWhole(data, size, &wholeOk);
    const std::vector<Seen> runs = ParseInRuns(data, size, &runsOk);
    // However the stream is cut, the frames and the verdict are the same.
    if (whole != runs || wholeOk != runsOk) {
        std::abort();
    }
    return 0;
}
