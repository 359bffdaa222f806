/*
 * Feeds byte streams of framed server messages to NSMessageReader and checks that the same
 * messages come out however the bytes are cut. Frames are built with ServerFrame, passed through a
 * reader in pieces and collected by a sink callback, then compared with the originals. Further
 * tests cover the exact byte that completes a frame, payload bytes written straight into the
 * reader's own buffer, and the refusal of a frame whose announced size is over the limit.
 */
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/NSMessageReader.h"
#include "tests/support/GameServerPeer.h"

namespace qov::test {
namespace {

struct Frame {
    uint16_t type;
    uint32_t f;
    uint32_t b;
    std::string payload;
    // Lets the tests compare whole vectors of frames, payload bytes included, with one EXPECT_EQ.
    bool operator==(const Frame&) const = default;
};

std::string Stream(const std::vector<Frame>& frames) {
    std::string s;
    for (const Frame& f : frames) {
        s += ServerFrame(f.type, f.f, f.b, f.payload);
    }
    return s;
}

// Frames that cover the cases a reader gets wrong: empty payloads (before, between and after
// others), embedded zeros, extreme header values, and a payload larger than one read.
std::vector<Frame> Sample() {
    std::string big(70000, '\0');
    // 31 is odd, so the low byte runs through 256 different values before it repeats (7, 38, 69
    // and so on). A chunk that is lost or put in the wrong place therefore changes the payload,
    // unless the shift is a multiple of 256.
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 31 + 7);
    }
    return {
        {1, 0, 0, ""},
        {0x0102, 0x0A0B0C0D, 0x11223344, "abc"},
        {0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, std::string("\0\x01\0", 3)},
        {7, 1, 2, ""},
        {8, 3, 4, big},
        {9, 5, 6, ""},
    };
}

// Feeds `bytes` cut at `cuts` (ascending offsets) and returns what came out.
std::vector<Frame> FeedCut(const std::string& bytes, const std::vector<size_t>& cuts,
                           bool* ok = nullptr) {
    NSMessageReader reader;
    std::vector<Frame> out;
    auto sink = [&](NSMessage&& m) {
        EXPECT_EQ(m.Size, m.Data.size());
        out.push_back(
            {m.Type, m.SequenceIDf, m.SequenceIDb, std::string(m.Data.begin(), m.Data.end())});
    };
    bool good = true;
    size_t from = 0;
    std::vector<size_t> all = cuts;
    all.push_back(bytes.size());
    for (size_t cut : all) {
        if (cut < from) {
            continue;
        }
        // Feed stands on the left of && so that it still runs after an earlier piece was refused;
        // the other way round, the remaining bytes would be skipped.
        good =
            reader.Feed(reinterpret_cast<const uint8_t*>(bytes.data()) + from, cut - from, sink) &&
            good;
        from = cut;
    }
    if (ok) {
        *ok = good;
    }
    return out;
}

// Offsets strictly between 0 and size: Every(13, 40) gives 13, 26, 39. The end itself is added by
// FeedCut.
std::vector<size_t> Every(size_t step, size_t size) {
    std::vector<size_t> cuts;
    for (size_t at = step; at < size; at += step) {
        cuts.push_back(at);
    }
    return cuts;
}

TEST(NSMessageReaderTest, EveryChunkingGivesTheSameFrames) {
    const std::vector<Frame> frames = Sample();
    const std::string bytes = Stream(frames);
    std::vector<size_t> headerCuts;  // every byte boundary inside every header
    {
        size_t at = 0;
        for (const Frame& f : frames) {
            // k runs from the header's first byte to the one just after it. Where a payload is
            // empty, the last cut of one frame equals the first cut of the next (14 and 14 after
            // the first sample frame), so Feed is also called with zero bytes.
            for (size_t k = 0; k <= NSMessageReader::kHeaderSize; ++k) {
                headerCuts.push_back(at + k);
            }
            at += NSMessageReader::kHeaderSize + f.payload.size();
        }
    }
    // A fixed seed gives the same cuts on each run, so a failure can be repeated.
    std::mt19937 rng(15);
    std::vector<size_t> randomCuts;
    for (size_t at = 0; at < bytes.size();) {
        at += 1 + rng() % 40;
        randomCuts.push_back(at);
    }
    const struct {
        const char* name;
        std::vector<size_t> cuts;
    } cases[] = {
        {"all at once", {}},
        {"one byte at a time", Every(1, bytes.size())},
        {"every header boundary", headerCuts},
        {"odd runs", Every(13, bytes.size())},
        {"random runs", randomCuts},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FeedCut(bytes, c.cuts), frames) << c.name;
    }
}

TEST(NSMessageReaderTest, EverySingleSplitOfAHeaderPairGivesTheSameFrames) {
    const std::vector<Frame> frames = {{3, 4, 5, ""}, {6, 7, 8, "xyz"}, {9, 10, 11, ""}};
    const std::string bytes = Stream(frames);
    // The stream is 14 + 17 + 14 = 45 bytes, so this makes 46 splits. Cuts 0 and 45 leave one of
    // the two pieces empty.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        EXPECT_EQ(FeedCut(bytes, {cut}), frames) << "split at " << cut;
    }
}

TEST(NSMessageReaderTest, AnEmptyFrameIsCompleteWithItsHeader) {
    NSMessageReader reader;
    int seen = 0;
    const std::string bytes = ServerFrame(5, 6, 7, "");
    auto sink = [&](NSMessage&& m) {
        ++seen;
        EXPECT_EQ(m.Type, 5);
        EXPECT_TRUE(m.Data.empty());
    };
    ASSERT_TRUE(reader.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), 13, sink));
    EXPECT_EQ(seen, 0);
    // The header is 14 bytes: 4 for the size, 2 for the type and two fields of 4. With a size of 0
    // the last header byte must deliver the message at once, as no payload byte will follow to
    // trigger it.
    ASSERT_TRUE(reader.Feed(reinterpret_cast<const uint8_t*>(bytes.data()) + 13, 1, sink));
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(reader.state(), NSMessageState::Size);
}

TEST(NSMessageReaderTest, PayloadReadIntoPlaceMixesWithBufferedRuns) {
    const std::string payload(5000, 'p');
    const std::string bytes = ServerFrame(1, 2, 3, payload) + ServerFrame(4, 5, 6, "tail");
    NSMessageReader reader;
    std::vector<std::string> got;
    auto sink = [&](NSMessage&& m) { got.emplace_back(m.Data.begin(), m.Data.end()); };
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    // Header and the payload's first bytes through a buffer, most of it straight into place,
    // the rest and the next frame through a buffer again.
    ASSERT_TRUE(reader.Feed(p, 20, sink));
    std::span<uint8_t> rest = reader.PayloadRemainder();
    // 20 bytes were fed and 14 of them were header, so 6 payload bytes are in and 4994 are
    // missing.
    ASSERT_EQ(rest.size(), payload.size() - 6);
    std::memcpy(rest.data(), p + 20, 4000);
    // Writing into the span does not tell the reader how much arrived; this call does. 994 bytes
    // are still missing, so the sink has not been called yet.
    reader.CommitPayload(4000, sink);
    EXPECT_TRUE(got.empty());
    ASSERT_TRUE(reader.Feed(p + 4020, bytes.size() - 4020, sink));
    EXPECT_THAT(got, ::testing::ElementsAre(payload, "tail"));
    EXPECT_TRUE(reader.PayloadRemainder().empty());
}

TEST(NSMessageReaderTest, AnAnnouncedSizeOverTheLimitStopsTheStreamWithoutAllocating) {
    const struct {
        uint32_t limit;
        uint32_t announced;
        bool accepted;
    } cases[] = {
        {1024, 1024, true},
        {1024, 1025, false},
        {NSMessageReader::kDefaultMaxMessageSize, NSMessageReader::kDefaultMaxMessageSize + 1,
         false},
        {NSMessageReader::kDefaultMaxMessageSize, 0xFFFFFFFFu, false},
    };
    for (const auto& c : cases) {
        NSMessageReader reader(c.limit);
        std::string header = ServerFrame(1, 2, 3, "");
        // Overwrites the size field, lowest byte first, and leaves the rest of the header alone:
        // 1025 is 0x401 and becomes 01 04 00 00.
        header[0] = static_cast<char>(c.announced & 0xFF);
        header[1] = static_cast<char>((c.announced >> 8) & 0xFF);
        header[2] = static_cast<char>((c.announced >> 16) & 0xFF);
        header[3] = static_cast<char>(c.announced >> 24);
        int seen = 0;
        auto sink = [&](NSMessage&&) { ++seen; };
        // The size field alone, byte by byte: the refusal comes as soon as it is complete.
        bool ok = true;
        for (size_t i = 0; i < 4; ++i) {
            ok = reader.Feed(reinterpret_cast<const uint8_t*>(header.data()) + i, 1, sink);
        }
        // ok holds the result of the fourth byte, the one that completes the size. A size equal to
        // the limit passes; one more is refused.
        EXPECT_EQ(ok, c.accepted) << c.announced;
        EXPECT_EQ(reader.failed(), !c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(reader.refusedSize(), c.announced);
            EXPECT_TRUE(reader.PayloadRemainder().empty());
            // Nothing later is taken: the stream has no frame boundary to go on from.
            const std::string next = ServerFrame(1, 1, 1, "");
            EXPECT_FALSE(
                reader.Feed(reinterpret_cast<const uint8_t*>(next.data()), next.size(), sink));
            EXPECT_EQ(seen, 0);
        }
    }
}

}  // namespace
}  // namespace qov::test
