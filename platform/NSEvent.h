#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "engine/lua/LuaStack.h"
#include "platform/NSEventType.h"

namespace qov {

// One queued connection event.
struct NSEvent {
    NSEvent() = default;
    NSEvent(NSEventType type, std::string errorText)
        : Type(type), ErrorText(std::move(errorText)) {}
    NSEvent(NSEventType type, uint16_t messageID, uint32_t sequenceIDf, uint32_t sequenceIDb,
            engine::LuaBytes message, std::string errorText)
        : Type(type),
          MessageID(messageID),
          SequenceIDf(sequenceIDf),
          SequenceIDb(sequenceIDb),
          Message(std::move(message)),
          ErrorText(std::move(errorText)) {}

    NSEventType Type = NSEventType::Connecting;
    uint16_t MessageID = 0;
    uint32_t SequenceIDf = 0;
    uint32_t SequenceIDb = 0;
    engine::LuaBytes Message;
    std::string ErrorText;
    // The connection the event belongs to; reports of an older one are dropped.
    uint64_t Generation = 0;
};

}  // namespace qov
