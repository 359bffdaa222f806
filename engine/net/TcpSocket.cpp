/*
 * Wraps one TCP descriptor, owned from Open or Adopt until the destructor closes it. Setters
 * return 0 or an errno value. Connecting makes the descriptor non-blocking so that poll can watch
 * the deadline and a cancel signal together, then restores blocking mode on success. Send waits
 * with poll and its own deadline, while Receive relies on the descriptor's mode. Shutdown ends
 * traffic but leaves the descriptor open.
 */
#include "engine/net/TcpSocket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>

namespace engine {
namespace {

using SteadyClock = std::chrono::steady_clock;

int SetInt(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof value) == 0 ? 0 : errno;
}

int SetBlocking(int fd, bool blocking) {
    // The current flags are read first so that only O_NONBLOCK changes and the others survive.
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) {
        return errno;
    }
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) == 0 ? 0 : errno;
}

// Milliseconds left until `deadline`, for poll (at least 0, at most INT_MAX).
int MillisecondsUntil(SteadyClock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now())
                    .count();
    // Round a part of a millisecond up so the wait does not end early.
    if (deadline > SteadyClock::now() && left == 0) {
        left = 1;
    }
    // A passed deadline gives 0, which makes poll check once and return at once.
    return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

// The keep-alive options take whole seconds: 1500 ms gives 2499 / 1000 = 2, and 0 is raised to 1.
int SecondsRoundedUp(int milliseconds) {
    return std::max(1, (milliseconds + 999) / 1000);
}

}  // namespace

std::shared_ptr<TcpSocket> TcpSocket::Open(int family, int* error) {
    // SOCK_CLOEXEC sets close-on-exec atomically, so a program started from another thread cannot
    // inherit the descriptor.
    int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        if (error) {
            *error = errno;
        }
        return nullptr;
    }
    return std::shared_ptr<TcpSocket>(new TcpSocket(fd));
}

// Takes over ownership: the caller must not close the descriptor afterwards. A negative one gives
// null.
std::shared_ptr<TcpSocket> TcpSocket::Adopt(int fd) {
    if (fd < 0) {
        return nullptr;
    }
    return std::shared_ptr<TcpSocket>(new TcpSocket(fd));
}

TcpSocket::~TcpSocket() {
    close(fd_);
}

int TcpSocket::SetReceiveBufferSize(int bytes) {
    return SetInt(fd_, SOL_SOCKET, SO_RCVBUF, bytes);
}

int TcpSocket::SetSendBufferSize(int bytes) {
    return SetInt(fd_, SOL_SOCKET, SO_SNDBUF, bytes);
}

int TcpSocket::SetSendTimeout(int milliseconds) {
    // A zero timeval means no time limit, so zero and negative arguments turn the timeout off.
    // 1500 ms becomes 1 s and 500000 µs.
    timeval tv{};
    if (milliseconds > 0) {
        tv.tv_sec = milliseconds / 1000;
        tv.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    }
    return setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0 ? 0 : errno;
}

int TcpSocket::SetKeepAlive(bool on) {
    return SetInt(fd_, SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0);
}

int TcpSocket::SetKeepAliveTimes(int idleMilliseconds, int intervalMilliseconds) {
    // The interval is left untouched when setting the idle time fails.
    if (int e = SetInt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, SecondsRoundedUp(idleMilliseconds))) {
        return e;
    }
    return SetInt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, SecondsRoundedUp(intervalMilliseconds));
}

int TcpSocket::SetNoDelay(bool on) {
    return SetInt(fd_, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

TcpSocket::ConnectStatus TcpSocket::ConnectWithin(const IpAddress& address, uint16_t port,
                                                  double seconds, const CancelToken* cancel,
                                                  int* error) {
    auto fail = [error](int e) {
        if (error) {
            *error = e;
        }
        return ConnectStatus::Failed;
    };
    sockaddr_storage sa;
    socklen_t len = address.ToSockaddr(port, sa);
    if (len == 0) {
        return fail(EAFNOSUPPORT);
    }
    if (int e = SetBlocking(fd_, false)) {
        return fail(e);
    }
    int rc;
    do {
        rc = connect(fd_, reinterpret_cast<const sockaddr*>(&sa), len);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno != EINPROGRESS) {
        return fail(errno);
    }
    // A connect that completed at once has rc 0 and skips the wait entirely.
    if (rc != 0) {
        // Non-finite or huge waits are capped at a day; NaN and negatives wait not at all.
        const double capped = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 86400.0)
                                                     : (seconds > 0 ? 86400.0 : 0.0);
        const auto deadline =
            SteadyClock::now() + std::chrono::microseconds(static_cast<int64_t>(capped * 1e6));
        for (;;) {
            // Checked before each poll, so a token cancelled beforehand wins even over a zero
            // wait.
            if (cancel && cancel->cancelled()) {
                return ConnectStatus::Cancelled;
            }
            // Without a usable cancel descriptor the count is 1, so poll ignores the second entry.
            pollfd fds[2] = {{fd_, POLLOUT, 0}, {cancel ? cancel->fd() : -1, POLLIN, 0}};
            int n = poll(fds, cancel && cancel->fd() >= 0 ? 2 : 1, MillisecondsUntil(deadline));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                return fail(errno);
            }
            // Errors and hang-ups also set revents, so this means the attempt has ended, not that
            // it succeeded. It is tested before the cancel signal, so a finished attempt wins when
            // both arrive together.
            if (fds[0].revents != 0) {
                break;
            }
            if (n > 0) {
                continue;  // the cancel signal: seen at the top of the loop
            }
            return ConnectStatus::TimedOut;
        }
        int soError = 0;
        socklen_t soLen = sizeof soError;
        // SO_ERROR holds the outcome of the asynchronous connect; zero means connected.
        if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &soLen) != 0) {
            return fail(errno);
        }
        if (soError != 0) {
            return fail(soError);
        }
    }
    if (int e = SetBlocking(fd_, true)) {
        return fail(e);
    }
    return ConnectStatus::Connected;
}

// Purely a local check: getpeername sends nothing, so a peer that has vanished silently is not
// noticed here.
bool TcpSocket::IsConnected() const {
    if (IsShutdown()) {
        return false;
    }
    sockaddr_storage peer;
    socklen_t len = sizeof peer;
    return getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

// Loops until all bytes are accepted by the kernel. On failure or time-out `sent` still tells how
// many went, so the caller knows where the stream broke off. A size of 0 succeeds without a system
// call.
TcpSocket::SendResult TcpSocket::Send(const void* data, size_t size, int timeoutMs) {
    SendResult r;
    const auto* p = static_cast<const uint8_t*>(data);
    const bool bounded = timeoutMs > 0;
    // One deadline covers the whole call, not each chunk: with 500 ms allowed and 300 spent, the
    // next poll gets 200. Without a positive timeout the wait is endless.
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(bounded ? timeoutMs : 0);
    while (r.sent < size) {
        // MSG_NOSIGNAL turns a broken connection into EPIPE instead of a SIGPIPE that could end
        // the process. MSG_DONTWAIT keeps a full buffer from blocking here, leaving the waiting to
        // poll.
        ssize_t n = send(fd_, p + r.sent, size - r.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            r.sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            r.status = SendStatus::Failed;
            r.error = errno;
            return r;
        }
        int wait = bounded ? MillisecondsUntil(deadline) : -1;
        if (bounded && wait == 0) {
            r.status = SendStatus::TimedOut;
            r.error = ETIMEDOUT;
            return r;
        }
        pollfd pfd{fd_, POLLOUT, 0};
        // An interrupted or expired poll just goes round again: send gets one more try before the
        // deadline is judged.
        if (poll(&pfd, 1, wait) < 0 && errno != EINTR) {
            r.status = SendStatus::Failed;
            r.error = errno;
            return r;
        }
    }
    return r;
}

ssize_t TcpSocket::Receive(void* buffer, size_t size, int* error) {
    for (;;) {
        ssize_t n = recv(fd_, buffer, size, 0);
        // Zero is passed on as well: for a non-empty buffer it means the peer has finished
        // sending.
        if (n >= 0) {
            return n;
        }
        if (errno == EINTR) {
            continue;
        }
        if (error) {
            *error = errno;
        }
        return -1;
    }
}

void TcpSocket::Shutdown() {
    // The exchange lets just one caller reach shutdown, even with several threads. The descriptor
    // stays open until destruction, so a thread blocked in recv wakes up and its number cannot be
    // reused meanwhile.
    if (!shutdown_.exchange(true, std::memory_order_acq_rel)) {
        shutdown(fd_, SHUT_RDWR);
    }
}

}  // namespace engine
