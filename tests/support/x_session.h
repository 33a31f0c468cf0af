// Test support: an X server of the test's own (Xvfb) and, when a test needs
// one, a window manager (openbox), for every test that shows a window: the
// desktop program's and DOSBox's.
//
// What the X server does that this relies on:
//   - Xvfb resets when its last client disconnects unless started with
//     -noreset. Every short-lived tool (wmctrl, xdotool, xwd) is such a
//     client, and a program that connects during a reset fails ("Failed to
//     open the display"), so the server always runs with -noreset.
//   - With -displayfd, Xvfb picks a free display number itself and writes
//     it to the descriptor once it accepts clients: no guessing, no race
//     with another test's server.
//   - openbox names itself (`wmctrl -m`) a little before it manages new
//     windows: a window mapped in between was seen never to show. It is
//     ready once a probe window (xmessage) is among its clients
//     (`wmctrl -l`).
// Every wait is bounded and every failure says why; the session ends only
// the processes it started, its window manager before its server.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class XSession {
public:
    XSession() = default;
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;
    ~XSession() { Stop(); }

    // Starts the server with one screen of `screen` ("1280x1024x24") and,
    // when asked, the window manager; their logs go into `log_dir`. False,
    // with the reason (and the logs) in `why`, when either does not come up.
    bool Start(const std::string &log_dir, const std::string &screen, bool window_manager, std::string &why);
    void Stop();
    // Ends the server alone, under the programs that use it (the display
    // stays named), as when an X session ends mid-run.
    void EndServer();
    // Sends the server a signal (SIGSTOP: a server that stops answering,
    // SIGCONT: it answers again).
    void SignalServer(int signal_number) const;

    // ":N", or "" before Start.
    const std::string &Display() const { return display_; }

    // Environment changes (process.h) for a client of this server: DISPLAY
    // set, Wayland and every SDL setting of the test's environment removed,
    // then `more`.
    std::vector<std::string> Env(const std::vector<std::string> &more = {}) const;

    // Runs an X tool on this display to its end (at most `seconds`); its
    // status, with its standard output in `out` when given.
    int Tool(const std::vector<std::string> &argv, std::string *out = nullptr, double seconds = 20) const;

private:
    bool StartServer(const std::string &screen, std::string &why);
    bool StartWindowManager(std::string &why);
    bool ProbeWindowManaged();

    std::string log_dir_;
    std::string display_;
    pid_t server_ = -1;
    pid_t window_manager_ = -1;
};

// The X tools a session and its tests use that are missing from the PATH,
// separated by spaces; "" when all are there.
std::string MissingTools(const std::vector<std::string> &tools);
