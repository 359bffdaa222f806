#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "engine/net/HttpRequest.h"

namespace engine {

namespace detail {
struct HttpWaker;
// Posts the delivery of what arrived for `transfer`, unless one is pending (worker side).
void RequestHttpDrain(HttpTransfer& transfer);
}  // namespace detail

// HTTP and HTTPS on one worker thread that drives every transfer of the client. Requests
// are sent and their results delivered on the main thread (through Runtime::PostToMain);
// fragments of streamed bodies may be dropped on any thread. Peer and host verification
// are always on; only http and https are spoken, for requests and redirects alike, a
// redirect chain is bounded and never leaves https for http.
class HttpClient {
public:
    struct Settings {
        // Extra trust anchors (a PEM file) in place of the system's; "" uses the system's.
        std::string caFile;
        int maxConnectionsPerHost = 6;
        int maxRedirects = 5;
        // A body past this many bytes fails its request (each request may set a lower one).
        int64_t maxBodyBytes = int64_t(1) << 32;
        // Streamed bytes a request may hold undelivered or undropped before it pauses.
        size_t maxBufferedBytes = size_t(8) << 20;
    };

    HttpClient();
    // Stops the worker; requests still in flight end without a call.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The process-wide client.
    static HttpClient& Shared();

    // For requests sent from now on (the connection limit also for those in flight).
    void SetSettings(Settings settings);
    Settings settings() const;

    // Aborts every request in flight (soft restart, tests). Main thread.
    void AbortAll();
    // Requests sent and not yet completed or aborted. Main thread.
    size_t inFlightCount() const { return inFlight_.size(); }

    // Set while the application shuts down (also while it is quitting): results arriving
    // then are not worth reporting.
    static bool IsShuttingDown();
    static void SetShuttingDown(bool value);

private:
    friend class HttpRequest;
    friend void detail::RequestHttpDrain(detail::HttpTransfer&);
    struct Worker;

    void Submit(const std::shared_ptr<HttpRequest>& request,
                const std::shared_ptr<detail::HttpTransfer>& transfer);
    void Cancel(const std::shared_ptr<detail::HttpTransfer>& transfer);
    // Main thread: hands what arrived for `transfer` to its request.
    static void DeliverOnMain(const std::shared_ptr<detail::HttpTransfer>& transfer);
    void StartWorker();

    mutable std::mutex settingsLock_;
    Settings settings_;
    std::unique_ptr<Worker> worker_;
    std::unordered_map<detail::HttpTransfer*, std::shared_ptr<HttpRequest>> inFlight_;
    static std::atomic<bool> shuttingDown_;
};

}  // namespace engine
