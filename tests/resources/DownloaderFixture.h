/*
 * Runs real downloads against a loopback server and records how each one ends. Start() builds a
 * downloader for one of three modes, attaches a handler that fills a shared Result, and sends the
 * request; Await() then steps frames until the handler has run, because the resource module's
 * frame step is what moves downloads forward. Many settings are class-wide, so they are put back
 * both before and after each test.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "core/base/QOVDef.h"
#include "engine/object/SceneObject.h"
#include "resources/AbstractDownloader.h"
#include "resources/ResDownloader.h"
#include "resources/ResModule.h"
#include "tests/support/LuaNetFixture.h"

namespace qov::test {

// A loopback server, a script host and the resource module (whose per-frame step drives the
// downloaders), with the downloaders' class-wide switches reset and warnings collected.
class DownloaderFixture : public LuaNetFixture {
protected:
    // Memory passes no target and gets the bytes in the handler. Direct and Thread both write to
    // the target file and differ only in the thread switch that Start() sets.
    enum class Mode { Memory, Direct, Thread };

    // `calls` stays 0 until the finish handler runs, so it tells a pending download from a
    // finished one and exposes a handler called twice. `bytes` is filled only when the handler is
    // given them.
    struct Result {
        int calls = 0;
        DownloadStatus status = DownloadStatus::Progress;
        std::optional<Bytes> bytes;
    };

    void SetUp() override {
        LuaNetFixture::SetUp();
        QOVDef::Reset();
        QOVDef::InitResSetting();
        ResetSwitches();
        module_ = engine::SceneObject::Create("ResModule")->AddComponent<ResModule>();
    }
    // Running downloads are dropped first, while the base fixture and the settings they were
    // started with are still in place.
    void TearDown() override {
        AbstractDownloader::ReleaseAll();
        ResetSwitches();
        LuaNetFixture::TearDown();
        QOVDef::Reset();
    }
    // These values are static and outlive a test: a latched full disk or an observer capturing a
    // finished test's locals would otherwise reach the next one.
    static void ResetSwitches() {
        AbstractDownloader::SetUseThreadDownload(false);
        AbstractDownloader::SetEnableCounterInfo(false);
        AbstractDownloader::SetDownloadErrorMsgEnabled(true);
        AbstractDownloader::SetDownloadErrorMsg("");
        AbstractDownloader::SetCheckProgressTime(0.5f);
        AbstractDownloader::ResetDiskFullLatchForTest();
        AbstractDownloader::InjectWriteFailure(0);
        AbstractDownloader::OnDownloadAssetCallback = nullptr;
    }

    // A target inside the downloaded-resource root.
    static std::string Target(const std::string& name) {
        return QOVDef::DataResPathNoFileProtocol() + name;
    }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void Put(const std::string& path, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    // A downloader whose finish handler records into the returned result.
    std::shared_ptr<Result> Watch(const std::shared_ptr<AbstractDownloader>& d) {
        // The handler owns a share of the result, so a call arriving after the test has let go of
        // it still writes to live memory.
        auto r = std::make_shared<Result>();
        d->AddCallback([r](DownloadStatus s, const std::optional<Bytes>& bytes) {
            ++r->calls;
            r->status = s;
            r->bytes = bytes;
        });
        return r;
    }
    // Makes, watches and starts a download; the mode's switch is set first.
    std::shared_ptr<Result> Start(Mode mode, const std::string& url, const std::string& md5,
                                  const std::string& target, int64_t totalSize = 0,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        AbstractDownloader::SetUseThreadDownload(mode == Mode::Thread);
        last_ = ResDownloader::Loader(url, md5, "res/path", mode == Mode::Memory ? "" : target, "",
                                      "", "", static_cast<int>(totalSize));
        EXPECT_NE(last_, nullptr);
        auto r = Watch(last_);
        // The request object exists as soon as the loader is made, so the timeout can be set
        // before Start sends it.
        last_->HttpRequest->SetTimeout(timeout);
        last_->Start();
        return r;
    }
    // The three extra frames come after the handler's first call, so that a mistaken second call
    // would show in `calls`. They do not change the returned value, which is false when the wait
    // ended without a call.
    bool Await(const std::shared_ptr<Result>& r) {
        const bool done = StepUntil([&] { return r->calls > 0; });
        Step(3);
        return done;
    }
    static std::string Warnings() { return AbstractDownloader::GetDownloadErrorMsg(); }

    ResModule* module_ = nullptr;
    std::shared_ptr<ResDownloader> last_;
};

}  // namespace qov::test
