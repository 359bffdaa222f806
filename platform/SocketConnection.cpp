/*
 * Keeps one framed TCP connection to a server and hands what happens on it to the main thread as
 * events. Connect starts a worker that resolves the host, tries its addresses and installs a Link,
 * whose own read worker then parses messages; a single send thread writes the frames that Send
 * queues. Events travel from these threads through _msgQueue and the process thread into _queue,
 * which OnFrame empties by calling the handlers. Connect and Dispose raise _generation, and events
 * dispatched under an older number are refused. Where locks nest, _linkLock is taken first, then
 * _sendLock or _msgLock.
 */
#include "platform/SocketConnection.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <new>
#include <system_error>

#include "core/base/Formatter.h"
#include "core/base/QOVLog.h"
#include "engine/app/Logger.h"
#include "engine/net/SocketError.h"
#include "engine/object/SceneObject.h"
#include "engine/runtime/Time.h"

namespace qov {
namespace {

// Also the threshold in ReadThread: a payload with at least this much outstanding (65,536 bytes)
// bypasses the buffer.
constexpr size_t kReadChunkSize = 64 * 1024;
constexpr const char* kDisposedError =
    "Cannot access a disposed object.\nObject name: 'SockentConnection'.";

// A socket call that failed with errno `error`, on the set-up path.
struct SocketFailure {
    // The struct does not derive from std::exception, so SetUpStream needs a separate handler for
    // it, which turns the errno into the formatted error text.
    int error;
};

// Writes the low byte first whatever the host's byte order, so the frame header is the same on
// every platform: 0x0102 becomes 02 01.
void StoreU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Low byte first as in StoreU16: 0x01020304 becomes 04 03 02 01. The caller provides four writable
// bytes; alignment does not matter.
void StoreU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void Log(const std::string& line) {
    engine::Logger::Log(line);
}

const char* FamilyName(const engine::IpAddress& address) {
    return address.IsV6() ? "InterNetworkV6" : "InterNetwork";
}

}  // namespace

SocketConnection::SocketConnection() : _sendBuffer(kInitialSendBufferSize) {}

SocketConnection::~SocketConnection() {
    // Normally done by Dispose from the destroy callback; a component that never had one
    // still must not leave threads running on freed memory.
    {
        // The flag and the generation change together under the lock, so a worker that checks its
        // generation there either finished its step before or sees that it is stale.
        std::lock_guard<std::mutex> guard(_linkLock);
        _isDisposed = true;
        ++_generation;
    }
    _cancel.Cancel();
    DropLink(0);
    // Both loops may be asleep on their events; waking them lets them see _isDisposed at once
    // instead of after their one-second wait.
    _sendEvent.Set();
    _msgEvent.Set();
    StopThreads();
}

SocketConnection* SocketConnection::Create() {
    engine::SceneObject* so = engine::SceneObject::Create("SocketConnection");
    return so ? so->AddComponent<SocketConnection>() : nullptr;
}

// Never returns 0: when the counter wraps round to 0 the caller gets 1.
uint32_t SocketConnection::NextSequence() {
    ++_sendSequencef;
    return std::max<uint32_t>(1, _sendSequencef);
}

// Runs once, from the first Connect, so an object that never connects owns no threads. Both
// threads live until StopThreads joins them.
void SocketConnection::Init() {
    _connectionTimeout = kDefaultConnectionTimeout;
    SetSendTimeout(kDefaultSendTimeout);
    _lastSendTime = -1.0f;
    _lastReceiveTime = -1.0f;
    _sendThread = std::thread([this] { SendThread(); });
    _processThread = std::thread([this] { ProcessThread(); });
}

// True means only that an attempt was started. Its outcome arrives later through OnFrame as
// Connected, ConnectTimedout or Error; false means that no attempt is running for this call.
bool SocketConnection::Connect(const std::string& host, uint16_t port) {
    if (_isDisposed) {
        QOVLog::Error(GetType().fullName(), "{0}", kDisposedError);
        return false;
    }
    try {
        if (!_isInitialize) {
            Init();
            _isInitialize = true;
        }
        _host = host;
        _port = port;
        // Joins the workers that have already ended, so repeated reconnects do not pile up
        // finished threads.
        ReapWorkers();
        ConnectRequest request;
        {
            std::lock_guard<std::mutex> guard(_linkLock);
            // From here on, an attempt or reader of the previous connection fails its generation
            // check. For example, if this makes it 4, a late Disconnected sent under 3 is refused
            // by DispatchLocked.
            request.generation = ++_generation;
            // A new connection's loss is reported again.
            _isClosed = false;
            // What the old connection still brings is not delivered any more.
            _installedGeneration = 0;
        }
        // The worker gets its own copy of the settings, so changing the members later does not
        // affect an attempt that is already running. Unset hooks fall back to the system resolver,
        // connector and clock.
        request.host = host;
        request.port = port;
        request.timeoutSeconds = _connectionTimeout;
        request.maxMessageSize = _maxMessageSize;
        request.resolver = _resolver ? _resolver : Resolver(&SystemResolve);
        request.connector = _connector ? _connector : Connector(&SystemConnect);
        request.clock = _clock ? _clock : Clock(&SteadySeconds);
        // Logged before the thread starts, so it comes before every line of the attempt.
        Log(Format("[SockentConnection] GameConnect: {0}:{1}, GameConnect: connection created",
                   host, port));
        StartWorker([this, request = std::move(request)] { ConnectThread(request); });
    } catch (const std::exception& e) {
        QOVLog::Error(GetType().fullName(), "GameConnect failed: {0}", e.what());
        return false;
    }
    return true;
}

// True means queued, not sent: the send thread writes the frame later, and a failed write is
// reported as an event. The payload is copied, so the caller may reuse its memory at once.
bool SocketConnection::Send(uint16_t type, uint32_t sequenceIDf, std::span<const uint8_t> data) {
    if (_isDisposed) {
        return false;
    }
    // The frame's length field has 32 bits, so 4,294,967,295 bytes is the largest payload it can
    // express.
    if (data.size() > std::numeric_limits<uint32_t>::max()) {
        QOVLog::Error(GetType().fullName(), "Send: payload of {0} bytes does not fit a frame",
                      static_cast<uint64_t>(data.size()));
        return false;
    }
    if (!IsSocketConnected()) {
        return false;
    }
    NSSendData frame;
    frame.Length = static_cast<uint32_t>(data.size());
    frame.Type = type;
    frame.SequenceIDf = sequenceIDf;
    frame.Data.assign(data.begin(), data.end());
    {
        std::lock_guard<std::mutex> guard(_sendLock);
        // Numbered under the same lock that orders the queue. The id lets WriteHead and
        // CancelCurrentSend recognise a frame even after the queue has changed around it.
        frame.id = ++_nextFrameId;
        _sendQueue.push_back(std::move(frame));
    }
    _sendEvent.Set();
    return true;
}

// Drops the frame at the head of the queue if none of it is being written, and lifts the pause a
// failed write left behind. If the head was partly sent it stays, and the send thread goes on with
// its remaining bytes.
void SocketConnection::CancelCurrentSend() {
    if (_isDisposed || !IsSocketConnected()) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(_sendLock);
        // A frame that is on the wire, even in part, is finished rather than dropped: the
        // server could not find the next frame's start otherwise.
        if (!_sendQueue.empty() && _sendQueue.front().id != _inFlightId) {
            _sendQueue.pop_front();
        }
    }
    _pauseSending = false;
    _sendEvent.Set();
}

// Lifts the pause after a failed write and keeps the queue, so the same frame is tried again, from
// the byte where it stopped if part of it went out.
void SocketConnection::ResumeSend() {
    if (_isDisposed || !IsSocketConnected()) {
        return;
    }
    _pauseSending = false;
    _sendEvent.Set();
}

// Without force, the loss is reported by the read thread when the shutdown wakes it. With force,
// Disconnected is queued right here, even if no link was installed; the reader's later report is
// then swallowed by _isClosed, so the handler hears of it once.
void SocketConnection::Disconnect(bool force) {
    DropLink(0);
    if (force) {
        uint64_t generation;
        {
            std::lock_guard<std::mutex> guard(_linkLock);
            generation = _generation;
        }
        OnClosed(generation);
    }
}

// Blocks until every thread of this object has ended, so it must not be called from one of them.
// Handlers may call it, because they run in OnFrame. A second call, such as the one from
// OnDestroy, returns at the flag.
void SocketConnection::Dispose() {
    if (_isDisposed) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(_linkLock);
        _isDisposed = true;
        // Everything still under way belongs to the past now.
        ++_generation;
    }
    _cancel.Cancel();
    _sendEvent.Set();
    Disconnect(false);
    _msgEvent.Set();
    StopThreads();
    engine::SceneObject* so = sceneObject();
    if (so && !so->IsDestroyPending()) {
        engine::Object::Destroy(so);
    }
}

void SocketConnection::OnDestroy() {
    Dispose();
}

// An open connection takes the new value at once. Otherwise the stored value is applied by
// SetUpStream, and WriteHead also passes it to each write.
void SocketConnection::SetSendTimeout(int milliseconds) {
    _sendTimeOut = milliseconds;
    if (std::shared_ptr<Link> link = CurrentLink()) {
        link->socket->SetSendTimeout(milliseconds);
    }
}

bool SocketConnection::IsClosed() const {
    std::lock_guard<std::mutex> guard(_linkLock);
    return _isClosed;
}

bool SocketConnection::IsSocketConnected() const {
    std::lock_guard<std::mutex> guard(_linkLock);
    // Both parts are needed: after the peer closes, the link stays in _client and only its open
    // flag goes false.
    return _client && _client->open.load();
}

// A snapshot for information only. The two locks are taken in turn, and events that the process
// thread is moving, or that OnFrame is delivering, are in neither queue.
size_t SocketConnection::PendingEventCount() const {
    size_t n = 0;
    {
        std::lock_guard<std::mutex> guard(_msgLock);
        n += _msgQueue.size();
    }
    std::lock_guard<std::mutex> guard(_queueLock);
    return n + _queue.size();
}

// ---- Per-frame delivery (main thread) ----

void SocketConnection::OnFrame() {
    // The counter is only a hint that avoids taking the workers' lock every frame; the done flags
    // read under that lock decide who is joined.
    if (_finishedWorkers.load(std::memory_order_relaxed) > 0) {
        ReapWorkers();
    }
    // Most frames have nothing to deliver: they leave the lock to the process thread.
    if (_queued.load(std::memory_order_acquire) == 0) {
        // The read and send threads stamp their activity from this copy instead of asking the
        // engine, so those times are as coarse as one frame.
        _currTime = engine::Time::time();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(_queueLock);
        _delivering.swap(_queue);
        // Relaxed is enough here, since this store and the one in ProcessThread both happen under
        // _queueLock.
        _queued.store(0, std::memory_order_relaxed);
    }
    // Handlers run without the lock, so they may call anything here, Dispose included.
    for (const NSEvent& ev : _delivering) {
        // A handler may have destroyed this component; the events left in the batch are then
        // dropped.
        if (IsDestroyed()) {
            break;
        }
        ProcessEvent(ev);
    }
    _delivering.clear();
    _currTime = engine::Time::time();
}

// Calls the handler for one event. A standard exception from a handler is logged and stops here,
// so the remaining events of the frame are still delivered.
void SocketConnection::ProcessEvent(const NSEvent& ev) {
    try {
        switch (ev.Type) {
            case NSEventType::ConnectTimedout: {
                Log("[SockentConnection] ProcessEvent: Connection Timedout");
                // The handler is called through a local copy, here and in the other cases, so it
                // may replace or clear the member while it runs.
                if (ConnectTimedout cb = OnConnectTimedout) {
                    cb(this);
                }
                break;
            }
            case NSEventType::SendTimedout: {
                Log("[SockentConnection] ProcessEvent: Sending Timedout");
                if (SendTimedout cb = OnSendTimedout) {
                    cb(this);
                }
                break;
            }
            case NSEventType::Connected: {
                Log("[SockentConnection] ProcessEvent: Connection to GameServer");
                if (SocketConnected cb = OnSocketConnected) {
                    cb(this);
                }
                break;
            }
            case NSEventType::Disconnected: {
                Log("[SockentConnection] ProcessEvent: Disconnected from Game");
                if (SocketDisconnected cb = OnSocketDisconnected) {
                    cb(this);
                }
                break;
            }
            case NSEventType::Message: {
                // Bytes of a connection that is gone (or was replaced) are not delivered.
                if (ev.Generation != _installedGeneration.load()) {
                    break;
                }
                if (SocketMessage cb = OnSocketMessage) {
                    cb(this, ev.MessageID, ev.SequenceIDf, ev.SequenceIDb, ev.Message);
                }
                break;
            }
            case NSEventType::Error: {
                Log("[SockentConnection] ProcessEvent: game error: " + ev.ErrorText);
                if (SocketError cb = OnSocketError) {
                    cb(this, ev.ErrorText);
                }
                break;
            }
            case NSEventType::Connecting:
                break;
        }
    } catch (const std::exception& e) {
        QOVLog::LogException(GetType().fullName(), e);
    }
}

// ---- Connection state ----

std::shared_ptr<SocketConnection::Link> SocketConnection::CurrentLink() const {
    std::lock_guard<std::mutex> guard(_linkLock);
    return _client;
}

// Detaches the link under the lock, then shuts it down outside it. A generation of 0 means
// whichever link is installed; any other value spares a link that belongs to a different attempt.
void SocketConnection::DropLink(uint64_t generation) {
    std::shared_ptr<Link> link;
    {
        std::lock_guard<std::mutex> guard(_linkLock);
        if (!_client || (generation != 0 && _client->generation != generation)) {
            return;
        }
        link = TakeLinkLocked();
    }
    LetGo(link);
}

// The caller holds _linkLock. Zeroing _installedGeneration with the link also stops messages that
// were received but not yet delivered.
std::shared_ptr<SocketConnection::Link> SocketConnection::TakeLinkLocked() {
    std::shared_ptr<Link> link = std::move(_client);
    _client.reset();
    _installedGeneration = 0;
    return link;
}

void SocketConnection::LetGo(const std::shared_ptr<Link>& link) {
    if (!link) {
        return;
    }
    // Set before the shutdown, so a thread woken by it can tell a close from this side from a
    // network failure. WriteHead relies on that to avoid reporting a timeout.
    link->dropped = true;
    link->open = false;
    // The read and send threads wake and let go; the descriptor closes with the last of them.
    link->socket->Shutdown();
    Log("[SockentConnection] stream dispose");
    Log("[SockentConnection] _client dispose");
}

// Queues Disconnected at most once per connection: the read thread, a forced Disconnect and a
// failed set-up may all get here, and the first one sets _isClosed. Calls for an older generation
// do nothing. Takes _linkLock, so the caller must not hold it.
void SocketConnection::OnClosed(uint64_t generation) {
    std::lock_guard<std::mutex> guard(_linkLock);
    if (generation != _generation || _isClosed) {
        return;
    }
    _isClosed = true;
    DispatchLocked(generation, NSEvent(NSEventType::Disconnected, ""));
}

// Returns false if the event was refused because a newer Connect or Dispose has taken over;
// callers use this to keep a stale attempt out of the error log.
bool SocketConnection::Dispatch(uint64_t generation, NSEvent ev) {
    std::lock_guard<std::mutex> guard(_linkLock);
    return DispatchLocked(generation, std::move(ev));
}

// The caller holds _linkLock. Checking and queueing under that one lock means no old event can
// slip in after the generation has moved on.
bool SocketConnection::DispatchLocked(uint64_t generation, NSEvent ev) {
    if (generation != _generation) {
        return false;
    }
    ev.Generation = generation;
    {
        std::lock_guard<std::mutex> guard(_msgLock);
        _msgQueue.push_back(std::move(ev));
    }
    _msgEvent.Set();
    return true;
}

// Queues a whole batch of messages in order with a single locking. The vector comes back empty in
// either case, so the messages of a stale connection are discarded and the reader can reuse it.
void SocketConnection::DispatchBatch(uint64_t generation, std::vector<NSEvent>& events) {
    {
        std::lock_guard<std::mutex> guard(_linkLock);
        if (generation == _generation) {
            std::lock_guard<std::mutex> msgGuard(_msgLock);
            for (NSEvent& ev : events) {
                ev.Generation = generation;
                _msgQueue.push_back(std::move(ev));
            }
        }
    }
    events.clear();
    _msgEvent.Set();
}

// Joins the parts with semicolons behind a plus sign: name N, code 5 and message text give
// "+N;5;text".
std::string SocketConnection::SocketErrorText(const engine::SocketError& error) {
    return Format("+{0};{1};{2}", error.name, error.code, error.message);
}

// ---- Connection establishment (connect thread) ----

engine::ResolveResult SocketConnection::SystemResolve(const std::string& host) {
    return engine::HostResolver::Resolve(host);
}

SocketConnection::ConnectAttempt SocketConnection::SystemConnect(
    const engine::IpAddress& address, uint16_t port, double sliceSeconds,
    const engine::CancelToken& cancel) {
    ConnectAttempt attempt;
    int error = 0;
    std::shared_ptr<engine::TcpSocket> socket = engine::TcpSocket::Open(address.family(), &error);
    if (!socket) {
        attempt.status = engine::TcpSocket::ConnectStatus::Failed;
        attempt.error = error;
        return attempt;
    }
    // Set before connecting, because TCP settles its window scaling during the handshake and a
    // larger buffer set afterwards may not be fully used.
    if ((error = socket->SetReceiveBufferSize(kSocketReceiveBufferSize)) != 0) {
        attempt.status = engine::TcpSocket::ConnectStatus::Failed;
        attempt.error = error;
        return attempt;
    }
    attempt.status = socket->ConnectWithin(address, port, sliceSeconds, &cancel, &error);
    attempt.error = error;
    // Only a socket that reports a peer is a winner.
    if (attempt.status == engine::TcpSocket::ConnectStatus::Connected && socket->IsConnected()) {
        attempt.socket = std::move(socket);
    } else if (attempt.status == engine::TcpSocket::ConnectStatus::Connected) {
        // Without a peer the result is turned into a timeout, so ConnectThread moves on to the
        // next address.
        attempt.status = engine::TcpSocket::ConnectStatus::TimedOut;
    }
    return attempt;
}

// Monotonic, so a change of the wall clock cannot stretch or cut a connect deadline. Only
// differences between two readings mean something.
double SocketConnection::SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Best effort: a failure is logged and the connection carries on, with the system's default times
// if only those were refused.
void SocketConnection::EnableTcpKeepAlive(engine::TcpSocket* socket, uint32_t timeMs,
                                          uint32_t intervalMs) {
    if (!socket) {
        return;
    }
    if (int e = socket->SetKeepAlive(true)) {
        Log("[SockentConnection] enable SO_KEEPALIVE failed: " +
            engine::SocketError::FromErrno(e).message);
        return;
    }
    // Values above 2,147,483,647 would turn negative as an int, so they are capped there:
    // 4,294,967,295 becomes 2,147,483,647.
    auto clampMs = [](uint32_t v) {
        return static_cast<int>(std::min<uint32_t>(v, std::numeric_limits<int>::max()));
    };
    if (int e = socket->SetKeepAliveTimes(clampMs(timeMs), clampMs(intervalMs))) {
        Log("[SockentConnection] SIO_KEEPALIVE_VALS not supported, using OS default: " +
            engine::SocketError::FromErrno(e).message);
        return;
    }
    Log(Format("[SockentConnection] TCP keepalive enabled: idle={0}ms interval={1}ms", timeMs,
               intervalMs));
}

// Body of the connect worker. It ends in one of three ways: an event that says why it failed, a
// link installed by SetUpStream, or silence when it was cancelled or overtaken by a newer
// generation.
void SocketConnection::ConnectThread(const ConnectRequest& request) {
    const uint64_t generation = request.generation;
    auto current = [this, generation] {
        std::lock_guard<std::mutex> guard(_linkLock);
        return generation == _generation;
    };
    try {
        // The previous connection goes without an event; a stale attempt touches nothing.
        std::shared_ptr<Link> previous;
        {
            std::lock_guard<std::mutex> guard(_linkLock);
            if (generation != _generation) {
                return;
            }
            previous = TakeLinkLocked();
        }
        LetGo(previous);
        // A pause left by the old connection's failed write would otherwise hold back the new
        // connection's frames until someone called ResumeSend.
        _pauseSending = false;

        engine::ResolveResult resolved = request.resolver(request.host);
        if (!resolved.ok()) {
            Dispatch(generation, NSEvent(NSEventType::Error,
                                         SocketErrorText(engine::SocketError::FromResolver(
                                             resolved.resolverError, resolved.systemError))));
            return;
        }
        std::vector<engine::IpAddress>& addresses = resolved.addresses;
        for (const engine::IpAddress& a : addresses) {
            Log("[SockentConnection] IPAddress: " + a.ToString());
        }
        if (addresses.empty()) {
            Log("[SockentConnection] DNS returned no addresses for " + request.host);
            Dispatch(generation, NSEvent(NSEventType::ConnectTimedout, ""));
            return;
        }
        // Tries IPv6 first and keeps the resolver's order within each family: v4a, v6a, v4b, v6b
        // becomes v6a, v6b, v4a, v4b.
        std::stable_partition(addresses.begin(), addresses.end(),
                              [](const engine::IpAddress& a) { return a.IsV6(); });
        {
            // Checked and cleared under the connection lock, so a newer attempt's frames and
            // events are never cleared by an older one.
            std::lock_guard<std::mutex> guard(_linkLock);
            if (generation != _generation) {
                return;
            }
            {
                std::lock_guard<std::mutex> sendGuard(_sendLock);
                // Frames still queued were meant for the previous connection. The in-flight id and
                // the partial state go with them, so the first frame of the new stream starts at
                // its header.
                _sendQueue.clear();
                _inFlightId = 0;
                _partial = {};
            }
            std::lock_guard<std::mutex> msgGuard(_msgLock);
            _msgQueue.clear();
        }

        // The clock starts after name resolution, so the time spent there does not count against
        // the timeout. All addresses share this one deadline.
        const double deadline = request.clock() + request.timeoutSeconds;
        std::shared_ptr<engine::TcpSocket> winner;
        for (size_t i = 0; i < addresses.size(); ++i) {
            if (_cancel.cancelled() || !current()) {
                return;
            }
            const engine::IpAddress& address = addresses[i];
            const double remaining = deadline - request.clock();
            // Written as a negation so that a NaN also ends the loop.
            if (!(remaining > 0)) {
                break;
            }
            double slice = remaining;
            if (i + 1 < addresses.size()) {
                // While more addresses follow, an attempt gets half of what remains, held between
                // 1 and 3 seconds, so that one dead address cannot use up the whole time. With 10
                // seconds and two addresses, the first gets 3; if it uses them all, the last gets
                // the remaining 7.
                slice = std::max(1.0, std::min(3.0, remaining * 0.5));
            }
            const std::string text = address.ToString();
            Log(Format("[SockentConnection] Try connect {0} ({1}), timeout: {2:F1}s", text,
                       FamilyName(address), slice));
            try {
                ConnectAttempt attempt = request.connector(address, request.port, slice, _cancel);
                using Status = engine::TcpSocket::ConnectStatus;
                if (attempt.status == Status::Cancelled) {
                    return;
                }
                if (attempt.status == Status::Connected && attempt.socket) {
                    winner = std::move(attempt.socket);
                    break;
                }
                if (attempt.status == Status::Failed) {
                    Log(Format("[SockentConnection] Connect to {0} SocketException: {1}", text,
                               engine::SocketError::FromErrno(attempt.error).message));
                } else {
                    Log(Format(
                        "[SockentConnection] Connect to {0} failed/timeout, fallback to next",
                        text));
                }
            } catch (const std::exception& e) {
                Log(Format("[SockentConnection] Connect to {0} Exception: {1}", text, e.what()));
            }
        }
        // The reasons of the single attempts are only logged. The handler gets one
        // ConnectTimedout, also when each address refused at once.
        if (!winner) {
            Log(Format("[SockentConnection] All addresses failed/timeout, total timeout:{0}",
                       request.timeoutSeconds));
            Dispatch(generation, NSEvent(NSEventType::ConnectTimedout, ""));
            return;
        }
        SetUpStream(winner, generation, request.maxMessageSize);
    } catch (const std::exception& e) {
        if (Dispatch(generation, NSEvent(NSEventType::Error, e.what()))) {
            engine::Logger::LogError(
                std::string("[SockentConnection] Connect: Failed to create TcpClient:\n") +
                "std::exception: " + e.what());
        }
    }
}

// Installs the winner as the current link, sets its options, announces Connected and starts its
// reader, in that order. A failure after the installation is reported as Error followed by
// Disconnected.
void SocketConnection::SetUpStream(const std::shared_ptr<engine::TcpSocket>& socket,
                                   uint64_t generation, uint32_t maxMessageSize) {
    auto link = std::make_shared<Link>(socket, generation, maxMessageSize);
    {
        std::lock_guard<std::mutex> guard(_linkLock);
        if (generation != _generation) {
            // A newer Connect (or Dispose) won: this attempt goes quietly.
            socket->Shutdown();
            return;
        }
        // Installed before the options are set, so a Disconnect from now on finds this link and
        // can end it. The check at Connected below catches that case.
        _client = link;
        _installedGeneration = generation;
    }
    _sendEvent.Set();
    try {
        EnableTcpKeepAlive(socket.get(), KeepAliveIdleMs, KeepAliveIntervalMs);
        if (int e = socket->SetSendTimeout(_sendTimeOut.load())) {
            throw SocketFailure{e};
        }
        if (int e = socket->SetSendBufferSize(kSocketSendBufferSize)) {
            throw SocketFailure{e};
        }
        {
            // Connected is queued before the reader exists, so no Message can precede it.
            std::unique_lock<std::mutex> guard(_linkLock);
            if (_client != link) {
                // Let go before it could be read: no reader will report the close.
                DispatchLocked(generation,
                               NSEvent(NSEventType::Error, "Error on BeginRead: CanRead:False"));
                // OnClosed takes the same lock, which is not recursive, so it has to be released
                // first.
                guard.unlock();
                OnClosed(generation);
                return;
            }
            DispatchLocked(generation, NSEvent(NSEventType::Connected, ""));
        }
        StartWorker([this, link] { ReadThread(link); });
    } catch (const SocketFailure& f) {
        Dispatch(generation, NSEvent(NSEventType::Error,
                                     SocketErrorText(engine::SocketError::FromErrno(f.error))));
        // Nothing reads this connection, so nothing else would ever report its end.
        DropLink(generation);
        OnClosed(generation);
    } catch (const std::exception& e) {
        // Also reached when the read thread cannot be started. Connected is then already queued,
        // and Error and Disconnected follow it.
        if (Dispatch(generation, NSEvent(NSEventType::Error, e.what()))) {
            engine::Logger::LogError(std::string("[SockentConnection] Setup stream failed:\n") +
                                     "std::exception: " + e.what());
        }
        DropLink(generation);
        OnClosed(generation);
    }
}

// ---- Receiving (read thread, one per connection) ----

void SocketConnection::ReadThread(const std::shared_ptr<Link>& link) {
    NSMessageReader reader(link->maxMessageSize);
    std::vector<uint8_t> buffer(kReadChunkSize);
    std::vector<NSEvent> batch;
    auto onMessage = [&batch](NSMessage&& m) {
        batch.emplace_back(NSEventType::Message, m.Type, m.SequenceIDf, m.SequenceIDb,
                           std::move(m.Data), std::string());
    };
    const uint64_t generation = link->generation;
    for (;;) {
        if (link->dropped.load()) {
            Log("HandleDataReceived:OnClosed_0");
            OnClosed(generation);
            return;
        }
        // A large payload is read straight into place; everything else through the buffer.
        std::span<uint8_t> direct = reader.PayloadRemainder();
        // With 200,000 payload bytes outstanding, the read goes directly into the message and
        // saves a copy. With 30,000 left it goes through the buffer, which may then also pick up
        // the start of the next message.
        const bool intoPayload = direct.size() >= buffer.size();
        uint8_t* target = intoPayload ? direct.data() : buffer.data();
        const size_t capacity = intoPayload ? direct.size() : buffer.size();
        int error = 0;
        const ssize_t n = link->socket->Receive(target, capacity, &error);
        if (n > 0) {
            _lastReceiveTime = _currTime.load();
            bool ok = true;
            std::string failure;
            try {
                if (intoPayload) {
                    reader.CommitPayload(static_cast<size_t>(n), onMessage);
                } else {
                    ok = reader.Feed(buffer.data(), static_cast<size_t>(n), onMessage);
                    if (!ok) {
                        failure = Format(
                            "HandleDataReceived: message size {0} is over the limit of {1} bytes",
                            reader.refusedSize(), reader.maxMessageSize());
                    }
                }
            } catch (const std::bad_alloc&) {
                ok = false;
                failure = "HandleDataReceived: out of memory for a message";
            }
            // Messages completed before a failure in the same read are passed on first, so the
            // handler sees them ahead of the Error.
            if (!batch.empty()) {
                DispatchBatch(generation, batch);
            }
            if (!ok) {
                // The stream cannot be followed past this header: give the connection up.
                link->open = false;
                link->socket->Shutdown();
                Dispatch(generation, NSEvent(NSEventType::Error, failure));
                OnClosed(generation);
                return;
            }
            continue;
        }
        // The link stays installed, so messages that already arrived are still delivered. Zero
        // bytes means the stream ended and a negative count means an error; both lead to
        // Disconnected, and the error text goes only to the log.
        link->open = false;
        if (n < 0) {
            Log("HandleDataReceived:SocketException-" +
                engine::SocketError::FromErrno(error).message);
        }
        Log("HandleDataReceived:OnClosed_0");
        OnClosed(generation);
        return;
    }
}

// ---- Sending (send thread, one per object) ----

void SocketConnection::SendThread() {
    while (!_isDisposed.load()) {
        std::shared_ptr<Link> link = CurrentLink();
        bool idle = !link || !link->open.load() || _pauseSending.load();
        if (!idle) {
            std::lock_guard<std::mutex> guard(_sendLock);
            idle = _sendQueue.empty();
        }
        if (idle) {
            _sendEvent.WaitFor(std::chrono::seconds(1));
            continue;
        }
        WriteHead(*link);
    }
}

// Writes the frame at the head of the queue, or the rest of it. The frame is assembled under
// _sendLock but sent without it, so a slow network does not block Send. _sendBuffer needs no lock
// because only the send thread uses it.
void SocketConnection::WriteHead(Link& link) {
    size_t total = 0;
    size_t offset = 0;
    std::string failure;
    {
        std::lock_guard<std::mutex> guard(_sendLock);
        if (_sendQueue.empty()) {
            return;
        }
        const NSSendData& head = _sendQueue.front();
        total = static_cast<size_t>(head.Length) + kClientHeaderSize;
        // All three must match: a partial frame can only be continued on the stream that holds its
        // first bytes. If 40 of 110 bytes went out, the next write starts at offset 40 with 70 to
        // go.
        if (_partial.sent > 0 && _partial.id == head.id && _partial.generation == link.generation) {
            // Resume where the last write stopped; the assembled frame is still in the buffer.
            offset = _partial.sent;
            _inFlightId = head.id;
        } else {
            _partial = {};
            try {
                // The buffer only grows, so frames that fit the present size cause no allocation.
                if (_sendBuffer.size() < total) {
                    _sendBuffer = std::vector<uint8_t>(total);
                }
                uint8_t* p = _sendBuffer.data();
                // Header layout: length at 0, type at 4, sequence number at 6. The length counts
                // the payload only.
                StoreU32(p, head.Length);
                StoreU16(p + 4, head.Type);
                StoreU32(p + 6, head.SequenceIDf);
                if (!head.Data.empty()) {
                    std::memcpy(p + kClientHeaderSize, head.Data.data(), head.Data.size());
                }
                _partial.id = head.id;
                _partial.generation = link.generation;
                // From now until the result is known, CancelCurrentSend leaves this frame alone.
                _inFlightId = head.id;
            } catch (const std::exception& e) {
                failure = e.what();
            }
        }
    }
    if (!failure.empty()) {
        // Retrying at once would only fail again: pause as after a failed write. Raised
        // outside the send lock, which is never held while the connection lock is taken.
        _pauseSending = true;
        Dispatch(link.generation, NSEvent(NSEventType::Error, failure));
        return;
    }
    const engine::TcpSocket::SendResult r =
        link.socket->Send(_sendBuffer.data() + offset, total - offset, _sendTimeOut.load());
    if (r.status == engine::TcpSocket::SendStatus::Ok) {
        {
            std::lock_guard<std::mutex> guard(_sendLock);
            // Only the frame that was written: the head may have changed meanwhile.
            if (!_sendQueue.empty() && _sendQueue.front().id == _inFlightId) {
                _sendQueue.pop_front();
            }
            _inFlightId = 0;
            _partial = {};
        }
        _lastSendTime = _currTime.load();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(_sendLock);
        if (link.dropped.load()) {
            // This side let the connection go; its frames go with it.
            _inFlightId = 0;
            _partial = {};
            return;
        }
        // Added to the earlier offset: 40 bytes from the first write and 30 from this one make 70,
        // where the next resume begins.
        _partial.sent = offset + r.sent;
        if (_partial.sent == 0) {
            // Nothing of it reached the wire, so it may still be cancelled.
            _inFlightId = 0;
            _partial = {};
        }
    }
    // Any failed write pauses sending, whatever its cause, and is reported as SendTimedout. The
    // frame stays queued until ResumeSend, CancelCurrentSend or a new connection settles what
    // happens to it.
    _pauseSending = true;
    const engine::SocketError error = engine::SocketError::FromErrno(r.error);
    QOVLog::Info(GetType().fullName(),
                 "Unable to write data to the transport connection: {0} ({1} of {2} bytes sent)",
                 error.message, static_cast<uint64_t>(offset + r.sent),
                 static_cast<uint64_t>(total));
    Dispatch(link.generation, NSEvent(NSEventType::SendTimedout, ""));
}

// ---- Hand-over to the main thread (process thread, one per object) ----

void SocketConnection::ProcessThread() {
    std::vector<NSEvent> batch;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(_msgLock);
            batch.swap(_msgQueue);
        }
        if (batch.empty()) {
            if (_isDisposed.load()) {
                return;
            }
            _msgEvent.WaitFor(std::chrono::seconds(1));
            continue;
        }
        try {
            std::lock_guard<std::mutex> guard(_queueLock);
            for (NSEvent& ev : batch) {
                _queue.push_back(std::move(ev));
            }
            // The release store pairs with the acquire load in OnFrame, which looks at the count
            // without the lock to see whether there is anything to fetch.
            _queued.store(_queue.size(), std::memory_order_release);
        } catch (const std::exception&) {
            // Out of memory for the queue: those events are lost, the thread goes on.
        }
        batch.clear();
    }
}

// ---- Worker threads ----

void SocketConnection::StartWorker(std::function<void()> body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard<std::mutex> guard(_workersLock);
    // Room is made before the thread exists. If push_back had to allocate and failed, the running
    // thread's handle would be destroyed unjoined, which ends the program.
    _workers.reserve(_workers.size() + 1);
    std::thread thread([this, body = std::move(body), done] {
        try {
            body();
        } catch (const std::exception& e) {
            engine::Logger::LogException(std::string("[SockentConnection] worker failed: ") +
                                         e.what());
        }
        // The flag is shared with the list entry and set after the body has returned, so a join on
        // a finished worker waits only for its last few instructions.
        done->store(true);
        _finishedWorkers.fetch_add(1);
    });
    _workers.push_back(Worker{std::move(thread), std::move(done)});
}

// Joins only workers that have raised their flag, so it hardly blocks. After an erase the next
// entry moves into slot i, which is why i stays put.
void SocketConnection::ReapWorkers() {
    std::lock_guard<std::mutex> guard(_workersLock);
    for (size_t i = 0; i < _workers.size();) {
        if (_workers[i].done->load()) {
            _workers[i].thread.join();
            _workers.erase(_workers.begin() + static_cast<std::ptrdiff_t>(i));
            // The join comes first and waits for the worker's own increment, so the count cannot
            // fall below zero.
            _finishedWorkers.fetch_sub(1);
        } else {
            ++i;
        }
    }
}

// Expects _isDisposed to be set, the events signalled and the link dropped; otherwise the joins
// could wait forever. Calling it again is harmless, since joined threads are no longer joinable
// and the list is empty.
void SocketConnection::StopThreads() {
    if (_sendThread.joinable()) {
        _sendThread.join();
    }
    if (_processThread.joinable()) {
        _processThread.join();
    }
    // A connect thread may still start a read thread while it ends, so go until none is left.
    for (;;) {
        std::vector<Worker> workers;
        {
            std::lock_guard<std::mutex> guard(_workersLock);
            // Taken out of the list so that the joins run without the lock: a connect thread being
            // joined may need it in StartWorker.
            workers.swap(_workers);
        }
        if (workers.empty()) {
            break;
        }
        for (Worker& w : workers) {
            w.thread.join();
        }
    }
    _finishedWorkers = 0;
}

}  // namespace qov
