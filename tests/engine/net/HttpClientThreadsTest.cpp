/*
 * Runs the HTTP client against local test servers, from sending a request to the callbacks that
 * report its end. Transfers progress on a worker, while callbacks are delivered when the test
 * steps the fixture, so tests wait with StepUntil or StepFor rather than by blocking. Fetch and
 * Get cover whole bodies; the streaming tests install fragment handlers and step by themselves.
 * Settings, the quit flag and the in-flight count belong to the shared client or the process, not
 * to one request. Failures are checked by two signs together: a null response in the callback and
 * the state the request ends in.
 */
#include "engine/net/HttpClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/Application.h"
#include "engine/app/Md5.h"
#include "tests/support/NetFixture.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

class HttpClientTest : public qov::test::NetFixture {
protected:
    // Holds copies of what the callback saw, so a test can check them without relying on the
    // response pointer after the callback returns. The calls count is kept apart from finished to
    // reveal a second completion.
    struct Outcome {
        bool finished = false;
        int calls = 0;
        bool hadResponse = false;
        int status = 0;
        std::string message;
        int major = 0;
        int minor = 0;
        std::string body;
    };

    // Sends `request` for a whole body and steps until it completes.
    Outcome Fetch(const std::shared_ptr<HttpRequest>& request) {
        // Shared with the callback by value, because the request may live longer than this call,
        // as it does when Get stores it in last_. A reference to a local would dangle if the
        // callback ran late.
        auto out = std::make_shared<Outcome>();
        request->OnFinished([out](HttpRequest&, const HttpResponse* r) {
            out->finished = true;
            ++out->calls;
            out->hadResponse = r != nullptr;
            if (r) {
                out->status = r->statusCode;
                out->message = r->message;
                out->major = r->versionMajor;
                out->minor = r->versionMinor;
                out->body = r->DataAsText();
            }
        });
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns an Outcome.
        EXPECT_TRUE(request->Send());
        EXPECT_TRUE(StepUntil([&] { return out->finished; }));
        // Two more steps after completion give a wrongly repeated callback the chance to show up
        // in calls.
        Step(2);
        return *out;
    }

    // Uses one limit for both connecting and the whole request, and keeps the request in last_ so
    // that tests can read its state and final address afterwards.
    Outcome Get(const std::string& url, std::chrono::milliseconds timeout = 10s) {
        auto r = HttpRequest::Create(url);
        r->SetTimeout(timeout);
        r->SetConnectTimeout(timeout);
        last_ = r;
        return Fetch(r);
    }

    std::shared_ptr<HttpRequest> last_;
};

TEST_F(HttpClientTest, WholeBodyWithStatusLineAndProgress) {
    // Eight bytes on the wire: h, two for the accented letter, l, l, o, a space and a lone 0xFF,
    // which is not valid UTF-8.
    server_.Serve("/hello", "h\xC3\xA9llo \xFF");
    auto r = HttpRequest::Create(server_.Url("/hello"));
    std::vector<std::pair<int64_t, int64_t>> progress;
    r->OnProgress(
        [&](HttpRequest&, int64_t got, int64_t length) { progress.emplace_back(got, length); });
    const Outcome o = Fetch(r);
    EXPECT_EQ(o.calls, 1);
    ASSERT_TRUE(o.hadResponse);
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(o.message, "OK");
    EXPECT_EQ(o.major, 1);
    EXPECT_EQ(o.minor, 1);
    EXPECT_EQ(o.body, "h\xC3\xA9llo \xEF\xBF\xBD") << "invalid UTF-8 becomes U+FFFD";
    ASSERT_FALSE(progress.empty());
    // Progress counts raw bytes, so it ends at 8 of 8 even though the decoded text is 10 bytes
    // long, the 0xFF having become three.
    EXPECT_EQ(progress.back(), (std::pair<int64_t, int64_t>(8, 8)));
    EXPECT_EQ(r->state(), HttpRequestState::Finished);
    EXPECT_EQ(r->downloaded(), 8);
    EXPECT_EQ(r->currentUrl(), server_.Url("/hello"));
    EXPECT_EQ(HttpClient::Shared().inFlightCount(), 0u);
}

TEST_F(HttpClientTest, StreamedFragmentsComeInOrderAndEndOnce) {
    // 196613 bytes: three full fragments of 65536 and a remainder of 5, so the short last fragment
    // is covered as well.
    const int64_t size = 3 * 65536 + 5;
    server_.ServeGenerated("/big", size);
    auto r = HttpRequest::Create(server_.Url("/big"));
    r->SetStreaming(true, 65536);
    std::string body;
    std::vector<size_t> sizes;
    int ends = 0;
    int status = 0;
    r->OnFragments(
        [&](HttpRequest&, const HttpResponse* resp, std::vector<HttpFragment>& batch, bool ended) {
            ASSERT_NE(resp, nullptr);
            status = resp->statusCode;
            EXPECT_TRUE(resp->data.empty()) << "streamed bodies are not kept";
            for (const HttpFragment& f : batch) {
                sizes.push_back(f.size());
                body.append(reinterpret_cast<const char*>(f.bytes().data()), f.size());
            }
            // Counted instead of stored as a flag, so that an end reported twice would fail the
            // test.
            ends += ended ? 1 : 0;
        });
    ASSERT_TRUE(r->Send());
    ASSERT_TRUE(StepUntil([&] { return ends > 0; }));
    Step(3);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(sizes, (std::vector<size_t>{65536, 65536, 65536, 5}));
    // The hash covers the fragments joined in arrival order, so a lost, repeated or swapped
    // fragment changes it.
    EXPECT_EQ(Md5::Hex(body), qov::test::TestHttpServer::GeneratedMd5(size));
    // The handler kept no fragment, so nothing may remain charged to the request's buffer.
    EXPECT_EQ(r->bufferedBytes(), 0);
}

TEST_F(HttpClientTest, HeldFragmentsPauseTheTransferUntilDropped) {
    // Starts from the current settings and changes one field, which leaves the other limits as
    // they were.
    HttpClient::Settings s = HttpClient::Shared().settings();
    s.maxBufferedBytes = 256 * 1024;
    HttpClient::Shared().SetSettings(s);
    const int64_t size = 16 << 20;
    server_.ServeGenerated("/big", size);
    auto r = HttpRequest::Create(server_.Url("/big"));
    r->SetStreaming(true, 64 * 1024);
    // Moving fragments in here keeps them alive after the callback, and their bytes go on counting
    // against the budget of 256 KiB.
    std::vector<HttpFragment> held;
    bool ended = false;
    r->OnFragments(
        [&](HttpRequest&, const HttpResponse*, std::vector<HttpFragment>& batch, bool end) {
            for (HttpFragment& f : batch) {
                held.push_back(std::move(f));
            }
            ended = ended || end;
        });
    ASSERT_TRUE(r->Send());
    ASSERT_TRUE(StepUntil([&] { return r->bufferedBytes() >= 256 * 1024; }));
    // Time for a transfer that failed to pause to run on; 16 MiB over the local connection would
    // soon pass the bound checked below.
    StepFor(200ms);
    // One read of the transfer's buffer may land past the budget before it pauses.
    EXPECT_LE(r->downloaded(), 256 * 1024 + 512 * 1024);
    EXPECT_FALSE(ended);

    int64_t got = 0;
    // The handler is replaced before the held fragments go. With the old one still in place, new
    // fragments would be held too and the transfer would pause again at the budget.
    r->OnFragments(
        [&](HttpRequest&, const HttpResponse*, std::vector<HttpFragment>& batch, bool end) {
            for (const HttpFragment& f : batch) {
                got += static_cast<int64_t>(f.size());
            }
            ended = ended || end;
        });
    // The held bytes are counted before they are dropped, so the total can match the full size.
    // Clearing the vector gives the budget back and lets the transfer resume.
    for (const HttpFragment& f : held) {
        got += static_cast<int64_t>(f.size());
    }
    held.clear();
    ASSERT_TRUE(StepUntil([&] { return ended; }));
    EXPECT_EQ(got, size);
}

TEST_F(HttpClientTest, FormsReachTheServerAsEncoded) {
    server_.Serve("/form", "ok");
    {
        auto r = HttpRequest::Create(server_.Url("/form"), HttpMethod::Post);
        r->AddField("name", "Zo\xC3\xAB & co");
        r->AddField("n2", "a=b");
        EXPECT_EQ(Fetch(r).status, 200);
        auto seen = server_.LastRequest("/form");
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->method, "POST");
        // Bytes outside the plain set are escaped one by one: the two bytes of the accented letter
        // become %C3%AB, a space %20, an ampersand %26 and an equals sign %3D. The bare & and =
        // are the separators between fields.
        EXPECT_EQ(seen->body, "name=Zo%C3%AB%20%26%20co&n2=a%3Db");
        EXPECT_EQ(seen->params.find("name")->second, "Zo\xC3\xAB & co");
    }
    {
        auto r = HttpRequest::Create(server_.Url("/form"), HttpMethod::Post);
        // The zero byte in the middle checks that binary data is carried by length and not cut
        // like a C string.
        const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0, 1, 2};
        r->AddField("title", "x");
        r->AddBinaryData("pic", png, "a.png", "image/png");
        r->AddBinaryData("raw", png);
        EXPECT_EQ(Fetch(r).status, 200);
        auto seen = server_.LastRequest("/form");
        ASSERT_TRUE(seen);
        ASSERT_EQ(seen->files.count("pic"), 1u);
        // The length 7 is given because the literal contains a NUL, at which the plain constructor
        // would stop.
        EXPECT_EQ(seen->files["pic"].content, std::string("\x89PNG\0\x01\x02", 7));
        EXPECT_EQ(seen->files["pic"].fileName, "a.png");
        EXPECT_EQ(seen->files["pic"].contentType, "image/png");
        EXPECT_EQ(seen->files["raw"].fileName, "");
        // Once the form has binary data, the plain field travels as a part as well, so the server
        // lists it beside the files.
        EXPECT_EQ(seen->files["title"].content, "x");
    }
    {
        auto r = HttpRequest::Create(server_.Url("/form"), HttpMethod::Post);
        r->SetFormUsage(HttpFormUsage::RawJson);
        r->AddField("k", "v\"");
        EXPECT_EQ(Fetch(r).status, 200);
        auto seen = server_.LastRequest("/form");
        ASSERT_TRUE(seen);
        // The quote inside the value is escaped, so v" arrives as v\" and the body remains valid
        // JSON.
        EXPECT_EQ(seen->body, "{\"k\":\"v\\\"\"}");
        EXPECT_EQ(seen->headers.find("Content-Type")->second, "application/json");
    }
    {
        // A GET has its fields added to the query, and the a=1 already in the address must survive
        // next to the new q.
        auto r = HttpRequest::Create(server_.Url("/form?a=1"));
        r->AddField("q", "x y");
        r->SetDisableCache(true);
        EXPECT_EQ(Fetch(r).status, 200);
        auto seen = server_.LastRequest("/form");
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->method, "GET");
        EXPECT_EQ(seen->params.find("q")->second, "x y");
        EXPECT_EQ(seen->params.find("a")->second, "1");
        EXPECT_EQ(seen->headers.find("Cache-Control")->second, "no-cache");
    }
}

TEST_F(HttpClientTest, InjectionAndBadSettingsAreRefused) {
    auto r = HttpRequest::Create(server_.Url("/x"), HttpMethod::Post);
    // A line break in a field name could end a header line early and start another, so the call
    // refuses the name and reports it by returning false.
    EXPECT_FALSE(r->AddField("a\r\nX-Evil: 1", "v"));
    // Length 3 keeps the NUL inside the name; without it the name would be a plain "a" and the
    // test would check nothing.
    EXPECT_FALSE(r->AddField(std::string("a\0b", 3), "v"));
    EXPECT_FALSE(r->AddBinaryData("f", {}, "a\n.png"));
    EXPECT_FALSE(r->AddBinaryData("f", {}, "a.png", "image/png\r\nX: y"));
    EXPECT_FALSE(r->SetHeader("X-A\r\nX-B", "1"));
    EXPECT_FALSE(r->SetHeader("X-A", "1\r\nX-B: 2"));
    // A colon separates name from value in a header line, so it may not be part of the name.
    EXPECT_FALSE(r->SetHeader("X-A:", "1"));
    EXPECT_TRUE(r->SetHeader("X-A", "1"));
    // Field values are encoded before they are sent and cannot break out of their place, so line
    // breaks are allowed in them.
    EXPECT_TRUE(r->AddField("fine", "line\r\nbreaks in values are data"));
    // A timeout has to be above zero; zero is refused rather than taken to mean no limit.
    EXPECT_FALSE(r->SetTimeout(0ms));
    EXPECT_FALSE(r->SetConnectTimeout(-1ms));

    // These addresses pass Create and are refused by Send, which returns false: two have a scheme
    // other than http or https, one is relative without a base, and one is empty.
    for (const char* bad : {"ftp://127.0.0.1/x", "file:///etc/passwd", "relative/path", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(HttpRequest::Create(bad)->Send());
    }
    server_.Serve("/rel/file", "resolved");
    // The third argument is the base against which a relative address is resolved, here giving
    // /rel/file on the test server.
    const Outcome o = Fetch(HttpRequest::Create("rel/file", HttpMethod::Get, server_.Url("/")));
    EXPECT_EQ(o.body, "resolved");
}

TEST_F(HttpClientTest, FailuresCompleteWithoutResponseAndTellWhy) {
    server_.Stall("/stall", "part");
    server_.Cut("/cut-declared", std::string(1000, 'x'), 100, true);
    server_.Cut("/cut-chunked", std::string(1000, 'x'), 100, false);
    server_.ServeGenerated("/large", 1 << 20);
    qov::test::UnansweredPort unanswered;
    struct Case {
        const char* name;
        std::string url;
        std::chrono::milliseconds timeout;
        // Set to -1 in the rows that are not about size. The last row allows 1000 bytes for a body
        // of 1 MiB.
        int64_t maxBody;
        HttpRequestState state;
    };
    for (const Case& c : {
             Case{"stalled after connecting", server_.Url("/stall"), 400ms, -1,
                  HttpRequestState::TimedOut},
             Case{"never connected", unanswered.Url("/x"), 400ms, -1,
                  HttpRequestState::ConnectionTimedOut},
             Case{"refused", "http://127.0.0.1:" + std::to_string(qov::test::ClosedPort()) + "/x",
                  5s, -1, HttpRequestState::Error},
             Case{"cut with a declared length", server_.Url("/cut-declared"), 5s, -1,
                  HttpRequestState::Error},
             Case{"cut chunked", server_.Url("/cut-chunked"), 5s, -1, HttpRequestState::Error},
             Case{"body over the limit", server_.Url("/large"), 5s, 1000, HttpRequestState::Error},
         }) {
        SCOPED_TRACE(c.name);
        auto r = HttpRequest::Create(c.url);
        // Both limits get the same value, so the phase decides which state is reported: /stall has
        // connected and ends as TimedOut, while the unanswered port never connects and ends as
        // ConnectionTimedOut.
        r->SetTimeout(c.timeout);
        r->SetConnectTimeout(c.timeout);
        r->SetMaxBodySize(c.maxBody);
        const Outcome o = Fetch(r);
        EXPECT_EQ(o.calls, 1);
        // What arrived before the failure is not handed out as a short success, even where the
        // server had already sent part of a body.
        EXPECT_FALSE(o.hadResponse);
        EXPECT_EQ(r->state(), c.state);
        EXPECT_EQ(r->response(), nullptr);
    }
}

TEST_F(HttpClientTest, AbortedRequestsCallNothing) {
    server_.Stall("/stall");
    server_.Serve("/quick", "q");
    int calls = 0;
    auto stalled = HttpRequest::Create(server_.Url("/stall"));
    stalled->OnFinished([&](HttpRequest&, const HttpResponse*) { ++calls; });
    ASSERT_TRUE(stalled->Send());
    // Waits until the server has seen the request, so the abort hits a transfer under way and not
    // one still queued.
    ASSERT_TRUE(StepUntil([&] { return server_.Hits("/stall") == 1; }));
    stalled->Abort();
    EXPECT_EQ(stalled->state(), HttpRequestState::Aborted);

    // Completed on the worker, not yet delivered: the abort still wins.
    auto quick = HttpRequest::Create(server_.Url("/quick"));
    quick->OnFinished([&](HttpRequest&, const HttpResponse*) { ++calls; });
    ASSERT_TRUE(quick->Send());
    const auto end = std::chrono::steady_clock::now() + 10s;
    // Sleeps instead of stepping, because a step would deliver the completion and leave nothing
    // for the abort to cancel.
    while (quick->state() != HttpRequestState::Finished && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1ms);
    }
    quick->Abort();
    // Steps long enough for a leftover completion of either request to be delivered, if one were
    // still queued.
    StepFor(100ms);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(HttpClient::Shared().inFlightCount(), 0u);
}

TEST_F(HttpClientTest, RedirectsAreFollowedBoundedAndNeverDowngraded) {
    server_.Serve("/final", "landed");
    // One hop gives a bare path and the next a full address with status 301, so both forms of
    // target are followed.
    server_.Redirect("/hop1", "/hop2");
    server_.Redirect("/hop2", server_.Url("/final"), 301);
    server_.Redirect("/loop", "/loop");
    const Outcome followed = Get(server_.Url("/hop1"));
    EXPECT_EQ(followed.body, "landed");
    EXPECT_EQ(last_->currentUrl(), server_.Url("/final"));

    const Outcome looped = Get(server_.Url("/loop"));
    EXPECT_FALSE(looped.hadResponse);
    // The first request is not a redirect, hence the one extra: a limit of 5 would give 6 hits
    // before the client gives up.
    EXPECT_EQ(server_.Hits("/loop"), HttpClient::Shared().settings().maxRedirects + 1);

    qov::test::TestHttpServer secure(qov::test::TestHttpServer::Scheme::Https);
    // Trusting the server's CA first rules out a certificate failure, so the step down to http is
    // what remains to be refused.
    UseCa(secure.caFile());
    secure.Redirect("/down", server_.Url("/final"));
    const Outcome downgraded = Get(secure.Url("/down"));
    EXPECT_FALSE(downgraded.hadResponse);
    EXPECT_EQ(last_->state(), HttpRequestState::Error);

    // http -> https -> http: the chain may not leave https once it is there.
    secure.Redirect("/back", server_.Url("/final"));
    // The request starts on http, so comparing the target with the first address would allow the
    // last hop. The rule has to look at where the chain has got to.
    server_.Redirect("/up", secure.Url("/back"));
    const Outcome bounced = Get(server_.Url("/up"));
    EXPECT_FALSE(bounced.hadResponse);
    EXPECT_EQ(last_->state(), HttpRequestState::Error);
}

TEST_F(HttpClientTest, HttpsIsVerifiedAgainstTheConfiguredCa) {
    qov::test::TestHttpServer secure(qov::test::TestHttpServer::Scheme::Https);
    secure.Serve("/s", "secret");
    // Goes first, while the server's CA is not yet configured; the same address must work once
    // UseCa has run.
    const Outcome refused = Get(secure.Url("/s"));
    EXPECT_FALSE(refused.hadResponse) << "a certificate from an unknown CA is refused";
    EXPECT_EQ(last_->state(), HttpRequestState::Error);

    UseCa(secure.caFile());
    const Outcome verified = Get(secure.Url("/s"));
    EXPECT_EQ(verified.status, 200);
    EXPECT_EQ(verified.body, "secret");

    // The name checked is the address's: the certificate names 127.0.0.1 and localhost only.
    const Outcome wrongName = Get("https://127.0.0.2:" + std::to_string(secure.port()) + "/s");
    EXPECT_FALSE(wrongName.hadResponse);
}

TEST_F(HttpClientTest, ConnectionsPerHostAreLimited) {
    HttpClient::Settings s = HttpClient::Shared().settings();
    s.maxConnectionsPerHost = 1;
    HttpClient::Shared().SetSettings(s);
    server_.Stall("/stall");
    server_.Serve("/next", "n");
    auto first = HttpRequest::Create(server_.Url("/stall"));
    ASSERT_TRUE(first->Send());
    // The first request has to occupy the host's connection before the second is sent, or the
    // second could take it.
    ASSERT_TRUE(StepUntil([&] { return server_.Hits("/stall") == 1; }));
    bool done = false;
    auto second = HttpRequest::Create(server_.Url("/next"));
    // Becomes true only with a response, so a failed second request does not pass for one that got
    // its turn.
    second->OnFinished([&](HttpRequest&, const HttpResponse* r) { done = r != nullptr; });
    ASSERT_TRUE(second->Send());
    StepFor(200ms);
    EXPECT_EQ(server_.Hits("/next"), 0) << "waits for the host's one connection";
    // The stalled request would not end by itself here; aborting it frees the connection for the
    // one waiting.
    first->Abort();
    EXPECT_TRUE(StepUntil([&] { return done; }));
}

TEST_F(HttpClientTest, ShuttingDownFollowsTheFlagAndTheQuit) {
    EXPECT_FALSE(HttpClient::IsShuttingDown());
    HttpClient::SetShuttingDown(true);
    EXPECT_TRUE(HttpClient::IsShuttingDown());
    HttpClient::SetShuttingDown(false);
    // Quitting counts as shutting down even with the client's own flag off. Both are put back to
    // false, since they are static and later tests would see them.
    Application::SetIsQuitting(true);
    EXPECT_TRUE(HttpClient::IsShuttingDown());
    Application::SetIsQuitting(false);
}

}  // namespace
}  // namespace engine
