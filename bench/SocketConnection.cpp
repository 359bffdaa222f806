// The game-server connection on loopback: 1 KiB frames echoed by a peer, through the
// connection (its send, read and process threads and the per-frame delivery to a script
// handler) beside a plain blocking-socket client of the same framing and peer; and the
// parsing of small frames read in large runs beside one read per header field.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/app/Logger.h"
#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaState.h"
#include "engine/runtime/Runtime.h"
#include "platform/NSMessageReader.h"
#include "platform/PlatformBindings.h"
#include "platform/SocketConnection.h"

namespace {

// Runs both sides of each comparison over real TCP sockets with little-endian frames. A client
// frame has a 10-byte header (length, type, sequence) and a server frame 14 bytes, with a second
// sequence field; the length counts the payload alone. For round trips, EchoPeer answers on its
// own thread while either ConnectionRig steps the runtime or a plain loop calls recv, and each
// iteration waits for its whole window of echoes. For parsing, FrameSource writes without pause
// and the benchmark thread consumes. Both helper classes shut their sockets down to wake their
// thread, join it, and only then close the descriptors.
constexpr size_t kPayload = 1024;
constexpr int kWindow = 64;

void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not fit
// in an int.
uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t GetU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// TCP may deliver fewer bytes than asked for, so it loops until n is used up. A closed peer or any
// error returns false, possibly with part of the data already stored; n = 0 succeeds without a
// read.
bool ReadAll(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
        ssize_t r = recv(fd, p, n, 0);
        if (r <= 0) {
            return false;
        }
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; the default
        // SIGPIPE would end the process.
        ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0) {
            return false;
        }
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Echoes each client frame as a server frame, for one client, on its own thread.
class EchoPeer {
public:
    // Port 0 lets the kernel choose a free port, which getsockname reads back. Listening starts
    // before the thread does, so a client can connect even if accept4 hasn't been reached yet.
    EchoPeer() {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        listen(listen_, 4);
        socklen_t len = sizeof sa;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // The first shutdown wakes a thread waiting in accept4, the second one waiting in recv.
    // Closing after the join keeps a descriptor number from being reused while Serve still works
    // with it.
    ~EchoPeer() {
        shutdown(listen_, SHUT_RDWR);
        int c = client_.exchange(-1);
        if (c >= 0) {
            shutdown(c, SHUT_RDWR);
        }
        thread_.join();
        close(listen_);
        if (c >= 0) {
            close(c);
        }
    }
    uint16_t port() const { return port_; }

private:
    // Collects bytes until at least one whole frame is there, answers all the whole frames in one
    // write and keeps the rest. A frame has to fit in the 64 KiB buffer: with the buffer full,
    // recv would be asked for 0 bytes, return 0 and end the thread. The frames here take 10 + 1024
    // = 1034 bytes.
    void Serve() {
        int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            return;
        }
        client_ = c;
        std::vector<uint8_t> in(1 << 16);
        std::vector<uint8_t> out;
        size_t have = 0;
        for (;;) {
            ssize_t r = recv(c, in.data() + have, in.size() - have, 0);
            if (r <= 0) {
                return;
            }
            have += static_cast<size_t>(r);
            size_t at = 0;
            out.clear();
            while (have - at >= 10) {
                const uint32_t length = GetU32(&in[at]);
                if (have - at - 10 < length) {
                    break;
                }
                const size_t base = out.size();
                // The reply is four bytes longer than the request, 1038 for 1034. Type and
                // sequence are copied across and the second sequence is sent as 0.
                out.resize(base + 14 + length);
                PutU32(&out[base], length);
                PutU16(&out[base + 4], GetU16(&in[at + 4]));
                PutU32(&out[base + 6], GetU32(&in[at + 6]));
                PutU32(&out[base + 10], 0);
                std::memcpy(&out[base + 14], &in[at + 10], length);
                at += 10 + length;
            }
            // Moves a frame cut off by the read to the front, where the next recv continues it.
            std::memmove(in.data(), in.data() + at, have - at);
            have -= at;
            if (!out.empty() && !WriteAll(c, out.data(), out.size())) {
                return;
            }
        }
    }

    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<int> client_{-1};
    std::thread thread_;
};

// A connection on a runtime stepped as fast as it goes, with a script handler that counts
// the echoes.
struct ConnectionRig {
    // The peer, a member, is already listening when this body runs. Handlers are set before
    // Connect so that the connected event can't be missed, and the runtime is stepped until that
    // handler has run.
    ConnectionRig() {
        engine::Logger::SetConsoleEcho(false);
        runtime = std::make_unique<engine::Runtime>();
        state = std::make_unique<engine::LuaState>();
        engine::EngineBindings::Register(*state);
        qov::PlatformBindings::Register(*state);
        sc = qov::SocketConnection::Create();
        lua_State* L = state->L();
        (void)engine::LuaStack<qov::SocketConnection*>::Push(L, sc);
        lua_setglobal(L, "sc");
        state->DoString(R"(
            echoes = 0
            connected = false
            sc.OnSocketConnected = function() connected = true end
            sc.OnSocketMessage = function(c, id, f, b, m) echoes = echoes + 1 end)",
                        "=bench");
        sc->Connect("127.0.0.1", peer.port());
        while (!Global("connected")) {
            runtime->Step(0);
        }
    }
    // Members would be destroyed in reverse order, the Lua state first. The explicit resets take
    // the runtime down while the state its handlers live in still exists; the peer goes last.
    ~ConnectionRig() {
        runtime.reset();
        state.reset();
    }

    // Booleans are converted separately because lua_tonumber gives 0 for them, even for true. An
    // unset global also reads as 0. The pop keeps the stack level, as this runs once per step.
    double Global(const char* name) {
        lua_State* L = state->L();
        lua_getglobal(L, name);
        double v = lua_isboolean(L, -1) ? lua_toboolean(L, -1) : lua_tonumber(L, -1);
        lua_pop(L, 1);
        return v;
    }

    EchoPeer peer;
    std::unique_ptr<engine::Runtime> runtime;
    std::unique_ptr<engine::LuaState> state;
    qov::SocketConnection* sc = nullptr;
};

void RoundTripsThroughTheConnection(benchmark::State& st, int window) {
    ConnectionRig rig;
    const std::vector<uint8_t> payload(kPayload, 'x');
    double expected = 0;
    uint32_t seq = 0;
    for (auto _ : st) {
        for (int i = 0; i < window; ++i) {
            rig.sc->Send(1, ++seq, payload);
        }
        // The script's counter is never reset, so the goal is a running total: with a window of
        // 64, the second iteration waits for 128.
        expected += window;
        while (rig.Global("echoes") < expected) {
            rig.runtime->Step(0);
        }
    }
    st.SetItemsProcessed(st.iterations() * window);
}

void RoundTripsThroughABlockingClient(benchmark::State& st, int window) {
    EchoPeer peer;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The connection's own buffer sizes, so both wait on the same flow control.
    int receive = qov::SocketConnection::kSocketReceiveBufferSize;
    int sendSize = qov::SocketConnection::kSocketSendBufferSize;
    // Set before connect because TCP settles its window scaling during the handshake.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive, sizeof receive);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(peer.port());
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        st.SkipWithError("connect failed");
        close(fd);
        return;
    }
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendSize, sizeof sendSize);
    // One frame is reused: length and type stay fixed, and each send rewrites just the sequence at
    // offset 6.
    std::vector<uint8_t> frame(10 + kPayload, 'x');
    PutU32(frame.data(), kPayload);
    PutU16(frame.data() + 4, 1);
    std::vector<uint8_t> in(1 << 16);
    size_t have = 0;
    uint32_t seq = 0;
    for (auto _ : st) {
        // The whole window goes out before the first read, 64 × 1034 = 66,176 bytes, so the socket
        // buffers and the peer must be able to absorb it. With a far larger window both sides
        // could block in send.
        for (int i = 0; i < window; ++i) {
            PutU32(frame.data() + 6, ++seq);
            WriteAll(fd, frame.data(), frame.size());
        }
        // Buffered reads, each echo taken out with its own payload as the connection does.
        int got = 0;
        while (got < window) {
            ssize_t r = recv(fd, in.data() + have, in.size() - have, 0);
            if (r <= 0) {
                st.SkipWithError("peer closed");
                close(fd);
                return;
            }
            have += static_cast<size_t>(r);
            size_t at = 0;
            // The test for 14 bytes comes first, since the sizes are unsigned and the second
            // subtraction would wrap.
            while (have - at >= 14 && have - at - 14 >= GetU32(&in[at])) {
                const uint32_t n = GetU32(&in[at]);
                std::vector<uint8_t> message(in.begin() + static_cast<std::ptrdiff_t>(at + 14),
                                             in.begin() + static_cast<std::ptrdiff_t>(at + 14 + n));
                benchmark::DoNotOptimize(message.data());
                at += 14 + n;
                ++got;
            }
            std::memmove(in.data(), in.data() + at, have - at);
            have -= at;
        }
    }
    st.SetItemsProcessed(st.iterations() * window);
    close(fd);
}

void BM_RoundTrip1KiB_SocketConnection(benchmark::State& st) {
    RoundTripsThroughTheConnection(st, 1);
}
void BM_RoundTrip1KiB_BlockingClient(benchmark::State& st) {
    RoundTripsThroughABlockingClient(st, 1);
}
void BM_RoundTrip1KiBWindow64_SocketConnection(benchmark::State& st) {
    RoundTripsThroughTheConnection(st, kWindow);
}
void BM_RoundTrip1KiBWindow64_BlockingClient(benchmark::State& st) {
    RoundTripsThroughABlockingClient(st, kWindow);
}
// Wall time is used because much of the work happens on other threads, which the benchmark
// thread's CPU time leaves out.
BENCHMARK(BM_RoundTrip1KiB_SocketConnection)->UseRealTime();
BENCHMARK(BM_RoundTrip1KiB_BlockingClient)->UseRealTime();
BENCHMARK(BM_RoundTrip1KiBWindow64_SocketConnection)->UseRealTime();
BENCHMARK(BM_RoundTrip1KiBWindow64_BlockingClient)->UseRealTime();

// A writer thread keeps a loopback stream full of server frames with 16-byte payloads.
class FrameSource {
public:
    // One thread can both connect and accept because the kernel completes the connection from the
    // listen backlog. The block holds 4096 ready frames, 4096 × 30 = 122,880 bytes for a 16-byte
    // payload, and isn't changed once the writer starts.
    explicit FrameSource(size_t payload) {
        int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(lfd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        listen(lfd, 1);
        socklen_t len = sizeof sa;
        getsockname(lfd, reinterpret_cast<sockaddr*>(&sa), &len);
        reader_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connect(reader_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        writer_ = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        close(lfd);
        const size_t frame = 14 + payload;
        block_.resize(frame * 4096);
        for (size_t i = 0; i < 4096; ++i) {
            uint8_t* p = block_.data() + i * frame;
            PutU32(p, static_cast<uint32_t>(payload));
            PutU16(p + 4, 7);
            PutU32(p + 6, static_cast<uint32_t>(i));
            PutU32(p + 10, 0);
            std::memset(p + 14, 'p', payload);
        }
        thread_ = std::thread([this] {
            while (WriteAll(writer_, block_.data(), block_.size())) {
            }
        });
    }
    // The writer is usually blocked in send on a full stream; the shutdowns make that call fail,
    // which ends its loop.
    ~FrameSource() {
        shutdown(reader_, SHUT_RDWR);
        shutdown(writer_, SHUT_RDWR);
        thread_.join();
        close(reader_);
        close(writer_);
    }
    int fd() const { return reader_; }

private:
    int reader_ = -1;
    int writer_ = -1;
    std::vector<uint8_t> block_;
    std::thread thread_;
};

constexpr int kFramesPerIteration = 4096;

void BM_Parse16ByteFrames_BufferedRuns(benchmark::State& st) {
    FrameSource source(16);
    qov::NSMessageReader reader;
    std::vector<uint8_t> buffer(64 * 1024);
    int64_t frames = 0;
    int64_t target = 0;
    auto sink = [&](qov::NSMessage&& m) {
        benchmark::DoNotOptimize(m.Data.data());
        ++frames;
    };
    for (auto _ : st) {
        // One read may hold more frames than the iteration still needs. The target is cumulative,
        // so the surplus counts towards the next iteration, and the final rate uses the frames
        // really parsed.
        target += kFramesPerIteration;
        while (frames < target) {
            ssize_t n = recv(source.fd(), buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                st.SkipWithError("source closed");
                return;
            }
            // A read can end in the middle of a frame, so one reader is fed every run in order.
            reader.Feed(buffer.data(), static_cast<size_t>(n), sink);
        }
    }
    st.SetItemsProcessed(frames);
}

void BM_Parse16ByteFrames_OneReadPerField(benchmark::State& st) {
    FrameSource source(16);
    uint8_t size[4];
    uint8_t type[2];
    uint8_t seqf[4];
    uint8_t seqb[4];
    int64_t frames = 0;
    for (auto _ : st) {
        for (int i = 0; i < kFramesPerIteration; ++i) {
            // Type and both sequences are read just to advance the stream. With the payload that
            // makes at least five recv calls a frame, or 20,480 an iteration.
            if (!ReadAll(source.fd(), size, 4) || !ReadAll(source.fd(), type, 2) ||
                !ReadAll(source.fd(), seqf, 4) || !ReadAll(source.fd(), seqb, 4)) {
                st.SkipWithError("source closed");
                return;
            }
            std::vector<uint8_t> data(GetU32(size));
            if (!ReadAll(source.fd(), data.data(), data.size())) {
                st.SkipWithError("source closed");
                return;
            }
            benchmark::DoNotOptimize(data.data());
            ++frames;
        }
    }
    st.SetItemsProcessed(frames);
}

BENCHMARK(BM_Parse16ByteFrames_BufferedRuns)->UseRealTime();
BENCHMARK(BM_Parse16ByteFrames_OneReadPerField)->UseRealTime();

}  // namespace
