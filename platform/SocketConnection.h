#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/lua/LuaCallback.h"
#include "engine/net/CancelToken.h"
#include "engine/net/HostResolver.h"
#include "engine/net/IpAddress.h"
#include "engine/net/TcpSocket.h"
#include "engine/object/Behaviour.h"
#include "engine/runtime/AutoResetEvent.h"
#include "platform/NSEvent.h"
#include "platform/NSMessageReader.h"

namespace engine {
struct SocketError;
}

namespace qov {

// One outgoing frame waiting in the send queue.
struct NSSendData {
    uint32_t Length = 0;
    uint16_t Type = 0;
    uint32_t SequenceIDf = 0;
    engine::LuaBytes Data;
    // Tells frames apart when the queue head changed while a write was under way.
    uint64_t id = 0;
};

// The scripts' connection to the game server: one TCP stream of little-endian frames
// (a 10-byte header from the client, 14 bytes from the server, then the payload). I/O runs
// on worker threads: one connect thread per Connect, a read thread per connection, one send
// thread and one process thread per object; events reach the handlers on the main thread in
// the order they were raised, during the object's frame callback.
class SocketConnection : public engine::Behaviour {
    ENGINE_TYPE(SocketConnection, engine::Behaviour, "SocketConnection")

public:
    using SocketConnected = engine::LuaCallback<void(SocketConnection*)>;
    using ConnectTimedout = engine::LuaCallback<void(SocketConnection*)>;
    using SendTimedout = engine::LuaCallback<void(SocketConnection*)>;
    using SocketDisconnected = engine::LuaCallback<void(SocketConnection*)>;
    using SocketError = engine::LuaCallback<void(SocketConnection*, const std::string&)>;
    using SocketMessage = engine::LuaCallback<void(SocketConnection*, uint16_t, uint32_t, uint32_t,
                                                   const engine::LuaBytes&)>;

    // What one attempt on one address gave.
    struct ConnectAttempt {
        engine::TcpSocket::ConnectStatus status = engine::TcpSocket::ConnectStatus::TimedOut;
        std::shared_ptr<engine::TcpSocket> socket;  // set when Connected
        int error = 0;                              // errno when Failed
    };
    // Replaceable parts of connection establishment (tests inject their own).
    using Resolver = std::function<engine::ResolveResult(const std::string& host)>;
    using Connector =
        std::function<ConnectAttempt(const engine::IpAddress& address, uint16_t port,
                                     double sliceSeconds, const engine::CancelToken& cancel)>;
    // Seconds on a steady clock.
    using Clock = std::function<double()>;

    static constexpr uint32_t KeepAliveIdleMs = 25000;
    static constexpr uint32_t KeepAliveIntervalMs = 5000;
    static constexpr size_t kClientHeaderSize = 10;
    static constexpr size_t kInitialSendBufferSize = 20480;
    static constexpr int kSocketReceiveBufferSize = 20480;
    static constexpr int kSocketSendBufferSize = 8192;
    static constexpr int kDefaultConnectionTimeout = 10;
    static constexpr int kDefaultSendTimeout = 15000;

    SocketConnection();
    ~SocketConnection() override;

    // A new scene object "SocketConnection" carrying the component; null without a runtime.
    static SocketConnection* Create();

    // 1, 2, 3 ... wrapping past 2^32 - 1; never 0.
    uint32_t NextSequence();
    // Starts a connect thread and returns at once; false (with a log line) once disposed.
    bool Connect(const std::string& host, uint16_t port);
    // Queues one frame; false when disposed, not connected, or the payload does not fit the
    // header's 32-bit length (logged).
    bool Send(uint16_t type, uint32_t sequenceIDf, std::span<const uint8_t> data);
    // Drops the head frame unless it is being written or partly written (that one is finished
    // so the server's framing stays whole), and lets sending go on.
    void CancelCurrentSend();
    // Lets sending go on after SendTimedout, from the byte where the write stopped.
    void ResumeSend();
    void Disconnect(bool force);
    void Dispose();

    SocketConnected OnSocketConnected;
    SendTimedout OnSendTimedout;
    ConnectTimedout OnConnectTimedout;
    SocketDisconnected OnSocketDisconnected;
    SocketError OnSocketError;
    SocketMessage OnSocketMessage;

    int SendTimeout() const { return _sendTimeOut.load(); }
    // Also applies to the open connection at once.
    void SetSendTimeout(int milliseconds);
    int ConnectionTimeout() const { return _connectionTimeout; }
    void SetConnectionTimeout(int seconds) { _connectionTimeout = seconds; }
    const std::string& Host() const { return _host; }
    uint16_t Port() const { return _port; }
    bool IsClosed() const;
    bool IsDisposed() const { return _isDisposed.load(); }
    float LastSendTime() const { return _lastSendTime.load(); }
    float LastReceiveTime() const { return _lastReceiveTime.load(); }
    bool IsSocketConnected() const;

    // Largest payload accepted from the server; a header announcing more is an Error, then
    // the close. Applies to the connects started after the call.
    uint32_t MaxMessageSize() const { return _maxMessageSize; }
    void SetMaxMessageSize(uint32_t bytes) { _maxMessageSize = bytes; }

    // Used by the connects started after the call.
    void SetResolver(Resolver resolver) { _resolver = std::move(resolver); }
    void SetConnector(Connector connector) { _connector = std::move(connector); }
    void SetClock(Clock clock) { _clock = std::move(clock); }
    static engine::ResolveResult SystemResolve(const std::string& host);
    // A fresh socket of the address's family with the receive buffer set, connected within
    // the slice.
    static ConnectAttempt SystemConnect(const engine::IpAddress& address, uint16_t port,
                                        double sliceSeconds, const engine::CancelToken& cancel);
    static double SteadySeconds();

    // Switches keep-alive on with the given idle time and probe interval; failures are logged.
    static void EnableTcpKeepAlive(engine::TcpSocket* socket, uint32_t timeMs, uint32_t intervalMs);

    // Events raised and not yet delivered (both queues).
    size_t PendingEventCount() const;

protected:
    void OnFrame() override;
    void OnDestroy() override;

private:
    // One established connection: the socket and the generation of the Connect that made it.
    struct Link {
        Link(std::shared_ptr<engine::TcpSocket> s, uint64_t g, uint32_t maxSize)
            : socket(std::move(s)), generation(g), maxMessageSize(maxSize) {}
        std::shared_ptr<engine::TcpSocket> socket;
        const uint64_t generation;
        const uint32_t maxMessageSize;
        std::atomic<bool> open{true};      // no close or failure seen yet
        std::atomic<bool> dropped{false};  // let go by this side
    };
    struct ConnectRequest {
        uint64_t generation = 0;
        std::string host;
        uint16_t port = 0;
        int timeoutSeconds = 0;
        uint32_t maxMessageSize = 0;
        Resolver resolver;
        Connector connector;
        Clock clock;
    };
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    // A frame partly written when its write ended.
    struct PartialWrite {
        uint64_t id = 0;
        uint64_t generation = 0;
        size_t sent = 0;
    };

    void Init();
    void ProcessEvent(const NSEvent& ev);
    std::shared_ptr<Link> CurrentLink() const;
    // Lets go of the installed connection (of `generation`, or any when 0): shut down now,
    // closed when its last user lets go. Raises nothing.
    void DropLink(uint64_t generation);
    std::shared_ptr<Link> TakeLinkLocked();
    void LetGo(const std::shared_ptr<Link>& link);
    // The close report: once per connection, only for the newest one.
    void OnClosed(uint64_t generation);
    // Queues an event of connection `generation` unless a newer Connect (or Dispose) made it
    // stale. False when dropped.
    bool Dispatch(uint64_t generation, NSEvent ev);
    bool DispatchLocked(uint64_t generation, NSEvent ev);
    void DispatchBatch(uint64_t generation, std::vector<NSEvent>& events);

    void ConnectThread(const ConnectRequest& request);
    void SetUpStream(const std::shared_ptr<engine::TcpSocket>& socket, uint64_t generation,
                     uint32_t maxMessageSize);
    void ReadThread(const std::shared_ptr<Link>& link);
    void SendThread();
    void WriteHead(Link& link);
    void ProcessThread();

    // Runs `body` on a new thread that Dispose joins; throws std::system_error when no thread
    // can be made.
    void StartWorker(std::function<void()> body);
    void ReapWorkers();
    void StopThreads();

    static std::string SocketErrorText(const engine::SocketError& error);

    // The installed connection and the state that goes with it, under _linkLock. Taken
    // before a queue lock, never after.
    mutable std::mutex _linkLock;
    std::shared_ptr<Link> _client;
    uint64_t _generation = 0;
    bool _isClosed = false;
    // Generation whose messages are delivered: the installed connection while it is the newest.
    std::atomic<uint64_t> _installedGeneration{0};

    engine::AutoResetEvent _sendEvent;
    engine::AutoResetEvent _msgEvent;
    std::thread _sendThread;
    std::thread _processThread;
    std::mutex _workersLock;
    std::vector<Worker> _workers;  // connect threads and read threads
    std::atomic<int> _finishedWorkers{0};
    engine::CancelToken _cancel;

    mutable std::mutex _msgLock;
    std::vector<NSEvent> _msgQueue;
    mutable std::mutex _sendLock;
    std::deque<NSSendData> _sendQueue;
    uint64_t _nextFrameId = 0;
    uint64_t _inFlightId = 0;  // the frame the send thread is writing or left partly written
    PartialWrite _partial;
    mutable std::mutex _queueLock;
    std::vector<NSEvent> _queue;
    std::atomic<size_t> _queued{0};    // _queue.size(), readable without the lock
    std::vector<NSEvent> _delivering;  // main thread: the events of this frame

    uint32_t _sendSequencef = 0;
    std::vector<uint8_t> _sendBuffer;  // send thread only (grown under _sendLock)
    std::atomic<bool> _pauseSending{false};
    std::atomic<int> _sendTimeOut{kDefaultSendTimeout};
    bool _isInitialize = false;
    std::atomic<float> _currTime{-1.0f};
    std::atomic<bool> _isDisposed{false};
    std::atomic<float> _lastSendTime{-1.0f};
    std::atomic<float> _lastReceiveTime{-1.0f};

    std::string _host;
    uint16_t _port = 0;
    int _connectionTimeout = kDefaultConnectionTimeout;
    uint32_t _maxMessageSize = NSMessageReader::kDefaultMaxMessageSize;
    Resolver _resolver;
    Connector _connector;
    Clock _clock;
};

}  // namespace qov
