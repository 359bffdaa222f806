/*
 * Drives downloads in three modes (into memory, straight to a file, and through the download
 * thread) and checks the outcome, files, warnings and statistics of each. A file download writes
 * to the target name plus ".tmp" and moves it into place on success, so a failure must leave the
 * old target untouched and no temporary file behind. Outcomes arrive through handlers during a
 * later frame, not inside Start, which is why tests step frames before they look. Most scenarios
 * loop over the modes, since the same promises hold for each.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "engine/app/Md5.h"
#include "engine/net/HttpClient.h"
#include "resources/AbstractDownloader.h"
#include "resources/DownloadCounter.h"
#include "resources/ResDownloader.h"
#include "tests/resources/DownloaderFixture.h"

namespace qov {
namespace {

using namespace std::chrono_literals;

class DownloaderTest : public test::DownloaderFixture {
protected:
    // The numbered pieces make the text differ along its length, so a lost or swapped part changes
    // the content and the MD5. The length is 10 x 10 + 90 x 11 + 200 x 12 = 3490 bytes, which
    // makes the half used for cut replies 1745.
    static std::string Body() {
        std::string b;
        for (int i = 0; i < 300; ++i) {
            b += "payload-" + std::to_string(i) + ";";
        }
        return b;
    }
    static const char* ModeName(Mode m) {
        return m == Mode::Memory ? "memory" : m == Mode::Direct ? "direct" : "thread";
    }
    // The MD5 warning carries a number that depends on the mode, so a check of the full text has
    // to insert the right one.
    static const char* Md5Number(Mode m) {
        return m == Mode::Direct ? "1" : m == Mode::Memory ? "2" : "3";
    }
};

// The cast to unsigned char is needed because std::toupper is undefined for negative values other
// than EOF, which a plain char can hold.
std::string Upper(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return s;
}

// Runs each reply in each mode and compares status, handler calls, files and the exact warning
// text. Accepted here are 200 and 399, and the digest comparison ignores case; an empty MD5 skips
// that comparison.
TEST_F(DownloaderTest, OutcomeTable) {
    const std::string body = Body();
    const std::string md5 = engine::Md5::Hex(body);
    const std::string wrong = "0123456789abcdef0123456789abcdef";
    server_.Serve("/file", body);
    server_.Serve("/s399", body, 399);
    server_.Serve("/s400", "bad", 400);
    server_.Serve("/s199", "x", 199);
    server_.Cut("/cut", body, body.size() / 2, true);
    server_.Cut("/cutchunked", body, body.size() / 2, false);
    server_.Stall("/stall", "abc");
    const std::string half = body.substr(0, body.size() / 2);
    // Without a length or chunks, HTTP/1.1 lets the closing connection mark the end of the body,
    // so this half reply looks complete. Only the caller's total size can reveal the cut: 3490
    // bytes expected, 1745 received.
    test::CannedHttpServer untilClose("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + half);
    const std::string refused = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/file";

    struct Case {
        const char* name;
        std::string url;
        std::string md5;
        int64_t totalSize;
        bool success;
        // The warnings, with "{u}" for the address and "{n}" for the mode's MD5 number.
        std::vector<std::string> warnings;
    };
    // The expected digest comes first and the computed one second; the mode number and address are
    // filled in for each run.
    const std::string mismatch =
        "Error: md5 verification failed {n}. url: {u}, " + wrong + ", " + md5;
    const std::vector<Case> cases = {
        {"right MD5", server_.Url("/file"), md5, 0, true, {}},
        {"upper-case MD5", server_.Url("/file"), Upper(md5), 0, true, {}},
        {"no MD5", server_.Url("/file"), "", 0, true, {}},
        {"wrong MD5", server_.Url("/file"), wrong, 0, false, {mismatch}},
        {"status 399", server_.Url("/s399"), md5, 0, true, {}},
        {"status 400",
         server_.Url("/s400"),
         "",
         0,
         false,
         {"Http Request code not between 200~400: 400 url: {u}", "Bad Request (url:{u})"}},
        // An interim status is never an answer: the server's reply makes no sense after it.
        {"status 199", server_.Url("/s199"), "", 0, false, {"Http Request State: Error url: {u}"}},
        {"cut with a length",
         server_.Url("/cut"),
         md5,
         0,
         false,
         {"Http Request State: Error url: {u}"}},
        {"cut chunked",
         server_.Url("/cutchunked"),
         "",
         0,
         false,
         {"Http Request State: Error url: {u}"}},
        {"cut with no length",
         untilClose.Url("/f"),
         "",
         static_cast<int64_t>(body.size()),
         false,
         {"Error: size mismatch. url: {u}, " + std::to_string(body.size()) + ", " +
          std::to_string(half.size())}},
        {"stalled server",
         server_.Url("/stall"),
         "",
         0,
         false,
         {"Http Request State: TimedOut url: {u}"}},
        {"no server", refused, "", 0, false, {"Http Request State: Error url: {u}"}},
    };
    for (Mode mode : {Mode::Memory, Mode::Direct, Mode::Thread}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(ModeName(mode)) + ": " + c.name);
            const std::string target = Target(std::string("out/") + ModeName(mode) + ".bin");
            // Old content in the target makes a failed download visible: it must still read "old"
            // afterwards.
            Put(target, "old");
            // Warnings accumulate in one class-wide text, so it is emptied before each run to
            // allow an exact comparison.
            AbstractDownloader::SetDownloadErrorMsg("");
            // 400 ms limits the stalled case, which ends only by timing out; the fixture's default
            // of 20 s would apply in each mode.
            auto r = Start(mode, c.url, c.md5, target, c.totalSize, 400ms);
            ASSERT_TRUE(Await(r));
            EXPECT_EQ(r->calls, 1);
            EXPECT_EQ(r->status, c.success ? DownloadStatus::Success : DownloadStatus::Failed);
            std::string expected;
            // Works on a copy of each template, since the table is used again for the next mode.
            // Each warning is preceded by two line breaks, the first one included, so no warnings
            // at all gives an empty text.
            for (std::string w : c.warnings) {
                for (size_t at; (at = w.find("{u}")) != std::string::npos;) {
                    w.replace(at, 3, c.url);
                }
                if (size_t at = w.find("{n}"); at != std::string::npos) {
                    w.replace(at, 3, Md5Number(mode));
                }
                expected += "\n\n" + w;
            }
            EXPECT_EQ(Warnings(), expected);
            EXPECT_FALSE(Exists(target + ".tmp"));
            // In memory mode the target was not passed on, so the file keeps its old content even
            // on success and the body arrives in the handler instead.
            if (mode == Mode::Memory) {
                EXPECT_EQ(Read(target), "old");
                ASSERT_EQ(r->bytes.has_value(), c.success);
                if (c.success) {
                    EXPECT_EQ(std::string(r->bytes->begin(), r->bytes->end()), body);
                }
            } else {
                EXPECT_EQ(Read(target), c.success ? body : "old");
                EXPECT_FALSE(r->bytes.has_value());
            }
            EXPECT_TRUE(last_->IsCompleted);
            EXPECT_TRUE(last_->IsDisposed);
            EXPECT_EQ(AbstractDownloader::PoolSize(), 0u);
        }
    }
}

// A download is identified by its address and target together. The four valid requests below make
// three downloads, because the second has the same pair as the first, and the server therefore
// sees three hits.
TEST_F(DownloaderTest, JoinsByAddressAndTargetAndCallsHandlersOnceInOrder) {
    const std::string body = Body();
    server_.Serve("/file", body);
    const std::string url = server_.Url("/file");
    const std::string a = Target("join/a.bin");
    const std::string b = Target("join/b.bin");
    auto first = ResDownloader::Loader(url, "", "p", a, "", "", "", 0);
    // The differing MD5 is not adopted. If it were, the body would fail verification and the
    // shared download with it.
    auto joined = ResDownloader::Loader(url, "ffff", "other", a, "", "", "", 0);
    EXPECT_EQ(first, joined);
    EXPECT_EQ(joined->MD5, "") << "a join keeps what the download was made with";
    auto other = ResDownloader::Loader(url, "", "p", b, "", "", "", 0);
    auto bytes = ResDownloader::Loader(url, "", "p", "", "", "", "", 0);
    EXPECT_NE(other, first);
    EXPECT_NE(bytes, first);
    EXPECT_EQ(ResDownloader::Loader("", "", "p", a, "", "", "", 0), nullptr);
    EXPECT_EQ(Warnings(), "\n\nurl is null.");

    std::string order;
    first->AddCallback([&](DownloadStatus, const std::optional<Bytes>&) { order += "1"; });
    joined->AddCallback([&](DownloadStatus, const std::optional<Bytes>&) { order += "2"; });
    auto rb = Watch(bytes);
    auto ro = Watch(other);
    first->Start();
    // `joined` is the same object as `first`, so this second Start must not send another request;
    // the hit count at the end proves it.
    joined->Start();
    other->Start();
    bytes->Start();
    // A handler added after Start is still called, after the earlier ones. The order string must
    // therefore read "123", and a repeated call would lengthen it.
    first->AddCallback([&](DownloadStatus, const std::optional<Bytes>&) { order += "3"; });
    ASSERT_TRUE(Await(rb));
    // The byte download may finish before the two file downloads, so these are waited for
    // separately before the files are read.
    ASSERT_TRUE(StepUntil([&] { return order.size() == 3 && ro->calls == 1; }));
    Step(3);
    EXPECT_EQ(order, "123");
    EXPECT_EQ(Read(a), body);
    EXPECT_EQ(Read(b), body);
    ASSERT_TRUE(rb->bytes);
    EXPECT_EQ(rb->bytes->size(), body.size());
    EXPECT_EQ(server_.Hits("/file"), 3) << "one request per address and target";
}

// The second download has another address but the same target, so it is not a join. The first
// holds the file while it runs; the second fails without sending a request, and its warning names
// the address that holds the target.
TEST_F(DownloaderTest, OneDownloadOwnsATargetFile) {
    server_.Serve("/a", "AAAA");
    server_.Serve("/b", "BBBB");
    const std::string target = Target("shared.bin");
    auto ra = Start(Mode::Direct, server_.Url("/a"), "", target);
    auto rb = Start(Mode::Direct, server_.Url("/b"), "", target);
    ASSERT_TRUE(Await(ra));
    ASSERT_TRUE(Await(rb));
    EXPECT_EQ(ra->status, DownloadStatus::Success);
    EXPECT_EQ(rb->status, DownloadStatus::Failed);
    EXPECT_EQ(Read(target), "AAAA");
    EXPECT_EQ(server_.Hits("/b"), 0);
    EXPECT_NE(Warnings().find("download target taken by " + server_.Url("/a")), std::string::npos);
}

TEST_F(DownloaderTest, StartWhenRunningOrFinishedDoesNothing) {
    // The server announces 10 bytes and sends 3, which keeps this download running for as long as
    // the test needs it.
    server_.Stall("/slow", "abc", 10);
    server_.Serve("/file", "f");
    auto running = Start(Mode::Direct, server_.Url("/slow"), "", Target("slow.bin"));
    auto d = last_;
    // Waiting for the first hit matters: only then does a count that stays at 1 show that the
    // second Start sent nothing.
    ASSERT_TRUE(StepUntil([&] { return server_.Hits("/slow") == 1; }));
    d->Start();
    StepFor(50ms);
    EXPECT_EQ(server_.Hits("/slow"), 1);
    EXPECT_EQ(running->calls, 0);

    auto done = Start(Mode::Direct, server_.Url("/file"), "", Target("f.bin"));
    ASSERT_TRUE(Await(done));
    auto finished = last_;
    // The finished downloader keeps its state, so starting it again neither sends a request nor
    // calls the handler a second time.
    finished->Start();
    StepFor(50ms);
    EXPECT_EQ(server_.Hits("/file"), 1);
    EXPECT_EQ(done->calls, 1);
}

// A temporary file left from an earlier run must not become part of the new content, nor survive a
// download that fails. The target holds "fresh" from the successful half, and the 404 that follows
// must leave it so.
TEST_F(DownloaderTest, AStaleTemporaryFileIsDeletedAtStart) {
    server_.Serve("/file", "fresh");
    server_.Serve("/gone", "", 404);
    for (Mode mode : {Mode::Direct, Mode::Thread}) {
        SCOPED_TRACE(ModeName(mode));
        const std::string target = Target(std::string("stale/") + ModeName(mode));
        Put(target + ".tmp", "left over from an interrupted download");
        auto ok = Start(mode, server_.Url("/file"), "", target);
        ASSERT_TRUE(Await(ok));
        EXPECT_EQ(Read(target), "fresh");
        EXPECT_FALSE(Exists(target + ".tmp"));

        Put(target + ".tmp", "again");
        auto failed = Start(mode, server_.Url("/gone"), "", target);
        ASSERT_TRUE(Await(failed));
        EXPECT_EQ(failed->status, DownloadStatus::Failed);
        EXPECT_FALSE(Exists(target + ".tmp"));
        EXPECT_EQ(Read(target), "fresh");
    }
}

// By the time a failure handler runs, the failed download no longer answers for its address and
// target. If it did, the loader call inside the handler would return that finished object, whose
// Start does nothing, and the retry would never be sent.
TEST_F(DownloaderTest, ARetryFromAFailedHandlerIsANewDownload) {
    server_.Serve("/gone", "", 404);
    const std::string url = server_.Url("/gone");
    const std::string target = Target("retry.bin");
    auto first = ResDownloader::Loader(url, "", "p", target, "", "", "", 0);
    std::shared_ptr<ResDownloader> retry;
    auto retried = std::make_shared<Result>();
    first->AddCallback([&](DownloadStatus s, const std::optional<Bytes>&) {
        ASSERT_EQ(s, DownloadStatus::Failed);
        retry = ResDownloader::Loader(url, "", "p", target, "", "", "", 0);
        retry->AddCallback([retried](DownloadStatus st, const std::optional<Bytes>&) {
            ++retried->calls;
            retried->status = st;
        });
        retry->Start();
    });
    first->Start();
    ASSERT_TRUE(Await(retried));
    // A new object and two hits on the server together show that the retry was not a join with the
    // failed download.
    EXPECT_NE(retry, first);
    EXPECT_EQ(retried->calls, 1);
    EXPECT_EQ(server_.Hits("/gone"), 2);
}

// A write that fails with ENOSPC sets a class-wide latch, and from then on downloads fail without
// asking the server. The latch has to be cleared for the second mode, or its download would fail
// before reaching the write that is being tested.
TEST_F(DownloaderTest, DiskFullLatchesAndLaterStartsFailOnTheNextFrame) {
    server_.Serve("/file", Body());
    for (Mode mode : {Mode::Direct, Mode::Thread}) {
        SCOPED_TRACE(ModeName(mode));
        AbstractDownloader::ResetDiskFullLatchForTest();
        AbstractDownloader::SetDownloadErrorMsg("");
        const std::string target = Target(std::string("full/") + ModeName(mode));
        Put(target, "old");
        AbstractDownloader::InjectWriteFailure(ENOSPC);
        auto r = Start(mode, server_.Url("/file"), "", target);
        ASSERT_TRUE(Await(r));
        EXPECT_EQ(r->status, DownloadStatus::Failed);
        EXPECT_TRUE(AbstractDownloader::IsDiskFullError());
        EXPECT_FALSE(Exists(target + ".tmp")) << "a full disk gets its space back";
        EXPECT_EQ(Read(target), "old");
        const std::string url = server_.Url("/file");
        const std::string io = "\n\nError: io failed. url: " + url;
        // The thread mode reports a second warning after the write error. Its two digest fields
        // are empty, which is why the expected text ends in ", , ".
        EXPECT_EQ(Warnings(),
                  mode == Mode::Direct
                      ? io
                      : io + "\n\nError: md5 verification failed 3. url: " + url + ", , ");

        // The hit count is noted before the next start; finding it unchanged shows that the latch
        // stops a download before it reaches the network.
        const int hits = server_.Hits("/file");
        auto later = Start(mode, server_.Url("/file"), "", Target("full/later"));
        // A handler must not run inside Start, because callers may still be setting things up
        // there; the failure is delivered by the next frame, and once only.
        EXPECT_EQ(later->calls, 0) << "not inside Start";
        Step();
        EXPECT_EQ(later->calls, 1);
        EXPECT_EQ(later->status, DownloadStatus::Failed);
        EXPECT_EQ(server_.Hits("/file"), hits);
        Step(2);
        EXPECT_EQ(later->calls, 1);
    }

    // Other write errors fail the download but do not latch.
    AbstractDownloader::ResetDiskFullLatchForTest();
    // The latch is cleared above so that the download gets as far as a write. EIO then fails this
    // one download and leaves the latch open for later ones.
    AbstractDownloader::InjectWriteFailure(EIO);
    auto r = Start(Mode::Direct, server_.Url("/file"), "", Target("eio"));
    ASSERT_TRUE(Await(r));
    EXPECT_EQ(r->status, DownloadStatus::Failed);
    EXPECT_FALSE(AbstractDownloader::IsDiskFullError());
}

TEST_F(DownloaderTest, AFailedMoveLeavesTheTargetAndDeletesTheTemporaryFile) {
    server_.Serve("/file", "content");
    for (Mode mode : {Mode::Direct, Mode::Thread}) {
        SCOPED_TRACE(ModeName(mode));
        const std::string target = Target(std::string("dir-") + ModeName(mode));
        // Putting a file below the target name makes the target a directory that is not empty. A
        // file cannot be moved over it, so the transfer succeeds and only the last step fails.
        Put(target + "/inside", "kept");
        auto r = Start(mode, server_.Url("/file"), "", target);
        ASSERT_TRUE(Await(r));
        EXPECT_EQ(r->status, DownloadStatus::Failed);
        EXPECT_EQ(Read(target + "/inside"), "kept");
        EXPECT_FALSE(Exists(target + ".tmp"));
    }
}

TEST_F(DownloaderTest, ProgressIsPolledOnlyWhileRunningAndNeedsASize) {
    // Polling every 10 ms puts several polls into the 50 ms of stepping below; the usual 0.5 s
    // might not give one.
    AbstractDownloader::SetCheckProgressTime(0.01f);
    // The server sends 10 bytes and then holds the connection. The last argument is the announced
    // length, and -1 announces none.
    server_.Stall("/unsized", "0123456789", -1);
    server_.Stall("/sized", "0123456789", 100);
    struct Case {
        const char* path;
        int64_t totalSize;
        float progress;
    };
    // Progress is received bytes over the size, and the caller's size comes before the server's.
    // 10 of 40 gives 0.25 and 10 of the announced 100 gives 0.1. With a caller size of 5 the ratio
    // of 2 is capped at 1, and with no size from either side it stays 0.
    for (const Case& c : {Case{"/unsized", 0, 0.0f}, Case{"/unsized", 40, 0.25f},
                          Case{"/sized", 0, 0.1f}, Case{"/sized", 5, 1.0f}}) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.totalSize));
        auto r = Start(Mode::Direct, server_.Url(c.path), "", Target("progress"), c.totalSize);
        auto d = last_;
        std::vector<std::pair<float, float>> ticks;
        std::vector<std::string> observed;
        d->AddProgressCallback([&](DownloadStatus s, float p, float got) {
            EXPECT_EQ(s, DownloadStatus::Progress);
            ticks.emplace_back(p, got);
        });
        AbstractDownloader::OnDownloadAssetCallback =
            [&](DownloadStatus s, float p, const std::string& path, const std::string&, float got,
                int64_t size) {
                observed.push_back(std::to_string(static_cast<int>(s)) + " " + path + " " +
                                   std::to_string(p) + " " + std::to_string(got) + " " +
                                   std::to_string(size));
            };
        ASSERT_TRUE(StepUntil([&] { return d->HttpRequest->downloaded() >= 10; }));
        // The bytes reach the main thread, then a poll reports them.
        StepFor(50ms);
        ASSERT_FALSE(ticks.empty());
        EXPECT_FLOAT_EQ(ticks.back().first, c.progress);
        EXPECT_FLOAT_EQ(ticks.back().second, 10.0f);
        EXPECT_FALSE(observed.empty());
        // The 11 characters are the status number of Progress, 0, and the resource path given to
        // the loader, with their separators.
        EXPECT_EQ(observed.back().substr(0, 11), "0 res/path ");
        d->HttpRequest->Abort();
        // An aborted request reports nothing more; end this one as the restart would.
        AbstractDownloader::ReleaseAll();
        const size_t seen = ticks.size();
        Step(5);
        EXPECT_EQ(ticks.size(), seen) << "no progress once it is no longer running";
        EXPECT_EQ(r->calls, 0);
        // The observer captures this pass's vector by reference, so it is removed before the
        // vector goes out of scope.
        AbstractDownloader::OnDownloadAssetCallback = nullptr;
    }
}

TEST_F(DownloaderTest, FinishingCallsTheObserverAfterTheHandlers) {
    server_.Serve("/file", "abc");
    std::string order;
    // The observer is class-wide and gets progress as well as the finish. Its calls go into the
    // same string as the handler's, so their relative order can be read from it.
    AbstractDownloader::OnDownloadAssetCallback =
        [&](DownloadStatus s, float p, const std::string& path, const std::string& md5, float got,
            int64_t size) {
            order += "observer:" + std::to_string(static_cast<int>(s)) + "," + std::to_string(p) +
                     "," + path + "," + md5 + "," + std::to_string(static_cast<int>(got)) + "," +
                     std::to_string(size) + ";";
        };
    AbstractDownloader::SetUseThreadDownload(false);
    auto d = ResDownloader::Loader(server_.Url("/file"), "", "res/x", Target("x"), "", "", "", 3);
    d->AddCallback([&](DownloadStatus, const std::optional<Bytes>&) { order += "handler;"; });
    d->Start();
    ASSERT_TRUE(StepUntil([&] { return order.find("handler") != std::string::npos; }));
    Step(3);
    // Progress ticks may come first; the finish is the handler, then the observer, once.
    const std::string end = "handler;observer:1,1.000000,res/x,,3,3;";
    ASSERT_GE(order.size(), end.size());
    EXPECT_EQ(order.substr(order.size() - end.size()), end);
    // The first and last positions are equal only if the handler ran exactly once.
    EXPECT_EQ(order.find("handler"), order.rfind("handler"));
}

// A restart in the middle of a download has to end it at once: no handler, no further progress,
// the temporary file deleted and the old target kept. Afterwards the same target must be usable
// again.
TEST_F(DownloaderTest, RestartMidDownloadDropsEverythingSilently) {
    engine::HttpClient::Settings s = engine::HttpClient::Shared().settings();
    // The buffer limit of 2 MiB is small beside the 256 MiB body, so the transfer cannot simply
    // pile up in memory and be over before the reset.
    s.maxBufferedBytes = 2 << 20;
    engine::HttpClient::Shared().SetSettings(s);
    const int64_t size = 256 << 20;
    server_.ServeGenerated("/big", size);
    for (Mode mode : {Mode::Direct, Mode::Thread}) {
        SCOPED_TRACE(ModeName(mode));
        const std::string target = Target(std::string("restart/") + ModeName(mode));
        Put(target, "old");
        int progress = 0;
        auto r = Start(mode, server_.Url("/big"), "", target);
        last_->AddProgressCallback([&](DownloadStatus, float, float) { ++progress; });
        // 4 MiB is twice the buffer limit and a small part of the body, so the reset falls in the
        // middle of the transfer with the temporary file open.
        ASSERT_TRUE(StepUntil([&] { return last_->Downloaded() > (4 << 20); }));
        ASSERT_TRUE(Exists(target + ".tmp"));
        ResModule::Reset();
        EXPECT_FALSE(Exists(target + ".tmp")) << "closed and deleted before the restart goes on";
        EXPECT_EQ(AbstractDownloader::PoolSize(), 0u);
        // Taken after the reset, so progress reported before it does not count; 100 ms of further
        // frames must not add to it.
        const int ticks = progress;
        StepFor(100ms);
        EXPECT_EQ(r->calls, 0);
        EXPECT_EQ(progress, ticks);
        EXPECT_EQ(Read(target), "old");

        // The name is free for the next state's download.
        server_.Serve("/small", "new");
        auto again = Start(mode, server_.Url("/small"), "", target);
        ASSERT_TRUE(Await(again));
        EXPECT_EQ(again->status, DownloadStatus::Success);
        EXPECT_EQ(Read(target), "new");
    }
}

TEST_F(DownloaderTest, StatisticsFollowEveryModeAndTheRealOutcome) {
    AbstractDownloader::SetEnableCounterInfo(true);
    // The script function turns each table it receives into one line: action, sorted key names,
    // then selected values. Sorting is needed because `pairs` has no fixed order. The assert on
    // `self` checks that the function is called as a method of its table, and the time stamps are
    // gathered separately because their values change from run to run.
    ASSERT_TRUE(Run(R"(
        records = {}
        qov = { mgrs = { downloadBD = {} } }
        function qov.mgrs.downloadBD:uploadHttp2DownloadInfo(t)
            assert(self == qov.mgrs.downloadBD)
            local keys = {}
            for k in pairs(t) do keys[#keys + 1] = k end
            table.sort(keys)
            local line = t.action .. ' ' .. table.concat(keys, ',')
            line = line .. ' ' .. tostring(t.issuccess) .. ' ' .. tostring(t.errormsg)
            line = line .. ' ' .. t.filesize .. ' ' .. t.url .. ' ' .. t.versionmajoy .. '.' .. t.versionminor
            records[#records + 1] = line
            stamps = (stamps or '') .. (t.starttimestamp or t.endtimestamp) .. ';'
        end
    )"));
    const std::string body = Body();
    server_.Serve("/file", body);
    const std::string url = server_.Url("/file");
    const std::string startKeys =
        "action,filename,filesize,md5,starttimestamp,time,url,versionmajoy,versionminor";
    const std::string finishKeys =
        "action,endtimestamp,errormsg,filename,filesize,issuccess,md5,realstarttimestamp,time,"
        "url,versionmajoy,versionminor";
    for (Mode mode : {Mode::Memory, Mode::Direct, Mode::Thread}) {
        SCOPED_TRACE(ModeName(mode));
        // Emptying the list for each mode lets the records be addressed as 1 to 4: start and
        // finish of the good download, then start and finish of the bad one.
        ASSERT_TRUE(Run("records = {}"));
        auto ok = Start(mode, url, "", Target("stats"), static_cast<int64_t>(body.size()));
        ASSERT_TRUE(Await(ok));
        auto bad = Start(mode, url, "0123456789abcdef0123456789abcdef", Target("stats2"));
        ASSERT_TRUE(Await(bad));
        ASSERT_TRUE(
            Run("n = #records; r1 = records[1]; r2 = records[2]; r3 = records[3]; r4 = "
                "records[4]"));
        EXPECT_EQ(Global("n"), "4");
        const std::string size = std::to_string(body.size());
        EXPECT_EQ(Global("r1"),
                  "StartDownload " + startKeys + " nil nil " + size + " 127.0.0.1 0.0");
        // The two spaces after "true" enclose an empty error text. In a start record both fields
        // are absent and print as nil.
        EXPECT_EQ(Global("r2"),
                  "FinishDownload " + finishKeys + " true  " + size + " 127.0.0.1 1.1");
        // The second download was started without a total size, so its records carry 0 even though
        // the body has a length.
        EXPECT_EQ(Global("r3"), "StartDownload " + startKeys + " nil nil 0 127.0.0.1 0.0");
        EXPECT_EQ(Global("r4"), "FinishDownload " + finishKeys +
                                    " false Error: md5 verification failed " + Md5Number(mode) +
                                    ". url: " + url + ", 0123456789abcdef0123456789abcdef, " +
                                    engine::Md5::Hex(body) + " 0 127.0.0.1 1.1");
    }
    // A large number written as a floating-point text could come out in exponent form; the absence
    // of an "e" shows plain digits.
    EXPECT_EQ(Global("stamps").find('e'), std::string::npos) << "decimal texts";

    AbstractDownloader::SetEnableCounterInfo(false);
    ASSERT_TRUE(Run("records = {}"));
    ASSERT_TRUE(Await(Start(Mode::Direct, url, "", Target("off"))));
    ASSERT_TRUE(Run("n = #records"));
    EXPECT_EQ(Global("n"), "0");

    // Without the scripts' table nothing is sent and nothing fails.
    AbstractDownloader::SetEnableCounterInfo(true);
    ASSERT_TRUE(Run("qov = nil"));
    // The error flag is cleared first, so that the check at the end concerns only the calls made
    // without the table.
    host_->luaCallHasError = false;
    auto r = Start(Mode::Thread, url, "", Target("missing"));
    ASSERT_TRUE(Await(r));
    EXPECT_EQ(r->status, DownloadStatus::Success);
    EXPECT_FALSE(host_->luaCallHasError);
}

TEST_F(DownloaderTest, ScriptsDriveDownloadsThroughTheBindings) {
    server_.Serve("/file", "script bytes");
    // Two downloads run from Lua, one into memory and one to a file. The outcome goes into
    // globals, because the test can read only those, and `fd` keeps the file download reachable
    // for the second script after it has finished.
    ASSERT_TRUE(Run("URL = '" + server_.Url("/file") + "'; TARGET = '" + Target("lua.bin") + R"('
        AbstractDownloader.SetDownloadErrorMsgEnabled(true)
        local bytes = ResDownloader.Loader(URL, '', 'p', '', '', '', '', 0)
        bytes:AddCallback(function(status, obj) bstatus = status; bobj = obj end)
        bytes:AddProgressCallback(function() end)
        bytes:Start()
        local file = ResDownloader.Loader(URL, '', 'p', TARGET, '', '', '', 0)
        file:AddCallback(function(status, obj) fstatus = status; fobj = tostring(obj) end)
        file:Start()
        fd = file
        AbstractDownloader.CheckProgressTime = -1
        interval = AbstractDownloader.CheckProgressTime
    )"));
    // A global that was never assigned reads as "<nil>", so both handlers have run once neither
    // status does. The file handler stores its nil object as the text "nil", which is a different
    // value.
    ASSERT_TRUE(
        StepUntil([&] { return !GlobalIs("bstatus", "<nil>") && !GlobalIs("fstatus", "<nil>"); }));
    EXPECT_EQ(Global("bstatus"), "1");
    // Downloaded bytes arrive in Lua as a string, while a file download hands its handler nil.
    EXPECT_EQ(Global("bobj"), "script bytes");
    EXPECT_EQ(Global("fstatus"), "1");
    EXPECT_EQ(Global("fobj"), "nil");
    // The script's -1 is ignored, so the 0.5 that the fixture set remains.
    EXPECT_EQ(Global("interval"), "0.5") << "only positive intervals are taken";
    ASSERT_TRUE(
        Run("done = fd.IsCompleted; written = fd.IsWriteFinish; s = DownloadStatus.Failed"));
    EXPECT_EQ(Global("done"), "true");
    EXPECT_EQ(Global("written"), "true");
    // The enum reaches the scripts as plain numbers, with 1 for success and 2 for failure.
    EXPECT_EQ(Global("s"), "2");
    EXPECT_EQ(Read(Target("lua.bin")), "script bytes");
}

// A target must lie below one of the storage roots once its ".." segments are taken into account.
// The "-sibling" entry begins with the same characters as the data folder without being inside it,
// so comparing bare prefixes would not be enough.
TEST_F(DownloaderTest, TargetsOutsideTheStorageRootsAreRefused) {
    for (const std::string& target : {
             std::string("/etc/qov-download"),
             QOVDef::DataPath() + "/../escape",
             Target("a/../../b"),
             std::string("../outside"),
             std::string("a\\..\\..\\b"),
             QOVDef::DataPath() + "-sibling/x",
         }) {
        SCOPED_TRACE(target);
        AbstractDownloader::SetDownloadErrorMsg("");
        auto r = Start(Mode::Direct, server_.Url("/file"), "", target);
        // The refusal is reported like any other failure: not inside Start, but on the following
        // frame.
        EXPECT_EQ(r->calls, 0);
        Step();
        EXPECT_EQ(r->calls, 1);
        EXPECT_EQ(r->status, DownloadStatus::Failed);
        EXPECT_EQ(Warnings(), "\n\ndownload target outside the storage roots: " + target);
    }
    // Refusal comes before the network, so none of the targets above caused a request.
    EXPECT_EQ(server_.Hits("/file"), 0);
    EXPECT_FALSE(Exists("/etc/qov-download.tmp"));

    server_.Serve("/file", "in the data folder");
    // The data folder is a root too, so a target there is accepted although it is not in the
    // downloaded-resource folder. Its missing "files" folder is no obstacle either.
    const std::string inData = QOVDef::DataPath() + "/files/x.bin";
    auto ok = Start(Mode::Direct, server_.Url("/file"), "", inData);
    ASSERT_TRUE(Await(ok));
    EXPECT_EQ(ok->status, DownloadStatus::Success);
    EXPECT_EQ(Read(inData), "in the data folder");
}

// An address that cannot be parsed fails before anything is sent, yet keeps to the same rule:
// Start returns first, the next frame calls the handler once, and the download leaves the pool.
TEST_F(DownloaderTest, ARequestThatCannotBeSentFailsOnTheNextFrame) {
    for (Mode mode : {Mode::Memory, Mode::Direct, Mode::Thread}) {
        SCOPED_TRACE(ModeName(mode));
        AbstractDownloader::SetDownloadErrorMsg("");
        auto r = Start(mode, "not an address", "", Target("never"));
        EXPECT_EQ(r->calls, 0);
        Step();
        EXPECT_EQ(r->calls, 1);
        EXPECT_EQ(r->status, DownloadStatus::Failed);
        EXPECT_EQ(Warnings(), "\n\nthe request cannot be sent: not an address");
        Step(2);
        EXPECT_EQ(r->calls, 1);
        EXPECT_EQ(AbstractDownloader::PoolSize(), 0u);
    }
}

// One fully filled record is sent through both calls. The start call must leave out the keys that
// have no meaning yet, such as issuccess and endtimestamp, while the finish call sends them and
// leaves out starttimestamp.
TEST_F(DownloaderTest, CounterRecordsCarryExactlyTheirKeys) {
    ASSERT_TRUE(Run(R"(
        got = {}
        qov = { mgrs = { downloadBD = {} } }
        function qov.mgrs.downloadBD:uploadHttp2DownloadInfo(t)
            local keys = {}
            for k, v in pairs(t) do keys[#keys + 1] = k .. '=' .. tostring(v) end
            table.sort(keys)
            got[#got + 1] = table.concat(keys, ' ')
        end
    )"));
    auto info = std::make_shared<DownloadCounterInfo>();
    info->action = "StartDownload";
    info->fileName = "http://h/f.abc";
    info->md5 = "abc";
    info->fileSize = 12;
    info->url = "h";
    info->startTimeStamp = "1700000000123.5";
    info->versionMajor = 1;
    info->versionMinor = 1;
    info->time = 42;
    info->isSuccess = true;
    info->errorMsg = "e";
    info->realStartTimeStamp = "1";
    info->endTimeStamp = "2";
    // The first argument appears in neither record; what the scripts receive comes from the info
    // object alone.
    DownloadCounter::AddStartCounterInfo("ignored", info);
    info->action = "FinishDownload";
    DownloadCounter::AddCounterInfo("ignored", info);
    ASSERT_TRUE(Run("n = #got; a = got[1]; b = got[2]"));
    EXPECT_EQ(Global("n"), "2");
    EXPECT_EQ(Global("a"),
              "action=StartDownload filename=http://h/f.abc filesize=12 md5=abc "
              "starttimestamp=1700000000123.5 time=42 url=h versionmajoy=1 versionminor=1");
    EXPECT_EQ(Global("b"),
              "action=FinishDownload endtimestamp=2 errormsg=e filename=http://h/f.abc "
              "filesize=12 issuccess=true md5=abc realstarttimestamp=1 time=42 url=h "
              "versionmajoy=1 versionminor=1");
    // The stamp is in milliseconds with a fraction: 1700000000123500 microseconds divided by 1000
    // gives 1700000000123.5.
    EXPECT_EQ(DownloadCounter::TimeStamp(std::chrono::system_clock::time_point(
                  std::chrono::microseconds(1700000000123500))),
              "1700000000123.5");

    // With the table gone, both calls must return without a script error or a log line, even when
    // the info pointer is null.
    ASSERT_TRUE(Run("qov.mgrs = nil"));
    host_->luaCallHasError = false;
    DownloadCounter::AddCounterInfo("", info);
    DownloadCounter::AddStartCounterInfo("", nullptr);
    EXPECT_FALSE(host_->luaCallHasError);
    EXPECT_TRUE(LogsContaining("not exists").empty());
}

}  // namespace
}  // namespace qov
