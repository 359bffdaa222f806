/*
 * Puts an HTTP server with one mounted folder on a loopback port and runs its listen loop on a
 * thread of its own. Start checks the folder, sets the options, rate handler and logger, and binds
 * before the thread exists, so its errors reach the caller directly. With a rate set, a file's
 * body is taken out of the response and replaced by a provider that sends it in timed slices. Stop
 * ends the loop, joins the thread and only then frees the server; the destructor runs it too.
 */
#include "tools/demo-server/ContentServer.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

namespace qov::demo {
namespace {

constexpr auto kTick = std::chrono::milliseconds(100);

// Hands the file out a slice per tick instead of all at once.
void Throttle(httplib::Response& res, size_t bytesPerSecond) {
    // The provider runs after this function has returned, so it shares ownership of the bytes.
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    std::string type = res.get_header_value("Content-Type");
    // set_content_provider adds its own Content-Type, so the old one has to go first or the header
    // would be sent twice.
    res.headers.erase("Content-Type");
    if (type.empty()) {
        type = "application/octet-stream";
    }
    // 50000 bytes a second give slices of 5000; a rate below 10 would round to 0 and make no
    // progress, hence the minimum of 1.
    const size_t slice = std::max<size_t>(1, bytesPerSecond * kTick.count() / 1000);
    res.set_content_provider(body->size(), type,
                             [body, slice](size_t offset, size_t length, httplib::DataSink& sink) {
                                 const size_t n = std::min(length, slice);
                                 if (!sink.write(body->data() + offset, n)) {
                                     return false;
                                 }
                                 // `length` is what is left to send, so the last slice ends
                                 // without a wait.
                                 if (n < length) {
                                     std::this_thread::sleep_for(kTick);
                                 }
                                 return true;
                             });
}

}  // namespace

ContentServer::ContentServer(LogFn log) : log_(std::move(log)) {}

ContentServer::~ContentServer() {
    Stop();
}

bool ContentServer::Start(const std::string& folder, uint16_t port, std::string& error) {
    if (server_) {
        error = "already started";
        return false;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        error = "content folder not found: " + folder;
        return false;
    }
    auto server = std::make_unique<httplib::Server>();
    if (!server->set_mount_point("/", folder)) {
        error = "content folder cannot be served: " + folder;
        return false;
    }
    // The library's default also shares the port (SO_REUSEPORT): a second server on a taken
    // port would then start and take half of the requests.
    server->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (rate_ > 0) {
        server->set_file_request_handler(
            [rate = rate_](const httplib::Request&, httplib::Response& res) {
                Throttle(res, rate);
            });
    }
    if (log_) {
        server->set_logger([log = log_](const httplib::Request& req, const httplib::Response& res) {
            log(req.method + " " + req.path + " " + std::to_string(res.status));
        });
    }
    const int bound = port == 0 ? server->bind_to_any_port("127.0.0.1")
                                : (server->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port);
        return false;
    }
    port_ = static_cast<uint16_t>(bound);
    server_ = std::move(server);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // The thread holds a plain pointer, valid because Stop joins before it resets server_.
    thread_ = std::thread([s = server_.get(), ended] {
        s->listen_after_bind();
        ended->store(true);
    });
    // A stop before the listen loop runs would be lost, and the join would wait forever.
    while (!server_->is_running() && !ended->load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void ContentServer::Stop() {
    if (!server_) {
        return;
    }
    server_->stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    server_.reset();
}

}  // namespace qov::demo
