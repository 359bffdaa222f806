#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace qov::bundler {

struct BuildOptions {
    std::string source;    // the source folder
    std::string map;       // the build map (JSON)
    std::string out;       // the output folder, replaced as a whole
    std::string platform;  // overrides the map's "platform"
    int jobs = 0;          // import threads; 0: the hardware's
};

struct BuildResult {
    bool ok = false;
    std::string error;  // one line, naming the file at fault
    int bundles = 0;    // content bundles written
    int assets = 0;
    uint64_t sourceBytes = 0;
    uint64_t outputBytes = 0;
    double seconds = 0.0;
};

// Steps done of the total, and what the last one was.
using ProgressFn = std::function<void(int done, int total, const std::string& what)>;

// Builds the bundles of a game from its source folder and build map:
//
//   {"platform": "Android", "version": "1.0.0", "ab_dirs": ["UI"], "compress": true,
//    "asset_path_prefix": "Assets/HotRes/", "res_prefix": "android/",
//    "bundles": [{"paths": ["UI/**"]}, {"name": "shaders/common", "paths": ["Shaders/*"]}]}
//
// A rule without "name" puts each path in the bundle the resource addressing names for it;
// "*" and "?" match inside one folder level, "**" any number of levels. It writes the
// bundles, the manifest bundle (named after the platform), the asset-dependency tables
// ("asset_dependencies.bytes", "asset_dependencies_web.bytes") and "version.json" into a
// temporary folder and renames it over `out`: a failed build leaves `out` as it was.
// Needs a live engine Runtime on the calling thread (templates are read with the engine's
// reader), and every component and data asset type the sources name registered.
class BundleBuilder {
public:
    static BuildResult Build(const BuildOptions& options, const ProgressFn& progress = {});
};

}  // namespace qov::bundler
