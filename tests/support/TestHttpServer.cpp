/*
 * Runs loopback servers inside the test process that give normal, generated, stalled, truncated or
 * raw answers. TestHttpServer wraps httplib: each route records the request under a mutex and then
 * runs its handler on a worker thread, while the test thread reads the records through Hits and
 * LastRequest. Stalled handlers sleep on a condition variable that the destructor signals before
 * it stops the server. CannedHttpServer and UnansweredPort use plain sockets instead, for
 * behaviour below the level of HTTP. All of them let the system choose the port, so tests can run
 * side by side.
 */
#include "tests/support/TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/app/Md5.h"

namespace qov::test {

namespace {

// A repeating block whose length is not a power of two, so fragment and block boundaries
// rarely meet.
constexpr size_t kBlock = (1 << 20) + 7;

// Fills the block once with a xorshift generator from a fixed seed, so its bytes are the same in
// every run. The seed must not be zero, since xorshift would then yield only zeros. The
// function-local static makes the first use from several server threads initialise it just once.
const std::string& Block() {
    static const std::string block = [] {
        std::string b(kBlock, '\0');
        uint32_t x = 0x9E3779B9u;
        for (char& c : b) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = static_cast<char>(x & 0xFF);
        }
        return b;
    }();
    return block;
}

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Asks the socket for its real port, which is needed after binding to port 0, where the system
// picks a free one.
int BoundPort(int fd) {
    sockaddr_in a{};
    socklen_t n = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

}  // namespace

struct TestHttpServer::Impl {
    Scheme scheme;
    std::unique_ptr<TestCertificates> certs;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;

    // Guards stopping, hits and seen, which worker threads and the test thread share.
    mutable std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::map<std::string, int> hits;
    std::map<std::string, Seen> seen;

    void Record(const httplib::Request& req) {
        Seen s;
        s.method = req.method;
        s.body = req.body;
        for (const auto& [k, v] : req.headers) {
            s.headers.emplace(k, v);
        }
        for (const auto& [k, v] : req.params) {
            s.params.emplace(k, v);
        }
        // A later part with the same name replaces the earlier one, while repeated headers and
        // parameters are all kept.
        for (const auto& [k, f] : req.files) {
            s.files[k] = SeenFile{f.content, f.filename, f.content_type};
        }
        // The copy is finished before the lock is taken, so the lock covers only the two map
        // updates. Hits add up per path; seen keeps just the latest request.
        std::lock_guard guard(lock);
        ++hits[req.path];
        seen[req.path] = std::move(s);
    }

    // Waits until the server goes; false so the connection is dropped.
    bool WaitForStop() {
        std::unique_lock guard(lock);
        // The predicate also covers a handler that gets here after the notification: it sees
        // stopping already set and returns at once.
        wake.wait(guard, [this] { return stopping; });
        return false;
    }

    template <class Handler>
    void Route(const std::string& path, Handler handler) {
        // Records before answering, so a request counts as a hit even while its answer stalls or
        // is cut off.
        auto h = [this, handler](const httplib::Request& req, httplib::Response& res) {
            Record(req);
            handler(req, res);
        };
        server->Get(path, h);
        server->Post(path, h);
    }
};

TestHttpServer::TestHttpServer(Scheme scheme) : impl_(std::make_unique<Impl>()) {
    impl_->scheme = scheme;
    if (scheme == Scheme::Https) {
        // The certificate files must exist before the SSL server is built, because its constructor
        // is given their paths.
        impl_->certs = std::make_unique<TestCertificates>();
        impl_->server = std::make_unique<httplib::SSLServer>(impl_->certs->certFile().c_str(),
                                                             impl_->certs->keyFile().c_str());
    } else {
        impl_->server = std::make_unique<httplib::Server>();
    }
    httplib::Server& s = *impl_->server;
    // A stalled answer holds its worker until the server goes, so the pool needs threads to spare
    // for other requests.
    s.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // One request per connection, so stopping never waits for an idle keep-alive.
    s.set_keep_alive_max_count(1);
    impl_->port = s.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) {
        throw std::runtime_error("test server: no port");
    }
    impl_->thread = std::thread([&s] { s.listen_after_bind(); });
    // Waits for the accept loop, so a destructor that runs right after construction does not call
    // stop() before there is a loop to stop.
    while (!s.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TestHttpServer::~TestHttpServer() {
    {
        // The order matters: stalled handlers are released first, because the listening thread
        // waits for its workers before it ends and join() would otherwise hang. Setting the flag
        // under the lock keeps a handler from missing the wake-up between its check and its sleep.
        std::lock_guard guard(impl_->lock);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    impl_->server->stop();
    impl_->thread.join();
}

int TestHttpServer::port() const {
    return impl_->port;
}

std::string TestHttpServer::Url(const std::string& path) const {
    return std::string(impl_->scheme == Scheme::Https ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(impl_->port) + path;
}

std::string TestHttpServer::caFile() const {
    return impl_->certs ? impl_->certs->caFile() : std::string();
}

void TestHttpServer::Serve(const std::string& path, std::string body, int status) {
    impl_->Route(path, [body, status](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, "application/octet-stream");
    });
}

void TestHttpServer::ServeGenerated(const std::string& path, int64_t size) {
    impl_->Route(path, [size](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                                 [](size_t offset, size_t length, httplib::DataSink& sink) {
                                     const std::string& block = Block();
                                     const size_t at = offset % kBlock;
                                     const size_t n = std::min(length, kBlock - at);
                                     return sink.write(block.data() + at, n);
                                 });
    });
}

void TestHttpServer::Redirect(const std::string& path, const std::string& location, int status) {
    impl_->Route(path, [location, status](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_header("Location", location);
    });
}

void TestHttpServer::Stall(const std::string& path, std::string prefix, int64_t declared) {
    Impl* impl = impl_.get();
    impl_->Route(path, [impl, prefix, declared](const httplib::Request&, httplib::Response& res) {
        // With prefix "abc" the first call sends 3 bytes, and the next one comes with offset 3 and
        // waits. An empty prefix waits at once, after the headers have gone out.
        auto provide = [impl, prefix](size_t offset, httplib::DataSink& sink) {
            if (offset == 0 && !prefix.empty()) {
                return sink.write(prefix.data(), prefix.size());
            }
            return impl->WaitForStop();
        };
        if (declared < 0) {
            res.set_chunked_content_provider("application/octet-stream", provide);
        } else {
            res.set_content_provider(static_cast<size_t>(declared), "application/octet-stream",
                                     [provide](size_t offset, size_t, httplib::DataSink& sink) {
                                         return provide(offset, sink);
                                     });
        }
    });
}

void TestHttpServer::Cut(const std::string& path, std::string body, size_t sent,
                         bool declareLength) {
    impl_->Route(
        path, [body, sent, declareLength](const httplib::Request&, httplib::Response& res) {
            // With body "abcdef" and sent 2, the first call writes "ab"; the second has offset 2
            // and returns false, which makes httplib drop the connection. sent must not exceed the
            // body's size. If it equals that size and the length is declared, the answer is simply
            // complete.
            auto provide = [body, sent](size_t offset, httplib::DataSink& sink) {
                if (offset < sent) {
                    return sink.write(body.data() + offset, sent - offset);
                }
                return false;
            };
            if (declareLength) {
                res.set_content_provider(body.size(), "application/octet-stream",
                                         [provide](size_t offset, size_t, httplib::DataSink& sink) {
                                             return provide(offset, sink);
                                         });
            } else {
                res.set_chunked_content_provider("application/octet-stream", provide);
            }
        });
}

int TestHttpServer::Hits(const std::string& path) const {
    std::lock_guard guard(impl_->lock);
    auto it = impl_->hits.find(path);
    return it == impl_->hits.end() ? 0 : it->second;
}

// Returns a copy made under the lock, so later requests to the same path do not change what the
// test holds.
std::optional<TestHttpServer::Seen> TestHttpServer::LastRequest(const std::string& path) const {
    std::lock_guard guard(impl_->lock);
    auto it = impl_->seen.find(path);
    if (it == impl_->seen.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::string TestHttpServer::GeneratedBytes(int64_t offset, size_t count) {
    const std::string& block = Block();
    std::string out;
    out.reserve(count);
    // Only the first piece can start inside the block. For offset 1048580 and count 5, it takes 3
    // bytes from the block's end, then 2 from its start. The offset must not be negative.
    size_t at = static_cast<size_t>(offset % static_cast<int64_t>(kBlock));
    while (out.size() < count) {
        const size_t n = std::min(count - out.size(), kBlock - at);
        out.append(block, at, n);
        at = 0;
    }
    return out;
}

std::string TestHttpServer::GeneratedMd5(int64_t size) {
    const std::string& block = Block();
    engine::Md5 md5;
    int64_t left = size;
    // Hashes the content from offset 0 without building it in memory. A size of 2097170 is two
    // whole blocks of 1048583 and then the first 4 bytes.
    while (left > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(left, kBlock));
        md5.Update(std::string_view(block.data(), n));
        left -= static_cast<int64_t>(n);
    }
    return md5.FinishHex();
}

CannedHttpServer::CannedHttpServer(std::string answer) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a = Loopback(0);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        ::listen(listener_, 16) != 0) {
        throw std::runtime_error("canned server: bind or listen failed");
    }
    port_ = BoundPort(listener_);
    // Started last, because Serve uses the answer and the listening socket from its first moment.
    thread_ = std::thread([this] { Serve(); });
}

CannedHttpServer::~CannedHttpServer() {
    // The thread is joined before the socket is closed, so Serve never polls a descriptor that is
    // already closed.
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

std::string CannedHttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void CannedHttpServer::Serve() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        // The 20 ms limit lets the loop notice stop_ when no client connects. Connections are
        // served one at a time on this thread.
        if (::poll(&p, 1, 20) <= 0) {
            continue;
        }
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Reads the request head, then answers and closes.
        std::string head;
        char buf[4096];
        // Searches everything received so far, so an end mark split over two reads is still found.
        // Two seconds of silence, an error or a closed connection end the reading, and the answer
        // is sent anyway.
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd r{fd, POLLIN, 0};
            if (::poll(&r, 1, 2000) <= 0) {
                break;
            }
            const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
            if (n <= 0) {
                break;
            }
            head.append(buf, static_cast<size_t>(n));
        }
        size_t sent = 0;
        // send may take only part of the data, so it repeats from where it stopped. MSG_NOSIGNAL
        // turns a client that has left into an error return instead of a SIGPIPE that would end
        // the test process.
        while (sent < answer_.size()) {
            const ssize_t n =
                ::send(fd, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += static_cast<size_t>(n);
        }
        ::close(fd);
    }
}

UnansweredPort::UnansweredPort() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        ::listen(listener_, 0) != 0) {
        throw std::runtime_error("unanswered port: bind or listen failed");
    }
    port_ = BoundPort(listener_);
    // Fill the accept queue; later handshakes get no answer.
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, so connect returns at once even when the handshake cannot finish. The
        // sockets stay open until the destructor to keep their places in the queue.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in to = Loopback(port_);
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        fillers_.push_back(fd);
    }
}

UnansweredPort::~UnansweredPort() {
    for (int fd : fillers_) {
        ::close(fd);
    }
    ::close(listener_);
}

std::string UnansweredPort::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Binds without listening to learn a free port, then releases it. The number is not reserved once
// the function returns.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    const int port = BoundPort(fd);
    ::close(fd);
    return port;
}

}  // namespace qov::test
