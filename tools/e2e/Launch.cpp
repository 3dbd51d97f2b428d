// SPDX-License-Identifier: GPL-3.0-or-later
// tavik-e2e-launch: starts a target program, copies its output to a log file and reports
// its process id and how long after the start it printed its ready line.
//   tavik-e2e-launch --log FILE --report FILE [--ready TEXT] -- COMMAND [ARGS...]
// The report gets "pid N" at once, "ready_ms X" when a line of the output contains TEXT
// and "exit STATUS" at the end. SIGTERM, SIGINT and SIGHUP are passed on to the target.
#include "Clock.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t childPid = 0;

void forward(int signal) {
    if (childPid > 0) {
        kill(childPid, signal);
    }
}

int usage() {
    std::fputs("usage: tavik-e2e-launch --log FILE --report FILE [--ready TEXT] -- COMMAND...\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    const char* logPath = nullptr;
    const char* reportPath = nullptr;
    std::string ready;
    int command = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            command = i + 1;
            break;
        }
        if (i + 1 >= argc) {
            return usage();
        }
        if (std::strcmp(argv[i], "--log") == 0) {
            logPath = argv[++i];
        } else if (std::strcmp(argv[i], "--report") == 0) {
            reportPath = argv[++i];
        } else if (std::strcmp(argv[i], "--ready") == 0) {
            ready = argv[++i];
        } else {
            return usage();
        }
    }
    if (!logPath || !reportPath || command == 0 || command >= argc) {
        return usage();
    }
    std::FILE* log = std::fopen(logPath, "w");
    std::FILE* report = std::fopen(reportPath, "w");
    int output[2];
    if (!log || !report || pipe2(output, O_CLOEXEC) != 0) {
        std::perror("tavik-e2e-launch");
        return 2;
    }

    struct sigaction action {};
    action.sa_handler = forward;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }

    const int64_t started = tavik::e2e::monotonicNs();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        execvp(argv[command], argv + command);
        std::perror(argv[command]);
        _exit(127);
    }
    childPid = pid;
    close(output[1]);
    std::fprintf(report, "pid\t%d\n", static_cast<int>(pid));
    std::fflush(report);

    bool readySeen = ready.empty();
    std::string line;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(output[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        const int64_t now = tavik::e2e::monotonicNs();
        std::fwrite(buffer, 1, static_cast<size_t>(n), log);
        std::fflush(log);
        for (ssize_t i = 0; i < n && !readySeen; ++i) {
            if (buffer[i] != '\n') {
                line += buffer[i];
                continue;
            }
            if (line.find(ready) != std::string::npos) {
                readySeen = true;
                std::fprintf(report, "ready_ms\t%.1f\n", static_cast<double>(now - started) / 1e6);
                std::fflush(report);
            }
            line.clear();
        }
    }

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::fprintf(report, "exit\t%d\n", code);
    std::fclose(report);
    std::fclose(log);
    return code;
}
