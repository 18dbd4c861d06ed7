// SPDX-License-Identifier: MIT
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

// Whether a program is on the PATH (the DCMTK tests skip without it).
inline bool Installed(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A DCMTK program run with TCP_NODELAY=1 and its output dropped; stopped by its process id
// when it is still running at the end.
class DCMTKProcess {
public:
    explicit DCMTKProcess(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables = {"TCP_NODELAY=1"};
        for (char** variable = environ; *variable; ++variable)
            if (std::string(*variable).rfind("TCP_NODELAY=", 0) != 0)
                variables.push_back(*variable);
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&Pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    DCMTKProcess(const DCMTKProcess&) = delete;
    DCMTKProcess& operator=(const DCMTKProcess&) = delete;
    ~DCMTKProcess() { Stop(); }

    bool Started() const { return Pid > 0; }

    // Its exit code when it ends within the time-out, else -1 (and it is stopped).
    int ExitCode(int seconds) {
        for (int waited = 0; Pid > 0 && waited < seconds * 100; ++waited) {
            int status = 0;
            if (waitpid(Pid, &status, WNOHANG) == Pid) {
                Pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10000);
        }
        Stop();
        return -1;
    }

    // SIGTERM, then SIGKILL when it is still there after five seconds.
    void Stop() {
        if (Pid <= 0) return;
        kill(Pid, SIGTERM);
        for (int waited = 0; waited < 500; ++waited) {
            if (waitpid(Pid, nullptr, WNOHANG) == Pid) {
                Pid = -1;
                return;
            }
            usleep(10000);
        }
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
        Pid = -1;
    }

private:
    pid_t Pid = -1;
};
