#pragma once

namespace qov {

// Kinds of game-server connection events, as the scripts see them.
enum class NSEventType : int {
    Connecting = 0,  // declared for the scripts; never raised
    ConnectTimedout = 1,
    SendTimedout = 2,
    Connected = 3,
    Disconnected = 4,
    Message = 5,
    Error = 6,
};

}  // namespace qov
