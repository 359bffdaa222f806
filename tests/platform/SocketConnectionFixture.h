#pragma once

#include <netdb.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/lua/EngineBindings.h"
#include "engine/lua/LuaState.h"
#include "engine/net/IpAddress.h"
#include "platform/PlatformBindings.h"
#include "platform/SocketConnection.h"
#include "tests/support/GameServerPeer.h"
#include "tests/support/RuntimeFixture.h"

namespace qov::test {

// Answers "peer.test" with both loopback addresses and literals with themselves, so no test
// depends on the machine's resolver; anything else does not resolve.
inline engine::ResolveResult TestResolve(const std::string& host) {
    engine::ResolveResult r;
    if (host == "peer.test") {
        r.addresses = {*engine::IpAddress::Parse("127.0.0.1"), *engine::IpAddress::Parse("::1")};
    } else if (auto a = engine::IpAddress::Parse(host)) {
        r.addresses = {*a};
    } else {
        r.resolverError = EAI_NONAME;
    }
    return r;
}

// A runtime on the virtual clock and a Lua state with the platform bindings. Connections
// made here carry script handlers that append each event, as text, to the script table
// `events`: "Connected", "Message|<id>|<f>|<b>|<payload>", "Error|<text>", ...
class SocketConnectionFixture : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        state_ = std::make_unique<engine::LuaState>();
        state_->SetErrorReporter([this](const engine::LuaError& e) {
            scriptErrors_.push_back(e.message);
            return false;
        });
        engine::EngineBindings::Register(*state_);
        PlatformBindings::Register(*state_);
        ASSERT_TRUE(Run(R"(
            events = {}
            function record(...)
                local parts = {}
                for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
                events[#events + 1] = table.concat(parts, "|")
            end
            function watch(sc)
                sc.OnSocketConnected = function(c) record("Connected") end
                sc.OnConnectTimedout = function(c) record("ConnectTimedout") end
                sc.OnSendTimedout = function(c) record("SendTimedout") end
                sc.OnSocketDisconnected = function(c) record("Disconnected") end
                sc.OnSocketError = function(c, text) record("Error", text) end
                sc.OnSocketMessage = function(c, id, f, b, m) record("Message", id, f, b, m) end
            end)"));
    }

    void TearDown() override {
        // The runtime goes first: its connections are disposed and their threads joined.
        RuntimeFixture::TearDown();
        state_.reset();
    }

    bool Run(const std::string& code) { return state_->DoString(code, "=test").ok(); }

    // A new connection with the recording handlers and the test resolver, as script global
    // `name`.
    SocketConnection* MakeConnection(const std::string& name = "sc") {
        SocketConnection* sc = SocketConnection::Create();
        lua_State* L = state_->L();
        (void)engine::LuaStack<SocketConnection*>::Push(L, sc);
        lua_setglobal(L, name.c_str());
        EXPECT_TRUE(Run("watch(" + name + ")"));
        sc->SetResolver(&TestResolve);
        return sc;
    }

    std::vector<std::string> Events() {
        std::vector<std::string> out;
        lua_State* L = state_->L();
        lua_getglobal(L, "events");
        const int n = static_cast<int>(lua_objlen(L, -1));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, -1, i);
            size_t len = 0;
            const char* s = lua_tolstring(L, -1, &len);
            out.emplace_back(s, len);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return out;
    }

    void ClearEvents() { ASSERT_TRUE(Run("events = {}")); }

    // Steps frames until `done` holds; the I/O is real, so this waits in real time, at most
    // `timeoutMs`.
    bool StepUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            Step();
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    bool StepUntilEvents(size_t count, int timeoutMs = 5000) {
        return StepUntil([&] { return Events().size() >= count; }, timeoutMs);
    }

    // Connects `sc` to `peer` and waits for the Connected event (cleared afterwards).
    bool ConnectTo(SocketConnection* sc, GameServerPeer& peer) {
        const int before = peer.accepted();
        sc->Connect(peer.host(), peer.port());
        const bool ok = StepUntil([&] {
            for (const std::string& e : Events()) {
                if (e == "Connected") {
                    return true;
                }
            }
            return false;
        });
        ClearEvents();
        return ok && peer.WaitForClients(before + 1);
    }

    // Frames the virtual clock lets pass with nothing to wait for, to show that nothing more
    // arrives (the I/O threads get real time to act between them).
    void Settle(int frames = 20) {
        for (int i = 0; i < frames; ++i) {
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::unique_ptr<engine::LuaState> state_;
    std::vector<std::string> scriptErrors_;
};

}  // namespace qov::test
