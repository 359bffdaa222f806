#pragma once

#include <string>
#include <vector>

namespace qov::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when the program could not start or was killed
    std::string out;
    std::string err;
};

// Runs `program` with `args` (no shell), captures both streams and waits for its end.
// `workingDir` empty: the current folder.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingDir = "");
// RunProgram of the built `qov` program.
ProcessResult RunQov(const std::vector<std::string>& args, const std::string& workingDir = "");

// A `qov` program started in the background, its output discarded; killed and reaped at
// the end of its scope if still running.
class QovChild {
public:
    explicit QovChild(const std::vector<std::string>& args, const std::string& workingDir = "");
    ~QovChild();
    QovChild(const QovChild&) = delete;
    QovChild& operator=(const QovChild&) = delete;

    bool started() const { return pid_ > 0; }
    // SIGKILL, then waits for the end.
    void Kill();
    // Waits for the end; the exit code, or -1 when killed or never started.
    int Wait();

private:
    int pid_ = -1;
    int status_ = -1;
};

// Path of the built `qov` program.
std::string QovAppPath();

}  // namespace qov::test
