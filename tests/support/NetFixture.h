#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "engine/net/HttpClient.h"
#include "tests/support/RuntimeFixture.h"
#include "tests/support/TestHttpServer.h"

namespace qov::test {

// A runtime and a loopback server; requests left in flight are aborted at the end, and the
// shared client's settings are restored.
class NetFixture : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        saved_ = engine::HttpClient::Shared().settings();
    }
    void TearDown() override {
        engine::HttpClient::Shared().AbortAll();
        engine::HttpClient::Shared().SetSettings(saved_);
        engine::HttpClient::SetShuttingDown(false);
        RuntimeFixture::TearDown();
    }

    // Steps frames until `done` holds or `limit` of real time has passed (the network runs
    // in real time); true when it holds.
    bool StepUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            Step();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    // Steps frames for `span` of real time.
    void StepFor(std::chrono::milliseconds span) {
        StepUntil([] { return false; }, span);
    }

    void UseCa(const std::string& caFile) {
        engine::HttpClient::Settings s = engine::HttpClient::Shared().settings();
        s.caFile = caFile;
        engine::HttpClient::Shared().SetSettings(s);
    }

    TestHttpServer server_;

private:
    engine::HttpClient::Settings saved_;
};

}  // namespace qov::test
