/*
 * Runs short Lua scripts that build and send requests to a test server, then reads the scripts'
 * globals back to check status, body, callback order and request state. A script just starts its
 * request: the test must go on stepping, mostly through StepUntil, before an answer can show up in
 * a global. Requests waiting to call back sit in a static list shared by the whole process, so
 * each test begins and ends with a Reset. Scripts whose request is looked at after Send keep it in
 * the global `req`.
 */
#include "platform/HttpRequest.h"

#include <gtest/gtest.h>

#include "engine/net/HttpClient.h"
#include "platform/HttpResponse.h"
#include "tests/support/LuaNetFixture.h"

namespace qov {
namespace {

class HttpRequestTest : public test::LuaNetFixture {
protected:
    void SetUp() override {
        LuaNetFixture::SetUp();
        // Empties the static list of anything an earlier test left, so a length of 1 or 0 read
        // later counts this test's request alone.
        HttpRequest::Reset();
    }
    void TearDown() override {
        // Mirrors SetUp: the list is emptied while the base fixture is still up, because its
        // entries carry Lua functions as callbacks.
        HttpRequest::Reset();
        LuaNetFixture::TearDown();
    }
    std::string Url(const std::string& path) { return server_.Url(path); }
    // Runs `code` with URL bound to the server address of `path`.
    bool RunWith(const std::string& path, const std::string& code) {
        // The address goes into a single-quoted Lua literal, so `path` must not hold a quote or a
        // backslash.
        return Run("URL = '" + Url(path) + "'\n" + code);
    }
};

TEST_F(HttpRequestTest, CallbacksRunInOrderOnceEachAndMayAddMore) {
    server_.Serve("/a", "body");
    // `f` is added twice on purpose: the same function counts as two callbacks. The third one adds
    // a fourth from inside its own call, while the callbacks are already running.
    ASSERT_TRUE(RunWith("/a", R"(
        calls = ''
        local r = HttpRequest.Request(URL, 'GET', 0, '')
        local function f(resp) calls = calls .. 'f' .. resp.StatusCode .. ';' end
        r:AddCallback(f)
        r:AddCallback(f)
        r:AddCallback(function(resp)
            calls = calls .. 'g;'
            r:AddCallback(function() calls = calls .. 'late;' end)
        end)
        listed = HttpRequest.CallbackRequestList.Length
        r:Send()
        req = r
    )"));
    EXPECT_EQ(Global("listed"), "1");
    // Waiting for the first letter is enough: the check below expects all four calls to have run
    // by then, including the one added midway.
    ASSERT_TRUE(StepUntil([&] { return Global("calls") != ""; }));
    EXPECT_EQ(Global("calls"), "f200;f200;g;late;");
    EXPECT_EQ(HttpRequest::CallbackRequestList->size(), 0u) << "a completed request leaves";
    ASSERT_TRUE(Run("after = req.State; req:AddCallback(function() calls = 'never' end)"));
    EXPECT_EQ(Global("after"), "3");
    EXPECT_EQ(HttpRequest::CallbackRequestList->size(), 0u) << "nothing left to call";
    // Gives a callback that had been kept by mistake time to run; without these steps the check
    // below would prove little.
    Step(3);
    EXPECT_EQ(Global("calls"), "f200;f200;g;late;");
}

TEST_F(HttpRequestTest, RequestsWithoutCallbacksAreNeverListed) {
    server_.Serve("/a", "body");
    // Adding nil does not count as adding a callback, so the list stays at length 0 even after
    // Send.
    ASSERT_TRUE(RunWith("/a", R"(
        local r = HttpRequest.Request(URL, 'GET', 0, '')
        r:AddCallback(nil)
        r:Send()
        req = r
        n = HttpRequest.CallbackRequestList.Length
    )"));
    EXPECT_EQ(Global("n"), "0");
    // No callback can signal the end here, so each round runs a small chunk that copies the state
    // into `s`. State 3 is what an answered request reads.
    ASSERT_TRUE(StepUntil(
        [&] { return GlobalIs("n", "0") && Run("s = req.State") && GlobalIs("s", "3"); }));
    EXPECT_TRUE(HttpRequest::CallbackRequestList->empty());
}

TEST_F(HttpRequestTest, SuccessIsTwoHundredsAndNotModified) {
    server_.Serve("/ok", "fine");
    server_.Serve("/not-modified", "", 304);
    server_.Serve("/moved", "", 301);
    server_.Serve("/missing", "nope", 404);
    // Expected values are text because Global returns a Lua value as text, "true" and "200" alike.
    struct Case {
        const char* path;
        const char* status;
        const char* success;
        const char* text;
    };
    for (const Case& c : {
             Case{"/ok", "200", "true", "fine"},
             Case{"/not-modified", "304", "true", ""},
             Case{"/moved", "301", "false", ""},
             Case{"/missing", "404", "false", "nope"},
         }) {
        SCOPED_TRACE(c.path);
        // Clearing `got` first matters in this loop: the previous case's status would otherwise
        // end the wait at once.
        ASSERT_TRUE(RunWith(c.path, R"(
            got = nil
            local r = HttpRequest.Request(URL, 'GET', 0, '')
            r:AddCallback(function(resp)
                got = tostring(resp.StatusCode)
                success = tostring(resp.IsSuccess)
                text = resp.DataAsText
                data = resp.Data
            end)
            r:Send()
        )"));
        ASSERT_TRUE(StepUntil([&] { return !GlobalIs("got", "<nil>"); }));
        EXPECT_EQ(Global("got"), c.status);
        EXPECT_EQ(Global("success"), c.success);
        EXPECT_EQ(Global("text"), c.text);
        // An empty body reads as "" here, for example with 304; nil is kept for a request that got
        // no answer.
        EXPECT_EQ(Global("data"), c.text);
    }
}

TEST_F(HttpRequestTest, NoAnswerReadsAsMinusOneAndEmpty) {
    const std::string url = "http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/x";
    // tostring tells a nil Data from an empty one: without an answer Data is nil, while DataAsText
    // and Message are still strings.
    ASSERT_TRUE(Run("URL = '" + url + R"('
        got = nil
        local r = HttpRequest.Request(URL, 'POST', 0, '')
        r:AddField('k', 'v')
        r:AddCallback(function(resp)
            got = resp.StatusCode
            success = tostring(resp.IsSuccess)
            text = resp.DataAsText
            message = resp.Message
            data = tostring(resp.Data)
            state = resp.ReqState
        end)
        r:Send()
    )"));
    ASSERT_TRUE(StepUntil([&] { return !GlobalIs("got", "<nil>"); }));
    EXPECT_EQ(Global("got"), "-1");
    EXPECT_EQ(Global("success"), "false");
    EXPECT_EQ(Global("text"), "");
    EXPECT_EQ(Global("message"), "");
    EXPECT_EQ(Global("data"), "nil");
    // A failed request still calls back, with state 4 rather than 3, so a script can tell failure
    // from an answer without looking at the status.
    EXPECT_EQ(Global("state"), "4");
}

TEST_F(HttpRequestTest, RequestsSentBeforeResetCompleteSilently) {
    server_.Serve("/a", "body");
    ASSERT_TRUE(RunWith("/a", R"(
        called = false
        local r = HttpRequest.Request(URL, 'GET', 0, '')
        r:AddCallback(function() called = true end)
        r:Send()
        req = r
    )"));
    // Comes after Send, so the request is already on its way. Its callback and list entry go at
    // once, yet the request itself still runs to state 3.
    HttpRequest::Reset();
    EXPECT_TRUE(HttpRequest::CallbackRequestList->empty());
    ASSERT_TRUE(StepUntil([&] { return Run("s = req.State") && GlobalIs("s", "3"); }));
    Step(3);
    EXPECT_EQ(Global("called"), "false");
}

TEST_F(HttpRequestTest, NothingIsCalledWhileTheClientShutsDown) {
    server_.Serve("/a", "body");
    ASSERT_TRUE(RunWith("/a", R"(
        called = false
        local r = HttpRequest.Request(URL, 'GET', 0, '')
        r:AddCallback(function() called = true end)
        r:Send()
        req = r
    )"));
    // Also set after Send. Unlike Reset it is not expected to empty the list at once: the entry is
    // checked after the request has finished, with its callback skipped.
    engine::HttpClient::SetShuttingDown(true);
    ASSERT_TRUE(StepUntil([&] { return Run("s = req.State") && GlobalIs("s", "3"); }));
    Step(3);
    EXPECT_EQ(Global("called"), "false");
    EXPECT_TRUE(HttpRequest::CallbackRequestList->empty());
}

TEST_F(HttpRequestTest, FormsAndBinaryPartsReachTheServer) {
    server_.Serve("/up", "ok");
    // Lua's \195\171 are the decimal bytes C3 AB, one letter in UTF-8, and \0 puts a zero byte in
    // the middle of the data. Both must arrive unchanged.
    ASSERT_TRUE(RunWith("/up", R"(
        done = false
        local r = HttpRequest.Request(URL, 'POST', 2, '')
        r:AddField('name', 'Zo\195\171')
        r:AddBinaryData('a', 'A\0B')
        r:AddBinaryData('b', 'bb', 'b.bin')
        r:AddBinaryData('c', 'cc', 'c.png', 'image/png')
        r:SetDisableCache(true)
        r:AddCallback(function() done = true end)
        r:Send()
    )"));
    ASSERT_TRUE(StepUntil([&] { return GlobalIs("done", "true"); }));
    auto seen = server_.LastRequest("/up");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->files["name"].content, "Zo\xC3\xAB");
    // The length is given because a string built from the bare literal would end at the zero byte,
    // after "A".
    EXPECT_EQ(seen->files["a"].content, std::string("A\0B", 3));
    EXPECT_EQ(seen->files["b"].fileName, "b.bin");
    EXPECT_EQ(seen->files["c"].fileName, "c.png");
    EXPECT_EQ(seen->files["c"].contentType, "image/png");
    EXPECT_EQ(seen->headers.find("Cache-Control")->second, "no-cache");
}

TEST_F(HttpRequestTest, BadConstructionsAreScriptErrors) {
    // Each entry spoils one argument: a relative address, a lower-case method, PUT, a third
    // argument of 5, and the ftp scheme.
    for (const char* args : {"'relative/x', 'GET', 0, ''", "URL, 'get', 0, ''", "URL, 'PUT', 0, ''",
                             "URL, 'GET', 5, ''", "'ftp://h/x', 'GET', 0, ''"}) {
        SCOPED_TRACE(args);
        // Cleared each round, or the error of the round before would satisfy the check.
        host_->luaCallHasError = false;
        RunWith("/a", std::string("r = nil; r = HttpRequest.New(") + args + ")");
        EXPECT_EQ(Global("r"), "<nil>");
        EXPECT_TRUE(host_->luaCallHasError);
        DrainErrors();
    }
}

TEST_F(HttpRequestTest, TimeOutsOfZeroOrLessAreRefused) {
    server_.Stall("/stall");
    // The valid limit is set first, so the refused calls that follow would show if they overwrote
    // or removed it.
    ASSERT_TRUE(RunWith("/stall", R"(
        state = nil
        local r = HttpRequest.Request(URL, 'GET', 0, '')
        r:SetTimeout(1)
        r:SetTimeout(0)
        r:SetTimeout(-5)
        r:SetConnectTimeout(0)
        r:AddCallback(function(resp) state = resp.ReqState end)
        r:Send()
    )"));
    EXPECT_EQ(LogsContaining("time-out of 0 s refused").size(), 2u) << "total and connect";
    EXPECT_EQ(LogsContaining("time-out of -5 s refused").size(), 1u);
    // The wait is far longer than the one-second limit, so it ends through the request's own
    // time-out.
    ASSERT_TRUE(StepUntil([&] { return !GlobalIs("state", "<nil>"); }, std::chrono::seconds(10)))
        << "the one-second limit still holds";
    // State 7 differs from the 4 of a refused connection, so scripts can tell the two failures
    // apart.
    EXPECT_EQ(Global("state"), "7");
}

TEST_F(HttpRequestTest, HttpsIsVerifiedAgainstTheTestCaOnly) {
    test::TestHttpServer secure(test::TestHttpServer::Scheme::Https);
    secure.Serve("/s", "secret");
    const std::string script = "URL = '" + secure.Url("/s") + R"('
        got = nil
        local r = HttpRequest.Request(URL, 'GET', 0, '')
        r:AddCallback(function(resp) got = resp.StatusCode; text = resp.DataAsText end)
        r:Send()
    )";
    // The same script runs twice and sets `got` to nil each time; otherwise the second wait would
    // end on the first run's -1.
    ASSERT_TRUE(Run(script));
    ASSERT_TRUE(StepUntil([&] { return !GlobalIs("got", "<nil>"); }));
    EXPECT_EQ(Global("got"), "-1") << "refused without the test CA";

    UseCa(secure.caFile());
    ASSERT_TRUE(Run(script));
    ASSERT_TRUE(StepUntil([&] { return !GlobalIs("got", "<nil>"); }));
    EXPECT_EQ(Global("got"), "200");
    EXPECT_EQ(Global("text"), "secret");
}

}  // namespace
}  // namespace qov
