#pragma once

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "core/base/QOVConf.h"
#include "engine/app/Md5.h"
#include "engine/net/HttpClient.h"
#include "tests/support/TestHttpServer.h"

namespace qov::test {

// The atlas bundle is on the content server only: listed in the version table, served over
// loopback, missing from the data folder. `Base` is a BundleFixture.
template <class Base>
class AtlasDownloadFixture : public Base {
protected:
    static constexpr const char* kServedAtlas = "ui/atlas.bytes";

    void SetUp() override {
        Base::SetUp();
        std::ifstream in(this->DataRes() + kServedAtlas, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        bytes_ = s.str();
        md5_ = engine::Md5::Hex(bytes_);
        this->RemoveData(kServedAtlas);
        QOVConf::SetCdnUrl(server_.Url("/"));
        this->versions_[kServedAtlas] = {"android/ui/atlas.bytes", md5_,
                                         static_cast<int>(bytes_.size())};
    }
    void TearDown() override {
        engine::HttpClient::Shared().AbortAll();
        Base::TearDown();
    }
    void Serve() { server_.Serve("/android/ui/atlas.bytes." + md5_, bytes_); }
    // The network runs in real time: frames until `done` or 20 s.
    bool AwaitReal(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < end) {
            this->SettleStep();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return done();
    }

    TestHttpServer server_;
    std::string bytes_;
    std::string md5_;
};

}  // namespace qov::test
