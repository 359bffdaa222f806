#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestCertificates.h"

namespace qov::test {

// An HTTP (or HTTPS, with certificates made at construction) server on 127.0.0.1 in this
// process, answering the routes a test sets up. Stalled answers wait until the server goes.
class TestHttpServer {
public:
    enum class Scheme { Http, Https };

    struct SeenFile {
        std::string content;
        std::string fileName;
        std::string contentType;
    };
    struct Seen {
        std::string method;
        std::string body;
        std::multimap<std::string, std::string> headers;
        std::multimap<std::string, std::string> params;  // query and URL-encoded body
        std::map<std::string, SeenFile> files;           // multipart parts
    };

    explicit TestHttpServer(Scheme scheme = Scheme::Http);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port><path>" (https for an https server).
    std::string Url(const std::string& path) const;
    // The CA that signed an https server's certificate ("" for http).
    std::string caFile() const;

    // `body` with a declared length, under any status (the reason phrase is the server's).
    void Serve(const std::string& path, std::string body, int status = 200);
    // `size` bytes of GeneratedBytes, streamed with a declared length.
    void ServeGenerated(const std::string& path, int64_t size);
    void Redirect(const std::string& path, const std::string& location, int status = 302);
    // Declares `declared` bytes (or streams chunked when negative), sends `prefix`, then waits.
    void Stall(const std::string& path, std::string prefix = {}, int64_t declared = 1 << 20);
    // Sends the first `sent` bytes of `body` and drops the connection: with the full length
    // declared, or chunked without one.
    void Cut(const std::string& path, std::string body, size_t sent, bool declareLength);

    int Hits(const std::string& path) const;
    std::optional<Seen> LastRequest(const std::string& path) const;

    // The deterministic content of generated bodies and its MD5.
    static std::string GeneratedBytes(int64_t offset, size_t count);
    static std::string GeneratedMd5(int64_t size);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A loopback server that answers every connection with the same bytes, then closes it: for
// answers the other server cannot give (a body read until the connection closes).
class CannedHttpServer {
public:
    explicit CannedHttpServer(std::string answer);
    ~CannedHttpServer();
    CannedHttpServer(const CannedHttpServer&) = delete;
    CannedHttpServer& operator=(const CannedHttpServer&) = delete;
    std::string Url(const std::string& path) const;

private:
    void Serve();

    std::string answer_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A loopback port whose listen queue is full: connects to it stay unanswered.
class UnansweredPort {
public:
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;
    std::string Url(const std::string& path) const;

private:
    int listener_ = -1;
    std::vector<int> fillers_;
    int port_ = 0;
};

// A loopback port with nothing listening (connections are refused).
int ClosedPort();

}  // namespace qov::test
