#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/net/CancelToken.h"
#include "engine/net/IpAddress.h"

namespace engine {

// One TCP socket, shared by the threads that use it. The descriptor is closed only when the
// last owner lets go, so a number still in use by one thread is never reused under it by a
// new socket; Shutdown is how one thread wakes the others. Option setters return 0 or errno.
class TcpSocket {
public:
    enum class ConnectStatus { Connected, TimedOut, Failed, Cancelled };
    enum class SendStatus { Ok, TimedOut, Failed };

    struct SendResult {
        SendStatus status = SendStatus::Ok;
        size_t sent = 0;  // bytes taken by the system before the call ended, on every outcome
        int error = 0;    // errno for Failed, ETIMEDOUT for TimedOut
    };

    // A blocking stream socket of `family`; null with *error set on failure.
    static std::shared_ptr<TcpSocket> Open(int family, int* error);
    // Takes ownership of an open descriptor.
    static std::shared_ptr<TcpSocket> Adopt(int fd);

    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    int fd() const { return fd_; }

    int SetReceiveBufferSize(int bytes);
    int SetSendBufferSize(int bytes);
    // The system's own send time-out (SO_SNDTIMEO); Send also bounds itself.
    int SetSendTimeout(int milliseconds);
    int SetKeepAlive(bool on);
    // Idle time before the first probe and the interval between probes (whole seconds on
    // this system, rounded up).
    int SetKeepAliveTimes(int idleMilliseconds, int intervalMilliseconds);
    int SetNoDelay(bool on);

    // Connects to (address, port), waiting at most `seconds`; `cancel` (optional) ends the
    // wait early. The socket is blocking again afterwards. *error holds errno for Failed.
    ConnectStatus ConnectWithin(const IpAddress& address, uint16_t port, double seconds,
                                const CancelToken* cancel, int* error);
    // True when the socket reports a peer (getpeername succeeds) and is not shut down.
    bool IsConnected() const;

    // Writes all of `data` unless `timeoutMs` (<= 0: no limit) elapses or the socket fails;
    // never raises SIGPIPE.
    SendResult Send(const void* data, size_t size, int timeoutMs);
    // One blocking read: > 0 bytes, 0 when the peer closed or the socket was shut down,
    // -1 with *error set.
    ssize_t Receive(void* buffer, size_t size, int* error);

    // Shuts both directions down, waking every thread blocked on the socket. Idempotent.
    void Shutdown();
    bool IsShutdown() const { return shutdown_.load(std::memory_order_acquire); }

private:
    explicit TcpSocket(int fd) : fd_(fd) {}

    const int fd_;
    std::atomic<bool> shutdown_{false};
};

}  // namespace engine
