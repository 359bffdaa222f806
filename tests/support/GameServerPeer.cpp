/*
 * A TCP server on loopback runs on its own thread, and tests steer it through fields guarded by
 * lock_. That thread sleeps in poll over the listener, an eventfd and the client socket; a test
 * call that needs its attention changes the shared state and writes to the eventfd. Send and
 * CloseClient queue a pointer to a Command on their own stack, then wait on changed_ until the
 * thread has carried it out or has ended. The client socket belongs to the peer thread until the
 * destructor has joined it. The free functions build and parse the frames that the echo mode
 * answers.
 */
#include "tests/support/GameServerPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace qov::test {
namespace {

// Low byte first: 0x1234 is appended as 34 12.
void PutU16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}

void PutU32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

// Goes from the highest byte down, shifting what it has so far: 0A 01 00 00 gives 0x10A, or 266.
// The caller must know that four bytes are there from `at`.
uint32_t GetU32(std::string_view s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    }
    return v;
}

uint16_t GetU16(std::string_view s, size_t at) {
    // The casts to uint8_t matter where char is signed: a low byte of 0xFF would otherwise widen
    // to -1 and swallow the high byte.
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1])
                                                                   << 8);
}

// A listening loopback socket of `family` on a free port; -1 when it cannot be made.
int Listen(int family, int receiveBuffer, uint16_t* port) {
    int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (receiveBuffer > 0) {
        // Accepted sockets inherit it.
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    // The zeroed address leaves the port at 0, which makes bind pick a free one; getsockname then
    // tells which.
    sockaddr_storage sa{};
    socklen_t len = 0;
    if (family == AF_INET6) {
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&sa);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_loopback;
        len = sizeof *in6;
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&sa);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof *in;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    // getsockname takes the length as the room available and overwrites it with the size used.
    len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    *port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port
                                     : reinterpret_cast<sockaddr_in*>(&sa)->sin_port);
    return fd;
}

}  // namespace

std::string ClientFrame(uint16_t type, uint32_t sequence, std::string_view payload) {
    std::string s;
    PutU32(s, static_cast<uint32_t>(payload.size()));
    PutU16(s, type);
    PutU32(s, sequence);
    s.append(payload);
    return s;
}

std::string ServerFrame(uint16_t type, uint32_t sequenceIDf, uint32_t sequenceIDb,
                        std::string_view payload) {
    std::string s;
    PutU32(s, static_cast<uint32_t>(payload.size()));
    PutU16(s, type);
    PutU32(s, sequenceIDf);
    PutU32(s, sequenceIDb);
    s.append(payload);
    return s;
}

std::vector<ClientFrameData> ParseClientFrames(std::string_view bytes, size_t* rest) {
    std::vector<ClientFrameData> frames;
    size_t at = 0;
    // With 25 bytes and a first length of 5, one frame takes 15. The 10 left are a whole header,
    // but if it announces 3 payload bytes the loop stops there and `rest` is 10.
    while (bytes.size() - at >= 10) {
        const uint32_t length = GetU32(bytes, at);
        // The loop condition guarantees that subtracting the header cannot wrap, and a huge length
        // simply counts as an unfinished frame.
        if (bytes.size() - at - 10 < length) {
            break;
        }
        frames.push_back({GetU16(bytes, at + 4), GetU32(bytes, at + 6),
                          std::string(bytes.substr(at + 10, length))});
        at += 10 + length;
    }
    if (rest) {
        *rest = bytes.size() - at;
    }
    return frames;
}

GameServerPeer::GameServerPeer(int family, int receiveBuffer) : family_(family) {
    listenFd_ = Listen(family, receiveBuffer, &port_);
    // Without a listener no thread is started, and ok() is false.
    if (listenFd_ < 0) {
        return;
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Set before the thread exists: a Send that still saw false would give up on its command at
    // once.
    running_ = true;
    thread_ = std::thread([this] { Run(); });
}

GameServerPeer::~GameServerPeer() {
    // The order counts: stop_ must be set before the wake-up so that the woken thread sees it, and
    // the descriptors may be closed only after the join, since the thread polls them until then.
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    if (clientFd_ >= 0) {
        close(clientFd_);
    }
    if (listenFd_ >= 0) {
        close(listenFd_);
    }
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
}

bool GameServerPeer::CanListen(int family) {
    uint16_t port = 0;
    int fd = Listen(family, 0, &port);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

// Gives 0 when no listener can be made for the family.
uint16_t GameServerPeer::UnusedPort(int family) {
    uint16_t port = 0;
    int fd = Listen(family, 0, &port);
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

std::string GameServerPeer::host() const {
    return family_ == AF_INET6 ? "::1" : "127.0.0.1";
}

// Needs no wake-up, as the setting is looked at when client bytes arrive. Frames received while
// echo was off stay beyond echoCursor_, so they are echoed too after the next read.
void GameServerPeer::SetEcho(bool on, int closeAfter) {
    std::lock_guard<std::mutex> guard(lock_);
    echo_ = on;
    closeAfter_ = closeAfter;
}

// Read at accept time, so a client that is already connected does not get it.
void GameServerPeer::SetGreeting(std::string bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    greeting_ = std::move(bytes);
}

void GameServerPeer::PauseReading(bool paused) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        paused_ = paused;
    }
    // The poll has no timeout, so without this wake-up a resumed client would stay out of the
    // polled set until something else happened.
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
}

// The queue holds a pointer to the local command, so this must not return while the peer thread
// could still reach it. The wait releases lock_, which lets that thread take the command and
// report back.
bool GameServerPeer::Send(std::string bytes, std::vector<size_t> cuts) {
    Command c;
    c.kind = Command::kSend;
    c.bytes = std::move(bytes);
    c.cuts = std::move(cuts);
    std::unique_lock<std::mutex> guard(lock_);
    commands_.push_back(&c);
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
    changed_.wait(guard, [&] { return c.done || !running_; });
    if (!c.done) {
        // The peer thread is gone: take it back before it goes out of scope.
        std::erase(commands_, &c);
        return false;
    }
    // Also false when a write failed partway.
    return c.ok;
}

void GameServerPeer::CloseClient() {
    Command c;
    c.kind = Command::kClose;
    std::unique_lock<std::mutex> guard(lock_);
    commands_.push_back(&c);
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
    // Closing when no client is connected completes as well, so this does not wait for one.
    changed_.wait(guard, [&] { return c.done || !running_; });
    if (!c.done) {
        std::erase(commands_, &c);
    }
}

int GameServerPeer::accepted() const {
    std::lock_guard<std::mutex> guard(lock_);
    return accepted_;
}

std::string GameServerPeer::received() const {
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
}

// `pred` runs with lock_ held: it may read the guarded fields but must not lock again. On timeout
// the result is whatever `pred` gives at that moment.
template <class Pred>
bool GameServerPeer::WaitUntil(int timeoutMs, Pred pred) const {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), pred);
}

bool GameServerPeer::WaitForClients(int count, int timeoutMs) {
    return WaitUntil(timeoutMs, [&] { return accepted_ >= count; });
}

// received_ is emptied at each accept, so bytes of earlier clients do not count.
bool GameServerPeer::WaitForReceived(size_t size, int timeoutMs) {
    return WaitUntil(timeoutMs, [&] { return received_.size() >= size; });
}

bool GameServerPeer::WaitForClientGone(int timeoutMs) {
    // The accepted_ test keeps this from holding before the first client has come. While reading
    // is paused, a close by the client goes unnoticed, since its socket is not polled.
    return WaitUntil(timeoutMs, [&] { return accepted_ > 0 && !clientOpen_; });
}

// Whether Serve ended by stop_ or by a failed poll, callers waiting in Send or CloseClient must be
// released, as nobody will run their commands now.
void GameServerPeer::Run() {
    Serve();
    {
        std::lock_guard<std::mutex> guard(lock_);
        running_ = false;
    }
    changed_.notify_all();
}

void GameServerPeer::Serve() {
    for (;;) {
        bool paused;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stop_) {
                return;
            }
            paused = paused_;
        }
        // A paused peer leaves the client's socket out, so its data stays queued.
        const int polledClient = clientFd_;
        // The client comes last so that a count of 2 leaves it out.
        pollfd fds[3] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {clientFd_, POLLIN, 0}};
        if (poll(fds, clientFd_ >= 0 && !paused ? 3 : 2, -1) < 0 && errno != EINTR) {
            return;
        }
        // Reading resets the eventfd's counter, however many writes it had gathered; left unread,
        // it would make each later poll return at once.
        if (fds[1].revents & POLLIN) {
            uint64_t v;
            [[maybe_unused]] ssize_t n = read(wakeFd_, &v, sizeof v);
        }
        if (fds[0].revents & POLLIN) {
            Accept();
        }
        // Only the client that was polled: an accept may have replaced it meanwhile.
        if (clientFd_ >= 0 && clientFd_ == polledClient && fds[2].revents != 0 && !paused) {
            ReadClient();
        }
        // Last in the turn, so a client accepted in this same turn can already be sent to.
        RunCommands();
    }
}

void GameServerPeer::Accept() {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    // The old client goes first, because its descriptor would be lost once clientFd_ is
    // overwritten.
    DropClient();
    int one = 1;
    // Small pieces go out at once instead of being held back and merged, which the cuts in Send
    // rely on.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    clientFd_ = fd;
    std::string greeting;
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++accepted_;
        clientOpen_ = true;
        received_.clear();
        echoCursor_ = 0;
        echoed_ = 0;
        // Copied so that the write, which may block, happens without lock_.
        greeting = greeting_;
    }
    if (!greeting.empty()) {
        WriteAll(greeting);
    }
    changed_.notify_all();
}

void GameServerPeer::ReadClient() {
    char buf[65536];
    // A wake-up without data must not block the thread, hence the non-blocking read.
    ssize_t n = recv(clientFd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
    }
    // Zero means the client closed its side; a real error ends the connection the same way.
    if (n <= 0) {
        DropClient();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        received_.append(buf, static_cast<size_t>(n));
    }
    EchoFrames();
    changed_.notify_all();
}

void GameServerPeer::EchoFrames() {
    std::string out;
    bool close = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!echo_) {
            return;
        }
        // Starts after the frames already handled, so an unfinished frame is parsed again once
        // more bytes are in.
        std::string_view pending = std::string_view(received_).substr(echoCursor_);
        size_t rest = 0;
        for (const ClientFrameData& f : ParseClientFrames(pending, &rest)) {
            out += ServerFrame(f.type, f.sequence, static_cast<uint32_t>(++echoed_), f.payload);
            // With closeAfter_ at 2 and three frames in one read, two are echoed and the third
            // gets no answer.
            if (closeAfter_ > 0 && echoed_ >= closeAfter_) {
                close = true;
                break;
            }
        }
        // With 25 bytes received and 10 unfinished, the cursor moves to 15.
        echoCursor_ = received_.size() - rest;
    }
    if (!out.empty()) {
        WriteAll(out);
    }
    // Only after the write, so the last echo is handed to the socket before it closes.
    if (close) {
        DropClient();
    }
}

void GameServerPeer::DropClient() {
    if (clientFd_ < 0) {
        return;
    }
    close(clientFd_);
    clientFd_ = -1;
    {
        std::lock_guard<std::mutex> guard(lock_);
        clientOpen_ = false;
    }
    changed_.notify_all();
}

bool GameServerPeer::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
        // turns a vanished client into an error return instead of a SIGPIPE that would end the
        // test process.
        ssize_t n = send(clientFd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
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

void GameServerPeer::RunCommands() {
    for (;;) {
        Command* c = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (commands_.empty()) {
                return;
            }
            c = commands_.front();
            commands_.pop_front();
        }
        bool ok = false;
        if (c->kind == Command::kClose) {
            DropClient();
            ok = true;
        } else if (clientFd_ >= 0) {
            ok = true;
            size_t from = 0;
            std::vector<size_t> cuts = c->cuts;
            // The end serves as the last cut: 10 bytes with a cut at 4 go out as 4 and 6, and
            // without cuts as one piece.
            cuts.push_back(c->bytes.size());
            for (size_t cut : cuts) {
                // Skips cuts that do not advance or lie past the end. Empty bytes therefore send
                // nothing and still succeed.
                if (cut <= from || cut > c->bytes.size()) {
                    continue;
                }
                ok = ok && WriteAll(std::string_view(c->bytes).substr(from, cut - from));
                from = cut;
                // Let the piece travel alone, so the reader most likely sees it by itself.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        {
            // Once done is set and the lock released, the waiting caller may return and destroy
            // the command, so `c` must not be touched after this block.
            std::lock_guard<std::mutex> guard(lock_);
            c->ok = ok;
            c->done = true;
        }
        changed_.notify_all();
    }
}

}  // namespace qov::test
