#pragma once
// Runs zynt-solve as a child process and collects its stdout, stderr and exit
// status. stderr may be a pseudo-terminal, to see the live progress line.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zynt::test {

struct ProcessResult {
    int Status = -1;  // the exit status, or 128 + signal number
    std::string Out;
    std::string Err;
};

class ChildProcess {
public:
    /// Starts Program with Args in Dir; Env entries "NAME=value" are added to
    /// (or replace) the environment. With ErrOnTerminal stderr is a pseudo-terminal.
    ChildProcess(const std::string& Program, const std::vector<std::string>& Args, const std::string& Dir,
                 const std::vector<std::string>& Env = {}, bool ErrOnTerminal = false) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        int errRead = -1, errWrite = -1;
        std::string slaveName;
        if (ErrOnTerminal) {
            errRead = posix_openpt(O_RDWR | O_NOCTTY);
            if (errRead < 0 || grantpt(errRead) != 0 || unlockpt(errRead) != 0)
                throw std::runtime_error("posix_openpt");
            slaveName = ptsname(errRead);
        } else {
            int err[2];
            if (pipe(err) != 0) throw std::runtime_error("pipe");
            errRead = err[0];
            errWrite = err[1];
        }
        std::vector<std::string> argv{Program};
        argv.insert(argv.end(), Args.begin(), Args.end());

        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            if (ErrOnTerminal) {
                setsid();
                errWrite = open(slaveName.c_str(), O_RDWR);
            }
            dup2(out[1], 1);
            dup2(errWrite, 2);
            const int devNull = open("/dev/null", O_RDONLY);
            dup2(devNull, 0);
            if (chdir(Dir.c_str()) != 0) _exit(126);
            for (const std::string& e : Env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> raw;
            for (std::string& a : argv) raw.push_back(a.data());
            raw.push_back(nullptr);
            execv(raw[0], raw.data());
            _exit(127);
        }
        close(out[1]);
        if (errWrite >= 0) close(errWrite);
        out_ = out[0];
        err_ = errRead;
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
    }

    /// Reads both outputs until Ready(stderr so far) holds or both are closed,
    /// or Timeout passes. Returns whether Ready held.
    bool ReadUntil(const std::function<bool(const std::string&)>& Ready,
                   std::chrono::milliseconds Timeout = std::chrono::minutes(5)) {
        const auto deadline = std::chrono::steady_clock::now() + Timeout;
        while (out_ >= 0 || err_ >= 0) {
            if (Ready && Ready(result_.Err)) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
            if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
            Drain(fds[0], out_, result_.Out);
            Drain(fds[1], err_, result_.Err);
        }
        return Ready && Ready(result_.Err);
    }

    void Signal(int Number) { kill(pid_, Number); }

    /// Reads everything and waits for the exit.
    ProcessResult Finish() {
        ReadUntil(nullptr);
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        result_.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result_;
    }

private:
    static void Drain(const pollfd& Fd, int& Handle, std::string& Into) {
        if (Handle < 0 || Fd.revents == 0) return;
        char buffer[65536];
        const ssize_t got = read(Handle, buffer, sizeof buffer);
        if (got > 0) {
            Into.append(buffer, static_cast<std::size_t>(got));
        } else {
            // End of a pipe, or EIO once the terminal's last writer has gone.
            close(Handle);
            Handle = -1;
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool waited_ = false;
    ProcessResult result_;
};

/// Runs Program with its stdout on the descriptor Out (a full device, a pipe
/// nobody reads) and collects stderr and the exit status.
inline ProcessResult RunWithStdout(const std::string& Program, const std::vector<std::string>& Args,
                                   const std::string& Dir, int Out) {
    int err[2];
    if (pipe(err) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> argv{Program};
    argv.insert(argv.end(), Args.begin(), Args.end());
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        dup2(Out, 1);
        dup2(err[1], 2);
        if (chdir(Dir.c_str()) != 0) _exit(126);
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        _exit(127);
    }
    close(err[1]);
    ProcessResult result;
    char buffer[4096];
    for (ssize_t got; (got = read(err[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        result.Err.append(buffer, static_cast<std::size_t>(got));
    }
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

inline ProcessResult RunProcess(const std::string& Program, const std::vector<std::string>& Args,
                                const std::string& Dir, const std::vector<std::string>& Env = {}) {
    ChildProcess child(Program, Args, Dir, Env);
    return child.Finish();
}

} // namespace zynt::test
