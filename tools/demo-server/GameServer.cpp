/*
 * Runs a framed TCP echo server whose single thread polls a wake descriptor, the listener and the
 * open connections. Readable bytes are added to a connection's buffer, and Answer turns each
 * complete frame in it into an answer, leaving a partial frame for the next read. The thread owns
 * the client list while it runs, so Stop wakes it through the eventfd and joins it before closing
 * anything. The accepted count can be read from other threads, so a lock guards it.
 */
#include "tools/demo-server/GameServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace qov::demo {
namespace {

// Low byte first: 10 27 00 00 reads as 0x2710, which is 10000. The caller must have checked that
// four bytes are there from `at` on; the cast to uint8_t keeps a byte above 0x7F from spreading
// its sign.
uint32_t GetU32(std::string_view s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    }
    return v;
}

uint16_t GetU16(std::string_view s, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1])
                                                                   << 8);
}

void PutU16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}

void PutU32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

// Writes all of `bytes`; a client that stops reading for long is given up.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process. A send may take only part, so the loop goes on with the
        // rest.
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

GameServer::GameServer(LogFn log) : log_(std::move(log)) {}

GameServer::~GameServer() {
    Stop();
}

bool GameServer::Start(uint16_t port, std::string& error) {
    if (listenFd_ >= 0) {
        error = "already started";
        return false;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 16) != 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    // Port 0 lets the system choose, so the real port is read back.
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    // Set after the last failure return, so that a failed Start can be tried again, and before the
    // thread, which reads it.
    listenFd_ = fd;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void GameServer::Stop() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    // The thread has ended by now, so the list can be touched here.
    for (Client& c : clients_) {
        close(c.fd);
    }
    clients_.clear();
    if (listenFd_ >= 0) {
        close(listenFd_);
        listenFd_ = -1;
    }
    if (wakeFd_ >= 0) {
        close(wakeFd_);
        wakeFd_ = -1;
    }
}

int GameServer::accepted() const {
    std::lock_guard<std::mutex> guard(lock_);
    return accepted_;
}

void GameServer::Log(const std::string& line) const {
    if (log_) {
        log_(line);
    }
}

void GameServer::Run() {
    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        // Slot 0 is the wake descriptor, 1 the listener, and client i sits at i + 2; the loop
        // below relies on this order.
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        for (const Client& c : clients_) {
            fds.push_back({c.fd, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            Log("poll failed: " + std::string(std::strerror(errno)));
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        // Clients first: the accept below may grow the list.
        std::vector<Client> kept;
        kept.reserve(clients_.size());
        for (size_t i = 0; i < clients_.size(); ++i) {
            Client& c = clients_[i];
            // Hang-ups and errors set revents too; they go through Read, where recv reports them.
            if (fds[i + 2].revents == 0 || Read(c)) {
                kept.push_back(std::move(c));
            } else {
                close(c.fd);
            }
        }
        clients_ = std::move(kept);
        if (fds[1].revents & POLLIN) {
            Accept();
        }
    }
}

void GameServer::Accept() {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // An extra connection is accepted and closed, since leaving it queued would make poll return
    // at once again and again.
    if (static_cast<int>(clients_.size()) >= kMaxConnections) {
        Log("connection refused: " + std::to_string(kMaxConnections) + " already open");
        close(fd);
        return;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A client that stops reading cannot hold the server's one thread for long.
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    Client c;
    c.fd = fd;
    c.id = ++nextId_;
    clients_.push_back(std::move(c));
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++accepted_;
    }
    Log("connection " + std::to_string(nextId_) + " opened");
}

bool GameServer::Read(Client& c) {
    char buffer[65536];
    const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (n <= 0) {
        Log("connection " + std::to_string(c.id) + " closed by the client");
        return false;
    }
    c.in.append(buffer, static_cast<size_t>(n));
    return Answer(c);
}

bool GameServer::Answer(Client& c) {
    std::string out;
    size_t at = 0;
    bool keep = true;
    // With 23 bytes buffered and a first payload of 5, that frame takes 15, its answer is 19
    // bytes, and the 8 left are too few for a header and wait for the next read.
    while (c.in.size() - at >= kClientHeaderSize) {
        const uint32_t length = GetU32(c.in, at);
        // Checked before the payload is awaited, which bounds the buffer to about one payload and
        // one read.
        if (length > kMaxPayload) {
            Log("connection " + std::to_string(c.id) + " announced a payload of " +
                std::to_string(length) + " bytes (limit " + std::to_string(kMaxPayload) +
                "); closed");
            keep = false;
            break;
        }
        if (c.in.size() - at - kClientHeaderSize < length) {
            break;
        }
        const uint16_t type = GetU16(c.in, at + 4);
        const uint32_t sequence = GetU32(c.in, at + 6);
        // The request's payload must have arrived as well, since this comes after the length
        // check.
        if (type == kCloseRequest) {
            Log("connection " + std::to_string(c.id) + " closed on request");
            keep = false;
            break;
        }
        PutU32(out, length);
        PutU16(out, type);
        PutU32(out, sequence);
        PutU32(out, ++c.answered);
        out.append(c.in, at + kClientHeaderSize, length);
        at += kClientHeaderSize + length;
    }
    c.in.erase(0, at);
    // Answers before a close request still go out.
    if (!out.empty() && !WriteAll(c.fd, out)) {
        Log("connection " + std::to_string(c.id) + " stopped taking answers; closed");
        return false;
    }
    return keep;
}

}  // namespace qov::demo
