/*
 * Binds the flags of two subcommands to their option structs, parses the command line once, and
 * returns the chosen command's result as the exit code.
 */
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "app/BundleCommand.h"
#include "app/RunCommand.h"

int main(int argc, char** argv) {
    CLI::App app{"qov: hosts a game package"};
    app.require_subcommand(1);
    qov::RunOptions runOptions;
    CLI::App* run = app.add_subcommand("run", "Boot a game package and run it");
    qov::RunCommand::AddOptions(*run, runOptions);
    qov::BundleOptions bundleOptions;
    CLI::App* bundle =
        app.add_subcommand("bundle", "Build bundles, manifest, dependency tables and version file");
    qov::BundleCommand::AddOptions(*bundle, bundleOptions);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // Help requests derive from ParseError in CLI11, so they are caught first; exit prints the
        // help text and returns 0.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::string why = e.what();
        // A message may span lines; joining them keeps the error to one line on stderr.
        for (char& c : why) {
            if (c == '\n' || c == '\r') {
                c = ' ';
            }
        }
        std::fprintf(stderr, "qov: %s\n", why.c_str());
        return 2;
    }
    if (*run) {
        return qov::RunCommand::Execute(runOptions);
    }
    if (*bundle) {
        return qov::BundleCommand::Execute(bundleOptions);
    }
    return 2;
}
