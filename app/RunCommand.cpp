#include "app/RunCommand.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include <CLI/CLI.hpp>

#include "core/app/BootScene.h"
#include "engine/app/Application.h"
#include "engine/app/Logger.h"
#include "engine/app/Prefs.h"
#include "engine/app/Screen.h"
#include "engine/lua/LuaState.h"
#include "engine/native/FileDialog.h"
#include "engine/native/NativeBridge.h"
#include "engine/native/NotificationPlugin.h"
#include "engine/native/PackageLibrary.h"
#include "engine/render/UIRasterizer.h"
#include "engine/runtime/Runtime.h"
#include "script/LuaManager.h"

namespace qov {

namespace fs = std::filesystem;

namespace {

constexpr const char* kIdentifier = "com.qov.game";
constexpr const char* kVersion = "1.0.0";

// Quit signals (SIGINT, SIGTERM, SIGHUP) received so far. The first ends the run through
// the quit step after the current frame; the second also stops a script stuck in it; the
// third exits at once.
std::atomic<int> g_quitSignals{0};
static_assert(std::atomic<int>::is_always_lock_free);
pthread_t g_mainThread;

void Say(const char* text, size_t size) {
    // write(2) is async-signal-safe; a failed write has no one left to tell.
    ssize_t ignored = write(STDERR_FILENO, text, size);
    (void)ignored;
}

template <size_t N>
void Say(const char (&text)[N]) {
    Say(text, N - 1);
}

void OnSignal(int sig) {
    // The script runs on the main thread: only there may its hook be set.
    if (!pthread_equal(pthread_self(), g_mainThread)) {
        pthread_kill(g_mainThread, sig);
        return;
    }
    const int n = g_quitSignals.fetch_add(1) + 1;
    if (n == 1) {
        Say("qov: quitting after this frame (again: stop the running script, a third time: "
            "exit at once)\n");
    } else if (n == 2) {
        Say("qov: stopping the running script\n");
        engine::LuaState::InterruptFromSignal();
    } else {
        Say("qov: exiting at once\n");
        _exit(128 + sig);
    }
}

// Set by the platform stand-in's "quitGame". The call comes from inside a script, so the
// run only notes it: the quit step runs after the frame, outside every call into Lua.
std::atomic<bool> g_gameQuit{false};

bool QuitRequested() {
    return g_quitSignals.load() > 0 || g_gameQuit.load();
}

// Why the scripts could not start: the entry chunk was not found or did not compile.
// Errors inside a running game are only reported, as ever.
std::string EntryFailure() {
    const LuaManager* host = LuaManager::Instance();
    return host ? host->entryFailure() : std::string();
}

bool KeepRunning() {
    return !QuitRequested() && EntryFailure().empty();
}

void InstallQuitSignals() {
    g_mainThread = pthread_self();
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(sig, &action, nullptr);
    }
}

// A run that could not go on: exit 1 with one line saying why.
int Fail(const std::string& why) {
    std::fprintf(stderr, "qov: %s\n", why.c_str());
    return 1;
}

// A command line that cannot be run as given: exit 2, like the option parser's errors.
int Usage(const std::string& why) {
    std::fprintf(stderr, "qov: %s\n", why.c_str());
    return 2;
}

constexpr long long kMaxFrames = std::numeric_limits<int>::max();

std::string CheckFrames(const std::string& text) {
    long long n = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, n);
    const bool whole = ptr == end && (ec == std::errc() || ec == std::errc::result_out_of_range);
    if (whole && (ec == std::errc::result_out_of_range || n > kMaxFrames)) {
        return "at most " + std::to_string(kMaxFrames) + " frames, got \"" + text + "\"";
    }
    if (!whole || n < 1) {
        return "expected a whole number of frames from 1 to " + std::to_string(kMaxFrames) +
               ", got \"" + text + "\"";
    }
    return {};
}

engine::Platform PlatformOf(const std::string& name) {
    if (name == "windows") {
        return engine::Platform::WindowsPlayer;
    }
    if (name == "osx") {
        return engine::Platform::MacPlayer;
    }
    if (name == "ios") {
        return engine::Platform::IOSPlayer;
    }
    return engine::Platform::Android;
}

bool IsReadableFolder(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_directory(p, ec)) {
        return false;
    }
    fs::directory_iterator it(p, ec);
    return !ec;
}

// "pt-BR" and "pt_BR" name the same device language.
std::string DeviceLanguage(std::string code) {
    for (char& c : code) {
        if (c == '-') {
            c = '_';
        }
    }
    return code;
}

}  // namespace

bool RunCommand::ParseScreen(const std::string& text, int& width, int& height) {
    size_t x = text.find_first_of("xX");
    if (x == std::string::npos || x == 0 || x + 1 >= text.size()) {
        return false;
    }
    auto parse = [](const std::string& s, int& out) {
        if (s.empty() || s.size() > 5) {
            return false;
        }
        int v = 0;
        for (char c : s) {
            if (c < '0' || c > '9') {
                return false;
            }
            v = v * 10 + (c - '0');
        }
        out = v;
        return v > 0;
    };
    int w = 0;
    int h = 0;
    if (!parse(text.substr(0, x), w) || !parse(text.substr(x + 1), h)) {
        return false;
    }
    width = w;
    height = h;
    return true;
}

void RunCommand::AddOptions(CLI::App& command, RunOptions& options) {
    command.add_option("--package", options.package, "Application package folder")->required();
    command.add_option("--data", options.data,
                       "Persistent data folder, created when missing (default: ./qov-data)");
    command
        .add_option("--frames", options.frames,
                    "Run N frames on the virtual clock (one target-frame interval each), then "
                    "quit. Without it the game runs in real time until its scripts quit or "
                    "Ctrl-C (default)")
        ->check(CLI::Validator([](std::string& text) { return CheckFrames(text); }, "N"));
    command
        .add_option("--platform", options.platform,
                    "android, windows, osx or ios (default: android)")
        ->check(CLI::IsMember({"android", "windows", "osx", "ios"}));
    command
        .add_option("--screen", options.screen,
                    "Screen size WxH (default: 1080x1920; 1920x1080 on windows and osx)")
        ->check(CLI::Validator(
            [](std::string& text) {
                int w = 0;
                int h = 0;
                return ParseScreen(text, w, h)
                           ? std::string()
                           : "expected WxH with positive sizes, got \"" + text + "\"";
            },
            "WxH"));
    command.add_option("--native", options.native,
                       "JSON file of answers for the native side, with failures (\"@fail\") "
                       "and replies (\"@replies\") (default: desktop answers)");
    command.add_option("--lang", options.lang,
                       "Device language the native side reports, e.g. en_us (default: none)");
    command.add_option("--screenshot", options.screenshot,
                       "Write the last frame as a PNG image to this file (default: none)");
}

int RunCommand::Execute(const RunOptions& options) {
    // Until every option holds, nothing but the one line of a usage error reaches the console.
    engine::Logger::SetConsoleEcho(false);
    std::error_code ec;
    fs::path package = fs::absolute(options.package, ec);
    if (ec || !IsReadableFolder(package)) {
        return Usage("package folder not found or unreadable: " + options.package);
    }
    bool desktop = options.platform == "windows" || options.platform == "osx";
    int width = desktop ? 1920 : 1080;
    int height = desktop ? 1080 : 1920;
    if (!options.screen.empty() && !ParseScreen(options.screen, width, height)) {
        return Usage("--screen must be WxH with positive sizes: " + options.screen);
    }
    std::string nativeText;
    if (!options.native.empty()) {
        std::error_code fileError;
        std::ifstream in(options.native, std::ios::binary);
        if (!fs::is_regular_file(options.native, fileError) || !in) {
            return Usage("cannot read --native file: " + options.native);
        }
        nativeText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            return Usage("cannot read --native file: " + options.native);
        }
    }
    fs::path data =
        fs::absolute(options.data.empty() ? fs::path("qov-data") : fs::path(options.data), ec);
    if (!ec) {
        fs::create_directories(data, ec);
    }
    if (ec || !fs::is_directory(data)) {
        return Fail("cannot create data folder: " + data.string());
    }

    engine::Runtime runtime;

    engine::Application::SetPlatform(PlatformOf(options.platform));
    engine::Application::SetIsEditor(false);
    engine::Application::SetIdentifier(kIdentifier);
    engine::Application::SetVersion(kVersion);
    engine::Application::SetDataPath(package.string());
    engine::Application::SetPackagePath(package.string());
    engine::Application::SetPersistentDataPath(data.string());
    engine::Application::SetCachePath((data / "cache").string());
    engine::Screen::SetResolution(width, height, false);
    engine::PackageLibrary::SetPackageFolder(package.string());

    engine::NativeBridge& bridge = engine::NativeBridge::Default();
    engine::FileDialog::SetSharedPicturesFolder((data / "SharedPictures").string());
    if (!options.native.empty() && !bridge.LoadAnswersJson(nativeText)) {
        return Usage("--native file is not a JSON object of answers: " + options.native);
    }
    engine::Logger::SetConsoleEcho(true);
    bridge.SetConsoleEcho(true);
    engine::NotificationPlugin::Default().SetConsoleEcho(true);
    if (!options.lang.empty()) {
        bridge.SetAnswer("getLang", DeviceLanguage(options.lang));
    }
    g_gameQuit.store(false);
    bridge.SetHandler("quitGame", [](const engine::NativeArgs&) {
        g_gameQuit.store(true);
        return engine::NativeValue{};
    });

    engine::Prefs::Load();
    BootScene::Build();

    InstallQuitSignals();
    if (options.frames) {
        // Virtual clock: each frame advances one target-frame interval, so a run repeats.
        for (int i = 0; i < *options.frames && !engine::Application::isQuitting() && KeepRunning();
             ++i) {
            runtime.Step(engine::Runtime::FrameInterval());
        }
    } else {
        runtime.RunRealtime(&KeepRunning);
    }
    const std::string entryFailure = EntryFailure();
    // A second signal that came while no script was stuck must not stop the quit step.
    engine::LuaState::CancelInterrupt();
    if (!options.screenshot.empty()) {
        // The UI is retained: the last frame's draw calls are still there to draw.
        engine::RenderImage& frame = engine::UIRasterizer::lastFrame();
        frame.Reset(engine::Screen::width(), engine::Screen::height());
        engine::UIRasterizer::RenderFrame(frame);
        if (!frame.WritePNG(options.screenshot)) {
            runtime.Quit();
            return Fail("cannot write --screenshot file: " + options.screenshot);
        }
    }
    runtime.Quit();
    if (!entryFailure.empty()) {
        return Fail("the package's scripts did not start: " +
                    entryFailure.substr(0, entryFailure.find('\n')));
    }
    return 0;
}

}  // namespace qov
