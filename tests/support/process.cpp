// Test support: starting and ending processes (process.h).
#include "support/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

// The test's own environment, copied as the base of every child's.
extern char **environ;

namespace {

// Applies the changes in order, each first removing every entry it matches. "NAME=VALUE" and
// "NAME" match on "NAME=", so "PATH" leaves "PATHEXT=..." alone, while "PREFIX*" matches on the
// bare prefix, and a lone "*" removes everything. For example, {"LANG*", "LANG=C"} drops LANG and
// LANGUAGE and then adds LANG=C.
std::vector<std::string> ChangedEnvironment(const std::vector<std::string> &changes) {
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) env.push_back(*e);
    for (const std::string &change : changes) {
        const size_t eq = change.find('=');
        const bool prefix = eq == std::string::npos && !change.empty() && change.back() == '*';
        const std::string name = prefix ? change.substr(0, change.size() - 1) : change.substr(0, eq) + "=";
        for (size_t i = 0; i < env.size();) {
            if (env[i].compare(0, name.size(), name) == 0) {
                env.erase(env.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
        if (eq != std::string::npos) env.push_back(change);
    }
    return env;
}

// A monotonic clock, so changes to the wall clock neither stretch nor cut short a wait.
double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Exit code, or 128 + signal: SIGKILL (9) gives 137. raw must come from a process that has ended.
int StatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

void Signal(pid_t pid, int signal) {
    // A process group of its own has the process's id as its number.
    if (getpgid(pid) == pid)
        kill(-pid, signal);
    else
        kill(pid, signal);
}

}  // namespace

// Standard input is always /dev/null. out_fd takes precedence over out_path. When err_path equals
// out_path, descriptor 2 duplicates descriptor 1, including one taken from out_fd.
pid_t StartProcess(const ProcessSpec &launch, std::string &why) {
    if (launch.argv.empty()) {
        why = "nothing to start";
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const int write_flags = O_WRONLY | O_CREAT | O_TRUNC;
    if (launch.out_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, launch.out_fd, 1);
    } else {
        posix_spawn_file_actions_addopen(
            &actions, 1, launch.out_path.empty() ? "/dev/null" : launch.out_path.c_str(), write_flags, 0644);
    }
    if (!launch.err_path.empty() && launch.err_path == launch.out_path) {
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        posix_spawn_file_actions_addopen(
            &actions, 2, launch.err_path.empty() ? "/dev/null" : launch.err_path.c_str(), write_flags, 0644);
    }
    if (launch.fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, launch.fd3, 3);
    if (!launch.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch.dir.c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Process group 0 gives the child a group numbered with its own id, which is the test Signal
    // relies on.
    if (launch.own_group) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }

    const std::vector<std::string> env = ChangedEnvironment(launch.env);
    std::vector<char *> args, envp;
    // args and envp point into launch.argv and env, which must stay alive until posix_spawnp
    // returns.
    for (const std::string &a : launch.argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &e : env) envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number instead of setting errno.
    if (error != 0) {
        why = "cannot start " + launch.argv[0] + ": " + strerror(error);
        return -1;
    }
    return pid;
}

// waitpid gives 0 while the child runs. A reaped child and any error both count as ended, and the
// exit status is discarded.
bool ProcessEnded(pid_t &pid) {
    if (pid <= 0) return true;
    int raw = 0;
    if (waitpid(pid, &raw, WNOHANG) == 0) return false;
    pid = -1;
    return true;
}

// Polls with WNOHANG every 5 ms so the deadline can be kept, and retries after EINTR. Any other
// waitpid error gives -1 without a kill. After a timeout the blocking waitpid reaps the killed
// child. With seconds 0, the child is checked once and then killed.
int WaitProcess(pid_t &pid, double seconds, int *signal) {
    if (signal != nullptr) *signal = 0;
    if (pid <= 0) return -1;
    const double until = Now() + seconds;
    int raw = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &raw, WNOHANG);
        if (done == pid) {
            pid = -1;
            if (signal != nullptr && WIFSIGNALED(raw)) *signal = WTERMSIG(raw);
            return StatusOf(raw);
        }
        if (done < 0 && errno != EINTR) {
            pid = -1;
            return -1;
        }
        if (Now() > until) break;
        usleep(5000);
    }
    Signal(pid, SIGKILL);
    waitpid(pid, &raw, 0);
    pid = -1;
    return -1;
}

void StopProcess(pid_t &pid) {
    if (pid <= 0) return;
    int raw = 0;
    // Checking for an ended child first avoids signalling an id that has already been reaped.
    if (waitpid(pid, &raw, WNOHANG) == pid) {
        pid = -1;
        return;
    }
    Signal(pid, SIGTERM);
    WaitProcess(pid, 5);
}

int RunTool(const std::vector<std::string> &argv, const std::vector<std::string> &env, std::string *out,
            double seconds) {
    // The child gets the write end through dup2, which clears close-on-exec on its descriptor 1.
    // Closing the parent's copy right after the start lets read see end of file once the child's
    // side closes.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    ProcessSpec launch;
    launch.argv = argv;
    launch.env = env;
    launch.out_fd = fds[1];
    std::string why;
    pid_t pid = StartProcess(launch, why);
    close(fds[1]);
    std::string text;
    char buffer[65536];
    const double until = Now() + seconds;
    // Stops at end of file, on a read error, at the deadline, or at once when the start failed.
    // The 50 ms poll keeps the deadline checked while the tool is silent.
    while (pid > 0 && Now() < until) {
        pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (out != nullptr) *out = text;
    // The final wait gets the time left plus one second; a failed start gives -1 straight away.
    return WaitProcess(pid, std::max(0.0, until - Now()) + 1);
}
