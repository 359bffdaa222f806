#pragma once

#include <string>

namespace CLI {
class App;
}

namespace qov {

struct BundleOptions {
    std::string source;
    std::string map;
    std::string out;
    std::string platform;
    int jobs = 0;
};

// `qov bundle`: builds a game's bundles, manifest, dependency tables and version file.
class BundleCommand {
public:
    static void AddOptions(CLI::App& command, BundleOptions& options);
    // The exit code: 0, or 1 after one line on stderr naming the file at fault.
    static int Execute(const BundleOptions& options);
};

}  // namespace qov
