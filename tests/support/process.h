// Test support: the one way the tests start, wait for and end other
// programs (the program under test, X servers, DOSBox, xdotool and the
// like). Every wait is bounded; a test ends only the processes it started.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ProcessSpec {
    std::vector<std::string> argv;  // argv[0] is looked up on the PATH
    // Changes to the test's environment, in order: "NAME=VALUE" sets,
    // "NAME" unsets, "PREFIX*" unsets every name that starts so.
    std::vector<std::string> env;
    std::string dir;         // the working folder; "" the test's
    std::string out_path;    // standard output; "" /dev/null
    std::string err_path;    // standard error; "" /dev/null; the same path as out_path: one file
    int out_fd = -1;         // or this descriptor as standard output
    int fd3 = -1;            // when >= 0, passed on as descriptor 3
    bool own_group = false;  // a process group of its own, ended as a whole
};

// Starts the process; -1, with the reason in `why`, when it cannot.
pid_t StartProcess(const ProcessSpec &launch, std::string &why);

// Waits up to `seconds` for the process to end and returns its exit status
// (a signal counts as 128 + its number). When it is still running then, it
// is killed (with its group, when it has one) and the result is -1. `pid`
// is -1 afterwards. When `signal` is given it gets the number of the
// signal that ended the process, or 0.
int WaitProcess(pid_t &pid, double seconds, int *signal = nullptr);

// Whether the process has ended; reaps it, setting `pid` to -1.
bool ProcessEnded(pid_t &pid);

// Ends a process the test started: SIGTERM, up to 5 s, then SIGKILL, to its
// group when it has one of its own.
void StopProcess(pid_t &pid);

// Runs a tool to its end (at most `seconds`) with standard output in `out`
// when given; its exit status, or -1 when it could not start or was killed
// for taking too long.
int RunTool(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            std::string *out = nullptr, double seconds = 20);
