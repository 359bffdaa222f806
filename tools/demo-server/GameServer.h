#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qov::demo {

// The demo's game server on 127.0.0.1. It speaks the game-server framing, little-endian:
// a client frame is a 10-byte header (payload length, type, sequence) and its payload; the
// answer to each is a server frame, a 14-byte header (payload size, type, SequenceIDf,
// SequenceIDb) and the same payload, where SequenceIDf echoes the client's sequence and
// SequenceIDb counts the answers on that connection from 1. A frame of type kCloseRequest
// is not answered: the server closes that connection, so a client can test its reconnect
// path. One thread serves every connection.
class GameServer {
public:
    static constexpr uint16_t kCloseRequest = 999;
    static constexpr size_t kClientHeaderSize = 10;
    static constexpr size_t kServerHeaderSize = 14;
    // A client announcing more is not followed: its connection is closed.
    static constexpr uint32_t kMaxPayload = 1u << 20;
    static constexpr int kMaxConnections = 32;

    // One line for each connection event; called on the server thread.
    using LogFn = std::function<void(const std::string&)>;

    explicit GameServer(LogFn log = {});
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    // Listens on 127.0.0.1:port (0 picks a free port) and starts serving; false with the
    // reason in `error` when the port cannot be had.
    bool Start(uint16_t port, std::string& error);
    // Closes every connection and the listener; waits for the thread.
    void Stop();
    uint16_t port() const { return port_; }

    // Connections accepted so far.
    int accepted() const;

private:
    struct Client {
        int fd = -1;
        int id = 0;
        std::string in;         // received bytes not yet framed
        uint32_t answered = 0;  // SequenceIDb of the last answer
    };

    void Run();
    void Accept();
    // False when the connection is to be closed.
    bool Read(Client& c);
    bool Answer(Client& c);
    void Log(const std::string& line) const;

    LogFn log_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    uint16_t port_ = 0;
    std::vector<Client> clients_;  // server thread only
    int nextId_ = 0;
    mutable std::mutex lock_;
    int accepted_ = 0;
    std::thread thread_;
};

}  // namespace qov::demo
