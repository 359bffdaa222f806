#pragma once

#include <sys/types.h>

#include <chrono>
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

// A running `qov` program the test talks to while it runs: waits for what it prints, sends
// it signals, then collects the rest and its exit code.
class QovProcess {
public:
    explicit QovProcess(const std::vector<std::string>& args);
    ~QovProcess();
    QovProcess(const QovProcess&) = delete;
    QovProcess& operator=(const QovProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Reads the output until `text` has appeared on stdout (or stderr), the program ended or
    // `limit` passed; true when it appeared.
    bool WaitForOutput(const std::string& text, bool onStderr = false,
                       std::chrono::milliseconds limit = std::chrono::seconds(30));
    void Signal(int sig);
    // Reads to the end and reaps the program; one that outlives `limit` is killed (exit -1).
    ProcessResult Finish(std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    // Reads what is ready, waiting at most `wait`; false once both streams closed.
    bool Pump(std::chrono::milliseconds wait);

    pid_t pid_ = -1;
    int fds_[2] = {-1, -1};
    ProcessResult result_;
};

}  // namespace qov::test
