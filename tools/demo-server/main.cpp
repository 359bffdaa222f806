// demo-server: the demo game's game server and content server, on loopback only.
//   demo-server --content DIR [--port N] [--http-port N] [--http-rate BYTES]
// Port 0 (the default) picks a free port. Once both listen it prints one line:
//   demo-server: ready game_port=<port> http_port=<port>
// and serves until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/demo-server/ContentServer.h"
#include "tools/demo-server/GameServer.h"

namespace {

std::mutex g_outLock;

void Say(const std::string& line) {
    std::lock_guard<std::mutex> guard(g_outLock);
    std::printf("demo-server: %s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App cli{"The demo game's game server (framed TCP) and content server (HTTP)"};
    uint16_t gamePort = 0;
    uint16_t httpPort = 0;
    std::string content;
    size_t httpRate = 0;
    cli.add_option("--port", gamePort, "Game-server port on 127.0.0.1 (0: a free one)");
    cli.add_option("--http-port", httpPort, "Content-server port on 127.0.0.1 (0: a free one)");
    cli.add_option("--content", content, "Folder the content server serves")->required();
    cli.add_option("--http-rate", httpRate,
                   "Bytes a second each file goes out at, as over a slow link (0: no limit)");
    CLI11_PARSE(cli, argc, argv);

    // The signals are taken by sigwait below; every thread started after this inherits
    // the mask, so none of them is interrupted.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::string error;
    qov::demo::GameServer game([](const std::string& line) { Say("game: " + line); });
    if (!game.Start(gamePort, error)) {
        Say("cannot start the game server: " + error);
        return 1;
    }
    qov::demo::ContentServer http([](const std::string& line) { Say("http: " + line); });
    http.SetRate(httpRate);
    if (!http.Start(content, httpPort, error)) {
        Say("cannot start the content server: " + error);
        return 1;
    }
    Say("ready game_port=" + std::to_string(game.port()) +
        " http_port=" + std::to_string(http.port()));

    int signal = 0;
    sigwait(&stopSignals, &signal);
    http.Stop();
    game.Stop();
    Say(std::string("stopped by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
    return 0;
}
