#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace qov::demo {

// The demo's content server: the files of one folder over HTTP GET on 127.0.0.1, as a
// content server publishes bundles ("<name>.<md5>") and notices. Names that leave the
// folder are not served.
class ContentServer {
public:
    // One line per request ("GET /path 200"); called on the server's threads.
    using LogFn = std::function<void(const std::string&)>;

    explicit ContentServer(LogFn log = {});
    ~ContentServer();
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    // Files go out at about this many bytes a second, like over a slow mobile link, so a
    // game's download progress can be seen; 0 (the default) is as fast as loopback goes.
    // Takes effect at the next Start.
    void SetRate(size_t bytesPerSecond) { rate_ = bytesPerSecond; }

    // Serves `folder` on 127.0.0.1:port (0 picks a free port); false with the reason in
    // `error` when the folder or the port cannot be had.
    bool Start(const std::string& folder, uint16_t port, std::string& error);
    void Stop();
    uint16_t port() const { return port_; }

private:
    LogFn log_;
    std::unique_ptr<httplib::Server> server_;
    uint16_t port_ = 0;
    size_t rate_ = 0;
    std::thread thread_;
};

}  // namespace qov::demo
