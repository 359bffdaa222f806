#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "engine/lua/LuaStack.h"

namespace qov {

// Receive state: which part of a server frame comes next.
enum class NSMessageState : int { Size = 0, Type = 1, SequenceIDf = 2, SequenceIDb = 3, Data = 4 };

// A server frame: the 14-byte little-endian header and its payload.
struct NSMessage {
    uint32_t Size = 0;
    uint16_t Type = 0;
    uint32_t SequenceIDf = 0;
    uint32_t SequenceIDb = 0;
    engine::LuaBytes Data;
};

// The receive state machine. It takes the header fields and the payload of server frames
// from whatever runs of bytes the reads deliver, so one read serves many frames and a frame
// may span many reads. Only the payload is allocated per frame, and only once its announced
// size is known to be within the limit.
class NSMessageReader {
public:
    static constexpr size_t kHeaderSize = 14;
    static constexpr uint32_t kDefaultMaxMessageSize = 16u * 1024u * 1024u;

    explicit NSMessageReader(uint32_t maxMessageSize = kDefaultMaxMessageSize)
        : _maxMessageSize(maxMessageSize) {}

    // Takes `size` bytes; calls onMessage(NSMessage&&) for each frame they complete, in order.
    // False once a header announced a payload above the limit: the stream cannot be followed
    // any further and every later call is refused.
    template <class F>
    bool Feed(const uint8_t* data, size_t size, F&& onMessage);

    // The part of the current payload still to come (empty outside the Data state), so a
    // large payload can be read straight into place; CommitPayload then takes the count.
    std::span<uint8_t> PayloadRemainder() {
        if (_messageState != NSMessageState::Data) {
            return {};
        }
        return std::span<uint8_t>(_readMessage.Data).subspan(_readBuffOffset);
    }
    template <class F>
    void CommitPayload(size_t count, F&& onMessage);

    NSMessageState state() const { return _messageState; }
    size_t readBuffOffset() const { return _readBuffOffset; }
    bool failed() const { return _failed; }
    // The size a refused header announced.
    uint32_t refusedSize() const { return _refusedSize; }
    uint32_t maxMessageSize() const { return _maxMessageSize; }

private:
    static uint32_t U32(const uint8_t* p) {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
    static uint16_t U16(const uint8_t* p) {
        return static_cast<uint16_t>(p[0] | static_cast<uint16_t>(p[1] << 8));
    }

    bool TakeSize(uint32_t size) {
        if (size > _maxMessageSize) {
            _failed = true;
            _refusedSize = size;
            return false;
        }
        _readMessage = NSMessage{};
        _readMessage.Size = size;
        return true;
    }

    // After the header: a payload of Size bytes is next; an empty one is complete at once.
    template <class F>
    void BeginPayload(F& onMessage) {
        _readBuffOffset = 0;
        if (_readMessage.Size == 0) {
            _messageState = NSMessageState::Size;
            onMessage(std::move(_readMessage));
            return;
        }
        _readMessage.Data.resize(_readMessage.Size);
        _messageState = NSMessageState::Data;
    }

    template <class F>
    void EndPayload(F& onMessage) {
        _messageState = NSMessageState::Size;
        _readBuffOffset = 0;
        onMessage(std::move(_readMessage));
    }

    uint32_t _maxMessageSize;
    NSMessageState _messageState = NSMessageState::Size;
    size_t _readBuffOffset = 0;
    NSMessage _readMessage;
    std::array<uint8_t, 4> _sizeBuffer{};
    std::array<uint8_t, 2> _typeBuffer{};
    std::array<uint8_t, 4> _seqfBuffer{};
    std::array<uint8_t, 4> _seqbBuffer{};
    bool _failed = false;
    uint32_t _refusedSize = 0;
};

template <class F>
bool NSMessageReader::Feed(const uint8_t* data, size_t size, F&& onMessage) {
    if (_failed) {
        return false;
    }
    while (size > 0) {
        if (_messageState == NSMessageState::Size && _readBuffOffset == 0 && size >= kHeaderSize) {
            // A whole header in the run: no field buffers needed.
            if (!TakeSize(U32(data))) {
                return false;
            }
            _readMessage.Type = U16(data + 4);
            _readMessage.SequenceIDf = U32(data + 6);
            _readMessage.SequenceIDb = U32(data + 10);
            data += kHeaderSize;
            size -= kHeaderSize;
            BeginPayload(onMessage);
            continue;
        }
        if (_messageState == NSMessageState::Data) {
            const size_t take = std::min(size, _readMessage.Data.size() - _readBuffOffset);
            std::memcpy(_readMessage.Data.data() + _readBuffOffset, data, take);
            _readBuffOffset += take;
            data += take;
            size -= take;
            if (_readBuffOffset == _readMessage.Data.size()) {
                EndPayload(onMessage);
            }
            continue;
        }
        uint8_t* field = nullptr;
        size_t length = 0;
        switch (_messageState) {
            case NSMessageState::Size:
                field = _sizeBuffer.data();
                length = _sizeBuffer.size();
                break;
            case NSMessageState::Type:
                field = _typeBuffer.data();
                length = _typeBuffer.size();
                break;
            case NSMessageState::SequenceIDf:
                field = _seqfBuffer.data();
                length = _seqfBuffer.size();
                break;
            default:
                field = _seqbBuffer.data();
                length = _seqbBuffer.size();
                break;
        }
        const size_t take = std::min(size, length - _readBuffOffset);
        std::memcpy(field + _readBuffOffset, data, take);
        _readBuffOffset += take;
        data += take;
        size -= take;
        if (_readBuffOffset < length) {
            continue;
        }
        _readBuffOffset = 0;
        switch (_messageState) {
            case NSMessageState::Size:
                if (!TakeSize(U32(field))) {
                    return false;
                }
                _messageState = NSMessageState::Type;
                break;
            case NSMessageState::Type:
                _readMessage.Type = U16(field);
                _messageState = NSMessageState::SequenceIDf;
                break;
            case NSMessageState::SequenceIDf:
                _readMessage.SequenceIDf = U32(field);
                _messageState = NSMessageState::SequenceIDb;
                break;
            default:
                _readMessage.SequenceIDb = U32(field);
                BeginPayload(onMessage);
                break;
        }
    }
    return true;
}

template <class F>
void NSMessageReader::CommitPayload(size_t count, F&& onMessage) {
    if (_messageState != NSMessageState::Data) {
        return;
    }
    _readBuffOffset += std::min(count, _readMessage.Data.size() - _readBuffOffset);
    if (_readBuffOffset == _readMessage.Data.size()) {
        EndPayload(onMessage);
    }
}

}  // namespace qov
