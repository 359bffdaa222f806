/*
 * Programs are started with fork and execv in three ways. RunProgram collects both output streams
 * until they end and then reaps the child. QovChild discards the output and offers only killing
 * and waiting. QovProcess keeps the pipes open, so a test can wait for some text, send a signal
 * and at last call Finish for the output and exit code; its reads all go through Pump, which
 * appends to result_. The destructors of both classes kill a child that was not yet reaped.
 */
#include "tests/support/QovProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace qov::test {

std::string QovAppPath() {
    return QOV_APP_PATH;
}

ProcessResult RunQov(const std::vector<std::string>& args, const std::string& workingDir) {
    return RunProgram(QovAppPath(), args, workingDir);
}

ProcessResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::string& workingDir) {
    ProcessResult result;
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC closes the original pipe ends at exec; the copies that dup2 makes on stdout and
    // stderr stay open.
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        return result;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    // execv wants mutable char pointers, so the strings are copied and must outlive the call.
    // Preparing them before the fork leaves the child only system calls to make.
    std::string program = path;
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) {
            _exit(127);
        }
        execv(program.c_str(), argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and the stdio buffers
        // inherited from the test process, which would otherwise be flushed twice.
        _exit(127);
    }
    // While the parent held a write end, its reads would never see the end of the stream.
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return result;
    }
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buf[4096];
    // Both pipes are drained together: a child blocked on a full stderr would never finish if only
    // stdout were being read.
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Tests for any event, since a hang-up may come without POLLIN and the read must still
            // see the end.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll ignores negative descriptors, so the other stream can go on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds) {
        if (f.fd >= 0) {
            close(f.fd);
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code and gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

QovChild::QovChild(const std::vector<std::string>& args, const std::string& workingDir) {
    std::string program = QovAppPath();
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (auto& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // With no pipe to fill, the child cannot block on output that nobody reads.
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        if (!workingDir.empty() && chdir(workingDir.c_str()) != 0) {
            _exit(127);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    pid_ = pid;
}

QovChild::~QovChild() {
    Kill();
}

// Waits after the signal so that no zombie stays behind; does nothing once the child has been
// reaped.
void QovChild::Kill() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        Wait();
    }
}

// Reaps once and remembers the status, so later calls return the same value. Clearing pid_ also
// keeps Kill from hitting a process that has since been given the same id.
int QovChild::Wait() {
    if (pid_ > 0) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
    }
    return status_;
}

QovProcess::QovProcess(const std::vector<std::string>& args) {
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return;
    }
    std::string program = QovAppPath();
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (auto& a : copy) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid_ < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return;
    }
    // Set only after a successful fork; on the earlier returns there is nothing for Pump to read.
    fds_[0] = outPipe[0];
    fds_[1] = errPipe[0];
}

// The kill comes first, so Finish has only to drain what is left and reap.
QovProcess::~QovProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        Finish(std::chrono::seconds(5));
    }
    for (int& fd : fds_) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

// One poll and at most one read of 4096 bytes per stream. True means that a stream is still open,
// not that something arrived: a wait that runs out also gives true.
bool QovProcess::Pump(std::chrono::milliseconds wait) {
    pollfd fds[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
    if (fds_[0] < 0 && fds_[1] < 0) {
        return false;
    }
    if (poll(fds, 2, static_cast<int>(wait.count())) < 0) {
        // An interrupted poll counts as still open, so callers just try again.
        return errno == EINTR;
    }
    std::string* sinks[2] = {&result_.out, &result_.err};
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
        if (fds_[i] < 0 || fds[i].revents == 0) {
            continue;
        }
        ssize_t n = read(fds_[i], buf, sizeof buf);
        if (n > 0) {
            sinks[i]->append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            close(fds_[i]);
            fds_[i] = -1;
        }
    }
    return fds_[0] >= 0 || fds_[1] >= 0;
}

bool QovProcess::WaitForOutput(const std::string& text, bool onStderr,
                               std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // A reference, so the text that Pump appends shows up in the next search.
    const std::string& seen = onStderr ? result_.err : result_.out;
    while (seen.find(text) == std::string::npos) {
        // Worked out anew each round, so the limit covers the whole wait and not each read.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !Pump(left)) {
            return seen.find(text) != std::string::npos;
        }
    }
    return true;
}

void QovProcess::Signal(int sig) {
    if (pid_ > 0) {
        kill(pid_, sig);
    }
}

// The child has until `limit` to close both streams and is then killed, once; the loop goes on
// until the pipes are drained.
ProcessResult QovProcess::Finish(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    bool killed = false;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0 && !killed) {
            kill(pid_, SIGKILL);
            killed = true;
        }
        // At least 100 ms per round: past the deadline `left` is negative, and poll would take
        // that as waiting forever.
        if (!Pump(std::max(left, std::chrono::milliseconds(100)))) {
            break;
        }
    }
    int status = 0;
    while (pid_ > 0 && waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A child that had to be killed here reports -1, whatever its status says.
    result_.exitCode = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result_;
}

}  // namespace qov::test
