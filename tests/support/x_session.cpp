// Test support: an X server of the test's own (x_session.h).
#include "support/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "support/files.h"
#include "support/process.h"

namespace {

// How long Xvfb and openbox may take to come up on a loaded machine.
const int kServerStartMs = 30000;
const int kWindowManagerStartMs = 30000;
// Up to three probe windows, each given 10 s to be listed, before openbox is reported as managing
// nothing.
const int kWindowManagerProbes = 3;
const int kProbeMs = 10000;
const int kPollMs = 50;

}  // namespace

std::string MissingTools(const std::vector<std::string> &tools) {
    std::string missing;
    for (const std::string &tool : tools) {
        // Space-separated: missing openbox and wmctrl give "openbox wmctrl".
        if (!ToolOnPath(tool)) missing += (missing.empty() ? "" : " ") + tool;
    }
    return missing;
}

bool XSession::Start(const std::string &log_dir, const std::string &screen, bool window_manager,
                     std::string &why) {
    // Stored first because both start steps write their logs into this folder.
    log_dir_ = log_dir;
    const std::string missing =
        MissingTools(window_manager ? std::vector<std::string>{"Xvfb", "openbox", "wmctrl"}
                                    : std::vector<std::string>{"Xvfb"});
    if (!missing.empty()) {
        why = "not installed: " + missing + " (tools/setup-debian.sh installs them)";
        return false;
    }
    if (!StartServer(screen, why)) return false;
    // The server comes first, since openbox is one of its clients; without a window manager, the
    // server alone is success.
    return !window_manager || StartWindowManager(why);
}

bool XSession::StartServer(const std::string &screen, std::string &why) {
    int fds[2];
    // -displayfd 3 below makes Xvfb write its display number to descriptor 3, which fd3 ties to
    // this pipe's write end.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        why = "no pipe for Xvfb's display number";
        return false;
    }
    ProcessSpec launch;
    launch.argv = {"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", screen};
    launch.out_path = launch.err_path = log_dir_ + "/xvfb.log";
    launch.fd3 = fds[1];
    launch.own_group = true;
    server_ = StartProcess(launch, why);
    // The parent's copy of the write end is closed so that, once Xvfb ends, read returns end of
    // file instead of waiting.
    close(fds[1]);
    std::string number;
    // Reads one byte at a time until a newline: "12\n" gives ":12". The loop also stops when the
    // process did not start, or after 30 s of polls.
    for (int waited_ms = 0;
         server_ > 0 && waited_ms < kServerStartMs && number.find('\n') == std::string::npos;
         waited_ms += kPollMs) {
        pollfd p = {fds[0], POLLIN, 0};
        if (poll(&p, 1, kPollMs) <= 0) continue;
        char c;
        if (read(fds[0], &c, 1) != 1) break;  // Xvfb ended
        number += c;
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        // A reason that StartProcess already gave is kept rather than replaced.
        if (why.empty())
            why = "Xvfb did not start within 30 s; its log:\n" + ReadWholeFile(log_dir_ + "/xvfb.log");
        Stop();
        return false;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    return true;
}

bool XSession::StartWindowManager(std::string &why) {
    ProcessSpec launch;
    launch.argv = {"openbox", "--sm-disable"};
    launch.env = Env();
    launch.out_path = launch.err_path = log_dir_ + "/openbox.log";
    window_manager_ = StartProcess(launch, why);
    std::string out;
    bool named = false;
    for (int waited_ms = 0; window_manager_ > 0 && waited_ms < kWindowManagerStartMs; waited_ms += kPollMs) {
        // wmctrl -m prints the window manager's name, and each call is bounded at 5 s.
        // ProcessEnded tells a crash apart from a slow start.
        named = Tool({"wmctrl", "-m"}, &out, 5) == 0 && out.find("Openbox") != std::string::npos;
        if (named) break;
        if (ProcessEnded(window_manager_)) {
            why = "openbox ended at start";
            break;
        }
        usleep(kPollMs * 1000);
    }
    // Named is not yet ready: a window mapped just after openbox names
    // itself was now and then never managed (never shown), and the program
    // waited for it for good. A probe window that openbox lists as a
    // client it manages shows that it is; a probe that is not listed in
    // time is replaced by a fresh one.
    for (int probe = 0; named && probe < kWindowManagerProbes; ++probe) {
        if (ProbeWindowManaged()) return true;
    }
    if (named)
        why = "openbox named itself but managed none of " + std::to_string(kWindowManagerProbes) +
              " probe windows";
    // Reached only when nothing else set the reason: the 30 s ran out.
    if (why.empty()) why = "openbox did not take the screen within 30 s (wmctrl -m said: " + out + ")";
    // The log is appended on every failure.
    why += "; its log:\n" + ReadWholeFile(log_dir_ + "/openbox.log");
    Stop();
    return false;
}

bool XSession::ProbeWindowManaged() {
    ProcessSpec launch;
    launch.argv = {"xmessage", "-name", "gkmenu-probe", "-title", "gkmenu-probe", "probe"};
    launch.env = Env();
    std::string why;
    pid_t probe = StartProcess(launch, why);
    bool managed = false;
    std::string out;
    for (int waited_ms = 0; probe > 0 && !managed && waited_ms < kProbeMs; waited_ms += kPollMs) {
        managed = Tool({"wmctrl", "-l"}, &out, 5) == 0 && out.find("gkmenu-probe") != std::string::npos;
        if (!managed) usleep(kPollMs * 1000);
    }
    // The probe is ended in either case, so that it does not stay behind as a client of the
    // server.
    StopProcess(probe);
    return managed;
}

void XSession::Stop() {
    // The window manager first, because it is a client of the server.
    StopProcess(window_manager_);
    StopProcess(server_);
    display_.clear();
}

void XSession::EndServer() { StopProcess(server_); }

void XSession::SignalServer(int signal_number) const {
    // The guard keeps kill away from pid -1, which would signal every process the user may signal.
    if (server_ > 0) kill(server_, signal_number);
}

std::vector<std::string> XSession::Env(const std::vector<std::string> &more) const {
    // Bare names and SDL_* remove variables, while DISPLAY= sets one; `more` comes after, so it
    // can override them.
    std::vector<std::string> env = {"WAYLAND_DISPLAY", "SDL_*", "DISPLAY=" + display_};
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

int XSession::Tool(const std::vector<std::string> &argv, std::string *out, double seconds) const {
    return RunTool(argv, Env(), out, seconds);
}
