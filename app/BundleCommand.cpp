/*
 * Binds one subcommand's flags to a plain options struct and runs a bundle build from it.
 * AddOptions must be called before the command line is parsed; Execute then keeps an engine
 * runtime alive around the build, copies the options into the builder's own struct and hands over
 * a callback that prints progress. The build's result decides the exit code and which stream gets
 * the last line.
 */
#include "app/BundleCommand.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include <CLI/CLI.hpp>

#include "engine/app/Logger.h"
#include "engine/runtime/Runtime.h"
#include "resources/ResourcesTypes.h"
#include "tools/bundler/BundleBuilder.h"

namespace qov {

void BundleCommand::AddOptions(CLI::App& command, BundleOptions& options) {
    command.add_option("--source", options.source, "Folder of the game's source files")->required();
    command.add_option("--map", options.map, "Build map: which sources go to which bundle")
        ->required();
    command.add_option("--out", options.out, "Output folder (replaced as a whole)")->required();
    command.add_option("--platform", options.platform,
                       "Platform name of the manifest bundle (default: the map's)");
    command.add_option("--jobs", options.jobs, "Import threads (default: all cores)")
        ->check(CLI::NonNegativeNumber);
}

int BundleCommand::Execute(const BundleOptions& options) {
    // Templates are read by the engine's reader, which makes (stored) objects.
    engine::Logger::SetConsoleEcho(false);
    auto runtime = std::make_unique<engine::Runtime>();
    // Game templates carry the framework's stored components too.
    ResourcesTypes::Register();
    const bool terminal = ::isatty(::fileno(stdout)) != 0;
    int shown = 0;
    auto progress = [&](int done, int total, const std::string& what) {
        if (terminal) {
            constexpr int kWidth = 30;
            // Whole marks only: 7 of 20 gives 7 * 30 / 20 = 10 of the 30 marks. A total of zero
            // draws a full bar and avoids the division.
            const int filled = total > 0 ? done * kWidth / total : kWidth;
            // The precision cuts the literal to the filled part and the width pads an empty string
            // for the rest, so the literal needs kWidth marks.
            std::printf("\r[%.*s%*s] %d/%d %-40.40s", filled, "##############################",
                        kWidth - filled, "", done, total, what.c_str());
            std::fflush(stdout);
        } else {
            std::printf("[%d/%d] %s\n", done, total, what.c_str());
        }
        shown = done;
    };
    bundler::BuildOptions build;
    build.source = options.source;
    build.map = options.map;
    build.out = options.out;
    build.platform = options.platform;
    build.jobs = options.jobs;
    const bundler::BuildResult r = bundler::BundleBuilder::Build(build, progress);
    // The bar ends without a newline; this moves the next output off its line.
    if (terminal && shown > 0) {
        std::printf("\n");
    }
    runtime.reset();
    if (!r.ok) {
        std::fprintf(stderr, "qov bundle: %s\n", r.error.c_str());
        return 1;
    }
    std::printf("qov bundle: %d bundles, %d assets, %.1f MB in %.2f s -> %s\n", r.bundles, r.assets,
                static_cast<double>(r.outputBytes) / (1024.0 * 1024.0), r.seconds,
                options.out.c_str());
    return 0;
}

}  // namespace qov
