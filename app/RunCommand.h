#pragma once

#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace qov {

struct RunOptions {
    std::string package;
    std::string data;
    std::optional<int> frames;
    std::string platform = "android";
    std::string screen;
    std::string native;
    std::string lang;
    // Writes the last frame's picture here (PNG) when set.
    std::string screenshot;
};

// `qov run`: sets the application facts, builds the first scene and runs frames.
class RunCommand {
public:
    static void AddOptions(CLI::App& command, RunOptions& options);
    // The process exit code; a failure prints one line saying why.
    static int Execute(const RunOptions& options);

    // "WxH" with positive sizes; false on anything else.
    static bool ParseScreen(const std::string& text, int& width, int& height);
};

}  // namespace qov
