#pragma once

#include <sys/socket.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qov::test {

// Frames of the game-server protocol, little-endian: the client's 10-byte header
// (length, type, sequence) and the server's 14-byte one (size, type, sequence f, sequence b).
std::string ClientFrame(uint16_t type, uint32_t sequence, std::string_view payload);
std::string ServerFrame(uint16_t type, uint32_t sequenceIDf, uint32_t sequenceIDb,
                        std::string_view payload);

struct ClientFrameData {
    uint16_t type = 0;
    uint32_t sequence = 0;
    std::string payload;
    bool operator==(const ClientFrameData&) const = default;
};
// The whole frames at the start of a client byte stream; `rest` gets the bytes of an
// unfinished last frame.
std::vector<ClientFrameData> ParseClientFrames(std::string_view bytes, size_t* rest = nullptr);

// A loopback game server for tests: listens on 127.0.0.1 or ::1 on a free port, serves one
// client at a time on its own thread, records what the client sends, and sends what the test
// gives it. Waits are bounded by real time (the peer is a real socket), never by sleeping.
class GameServerPeer {
public:
    // `receiveBuffer` > 0 makes accepted sockets' receive buffers small, so a client that
    // writes to a peer that stopped reading blocks soon.
    explicit GameServerPeer(int family = AF_INET, int receiveBuffer = 0);
    ~GameServerPeer();
    GameServerPeer(const GameServerPeer&) = delete;
    GameServerPeer& operator=(const GameServerPeer&) = delete;

    // Whether a loopback listener of `family` can be made on this machine.
    static bool CanListen(int family);
    // A port on which nothing listens right now (bound, then released).
    static uint16_t UnusedPort(int family);

    bool ok() const { return listenFd_ >= 0; }
    uint16_t port() const { return port_; }
    // "127.0.0.1" or "::1".
    std::string host() const;

    // Echo each complete client frame back as a server frame with the same type, sequence
    // and payload (SequenceIDb counts the echoes from 1); `closeAfter` > 0 closes the client
    // after that many echoes.
    void SetEcho(bool on, int closeAfter = 0);
    // Bytes sent to each client as soon as it is accepted.
    void SetGreeting(std::string bytes);
    // A paused peer takes nothing from its socket.
    void PauseReading(bool paused);

    // Sends `bytes` to the current client in pieces cut at `cuts` (offsets, ascending),
    // each piece flushed on its own; false when there is no client.
    bool Send(std::string bytes, std::vector<size_t> cuts = {});
    // Closes the current client's socket.
    void CloseClient();

    // Clients accepted so far.
    int accepted() const;
    // Bytes the current (or last) client sent.
    std::string received() const;
    // Waits until `count` clients were accepted in all.
    bool WaitForClients(int count, int timeoutMs = 5000);
    // Waits until the current client sent at least `size` bytes.
    bool WaitForReceived(size_t size, int timeoutMs = 5000);
    // Waits until the client closed its side (or was closed).
    bool WaitForClientGone(int timeoutMs = 5000);

private:
    struct Command {
        enum Kind { kSend, kClose } kind = kSend;
        std::string bytes;
        std::vector<size_t> cuts;
        bool done = false;
        bool ok = false;
    };

    void Run();
    void Serve();
    void Accept();
    void ReadClient();
    void DropClient();
    void RunCommands();
    void EchoFrames();
    bool WriteAll(std::string_view bytes);
    template <class Pred>
    bool WaitUntil(int timeoutMs, Pred pred) const;

    int family_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    uint16_t port_ = 0;
    int clientFd_ = -1;  // peer thread only

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    bool stop_ = false;
    bool running_ = false;
    bool paused_ = false;
    bool echo_ = false;
    int closeAfter_ = 0;
    int echoed_ = 0;
    size_t echoCursor_ = 0;
    std::string greeting_;
    int accepted_ = 0;
    bool clientOpen_ = false;
    std::string received_;
    std::deque<Command*> commands_;
    std::thread thread_;
};

}  // namespace qov::test
