#pragma once

#include <string>
#include <vector>

namespace qov::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when the program could not start or was killed
    std::string out;
    std::string err;
};

// Runs the built `qov` program with `args` (no shell), captures both streams and waits for
// its end. `workingDir` empty: the current folder.
ProcessResult RunQov(const std::vector<std::string>& args, const std::string& workingDir = "");

// Path of the built `qov` program.
std::string QovAppPath();

}  // namespace qov::test
