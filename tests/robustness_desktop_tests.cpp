// The faults that concern the desktop program, gkmenu, as rows of the fault
// table (support/fault_table.h): it writes the step script through the same
// emulated DOS files as the simulated PC, and its window can be closed.
// Runs that show no window (keyword refused, no marker) need no display;
// the others get an Xvfb of their own, with openbox so that the window can
// be closed as a player closes it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "support/fault_table.h"
#include "support/process.h"
#include "support/window_picture.h"
#include "support/x_session.h"

namespace {

class DesktopFaultsTest : public FullDiskTest {
protected:
    void SetUp() override {
        FullDiskTest::SetUp();
#ifndef GKMENU_DESKTOP_EXE
        FAIL() << "the desktop program gkmenu was not built: SDL2 is missing (tools/setup-debian.sh installs "
                  "it)";
#else
        desktop_ = Path("bin/gkmenu");
        std::string why;
        ASSERT_TRUE(CopyWholeFile(GKMENU_DESKTOP_EXE, desktop_, 0755, why)) << why;
#endif
        WriteFile("gk-menu.dat", pictures_["gk-menu.dat"]);
        menu_ = Decoded("gk-menu.dat");
    }
    void TearDown() override {
        x_.Stop();
        FullDiskTest::TearDown();
    }

    // An X server and a window manager, so that the window can be closed
    // as a player closes it.
    void StartX() {
        const std::string missing = MissingTools({"xdotool", "xwd"});
        ASSERT_EQ(missing, "") << "not installed (tools/setup-debian.sh installs them)";
        std::string why;
        ASSERT_TRUE(x_.Start(dir_, "1024x768x24", true, why)) << why;
    }

    // Runs an X tool on our display; its status.
    int X(const std::vector<std::string> &argv) const { return x_.Tool(argv, nullptr, 60); }
    // Waits for the program's window and gives it the keyboard. The window
    // manager takes a new window into a frame of its own by unmapping and
    // mapping it again, and a focus asked for in between can fail:
    // a loaded host widens that gap, so the focus is asked for again.
    void FocusWindow() const {
        int status = -1;
        for (int attempt = 0; attempt < 20 && status != 0; ++attempt) {
            if (attempt > 0) usleep(250000);
            status = X({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^GRAVLOK$", "windowfocus",
                        "--sync"});
        }
        ASSERT_EQ(status, 0) << "the window did not show, or never took the focus";
    }
    // Gives the window the keyboard and waits until it shows the menu,
    // whose frame loop waits for a key: what a row does "in the menu" then
    // lands there however long the start-up took. It can take long: under
    // ThreadSanitizer, SDL's probe of the sound devices alone takes some
    // ten seconds on a busy host. The glowing item's colour is not looked
    // at.
    void WaitForMenu() {
        FocusWindow();
        const int whole_window[4] = {0, 0, 960, 720};
        for (int attempt = 0; attempt < 600; ++attempt) {
            if (attempt > 0) usleep(200000);
            std::string window, dump;
            x_.Tool({"xdotool", "search", "--onlyvisible", "--name", "^GRAVLOK$"}, &window, 20);
            window = window.substr(0, window.find('\n'));
            Image shown;
            if (!window.empty() && x_.Tool({"xwd", "-silent", "-id", window}, &dump, 20) == 0 &&
                ParseXwd(dump, shown) && PixelsAmiss(shown, menu_, whole_window, {2}) == 0)
                return;
        }
        ADD_FAILURE() << "the window did not show the menu within two minutes";
    }
    void Press(const std::string &keys) const {
        std::vector<std::string> argv = {"xdotool", "key", "--delay", "150"};
        std::stringstream words(keys);
        std::string key;
        while (words >> key) argv.push_back(key);
        EXPECT_EQ(X(argv), 0) << keys;
    }

    Outcome RunDesktop(const RowFolder &f, const Row &row,
                       const std::function<void(pid_t)> &drive = nullptr) {
        std::vector<std::string> env = {"SDL_AUDIODRIVER", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY",
                                        SanitizerLeaks(), SanitizerExit()};
        env.push_back(x_.Display().empty() ? "DISPLAY" : "DISPLAY=" + x_.Display());
        std::vector<std::string> options = row.options;
        options.push_back("--mute");
        return RunProgramIn(f, desktop_, options, row.args, env, row.as_nobody, drive);
    }

    // The same with sound, through the driver that `audio_env` names (or
    // SDL's own choice), and the row's options.
    Outcome RunDesktopSounding(const RowFolder &f, const Row &row, const std::vector<std::string> &audio_env,
                               const std::function<void(pid_t)> &drive) {
        std::vector<std::string> env = {"SDL_VIDEODRIVER",   "WAYLAND_DISPLAY", "SDL_AUDIODRIVER",
                                        "SDL_DISKAUDIOFILE", SanitizerLeaks(),  SanitizerExit()};
        env.insert(env.end(), audio_env.begin(), audio_env.end());
        env.push_back(x_.Display().empty() ? "DISPLAY" : "DISPLAY=" + x_.Display());
        return RunProgramIn(f, desktop_, row.options, row.args, env, row.as_nobody, drive);
    }

    // LeakSanitizer's list of the libraries' own leaks.
    static std::string SanitizerLeaks() {
        return "LSAN_OPTIONS=suppressions=" + SourcePath("tools/lsan-suppressions.txt") +
               ":print_suppressions=0";
    }
    // ThreadSanitizer's settings with its pause in exit() taken out: a
    // second by default, longer than the stop guard's deadline, so every
    // break would end by the guard instead of the program's own way out.
    static std::string SanitizerExit() {
        const char *tsan = getenv("TSAN_OPTIONS");
        return std::string("TSAN_OPTIONS=") + (tsan != nullptr ? std::string(tsan) + ":" : "") +
               "atexit_sleep_ms=0";
    }

    std::string desktop_;
    XSession x_;
    Picture menu_;
};

// No window opens on these paths: the step script is all there is to it.
TEST_F(DesktopFaultsTest, StepScriptFaultsWithoutAWindow) {
    const auto no_marker = [](const RowFolder &f) { f.Remove("config.dta"); };
    const std::vector<Row> rows = {
        Case("no marker, gkfile02.bat a folder", kSetupMessage + kCannotWrite, nullptr, 1)
            .Setup([](const RowFolder &f) {
                f.Remove("config.dta");
                f.Folder("gkfile02.bat");
            }),
        Case("no marker, in a read-only folder", kSetupMessage + kCannotWrite, kPreviousScript, 1)
            .AsNobody()
            .Setup([](const RowFolder &f) {
                f.Remove("config.dta");
                f.Mode(".", 0555);
            }),
        Case("no marker, gkfile02.bat read-only", kSetupMessage, kNothingScript, 0)
            .AsNobody()
            .Setup([](const RowFolder &f) {
                f.Remove("config.dta");
                f.Mode("gkfile02.bat", 0444);
            }),
        Case("keyword refused, gkfile02.bat a folder", kKeywordMessage, nullptr, 0)
            .Args({"zarn2"})
            .Setup([](const RowFolder &f) { f.Folder("gkfile02.bat"); }),
        Case("keyword refused, --timing-log a link to another file", kKeywordMessage, kPreviousScript, 5)
            .Args({"zarn2"})
            .Options({"--timing-log", "log.txt"})
            .Errors(
                "gkmenu: cannot write log.txt: a symbolic link to a file, not written through; the output "
                "is lost\n")
            .Setup([](const RowFolder &f) {
                f.Write("notes.txt", "someone else's file\n");
                f.Link("notes.txt", "log.txt");
            })
            .Check([](const RowFolder &f, const Outcome &) {
                EXPECT_EQ(ReadWholeFile(f.Path("notes.txt")), "someone else's file\n");
            }),
        // Refused before any window: the options parser is the simulated
        // PC's, so these few rows stand for its table.
        Refused("--timing-log GKFILE02.BAT", {"--timing-log", "GKFILE02.BAT"},
                "is one of the program's own files"),
        Refused("--trace a link to gk-menu.dat", {"--trace", "menu.lnk"}, "is one of the program's own files")
            .Setup([](const RowFolder &f) { f.Link("gk-menu.dat", "menu.lnk"); }),
        Refused("--trace and --timing-log one file", {"--trace", "log", "--timing-log", "./log"},
                "--timing-log: './log' is the file --trace writes"),
        Refused("--sound-buffer past 32 bits", {"--sound-buffer", "4294967808"},
                "--sound-buffer: '4294967808' is not a whole number from 64 to 8192"),
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        RowFolder f = NewRowFolder();
        if (row.setup) row.setup(f);
        ExpectRow(row, f, RunDesktop(f, row));
    }
    // Standard output a pipe whose reader has gone: the message is lost,
    // the run and its script are not.
    stdout_closed_pipe_ = true;
    const Row closed_pipe = Case("no marker, standard output a closed pipe", "", kNothingScript, 0);
    RowFolder p = NewRowFolder();
    no_marker(p);
    ExpectRow(closed_pipe, p, RunDesktop(p, closed_pipe));
    stdout_closed_pipe_ = false;
    const Row full = Case("no marker, full disk", kSetupMessage + kCannotWrite, nullptr, 1);
    RowFolder f;
    if (!NewFullFolder(f)) GKMENU_SKIP_WITHOUT_MOUNT;
    no_marker(f);
    ExpectRow(full, f, RunDesktop(f, full));
    RecordProperty("rows", static_cast<int>(rows.size() + 2));
}

TEST_F(DesktopFaultsTest, FaultsInTheWindow) {
    StartX();
    if (HasFatalFailure()) return;
    const auto press = [this](const std::string &keys) {
        return [this, keys](pid_t) {
            FocusWindow();
            Press(keys);
        };
    };
    const auto close_in_menu = [this](pid_t) {
        WaitForMenu();
        EXPECT_EQ(X({"wmctrl", "-c", "GRAVLOK"}), 0);
    };
    const auto signal_in_menu = [this](int signal_number) {
        return [this, signal_number](pid_t pid) {
            WaitForMenu();
            kill(pid, signal_number);
        };
    };
    // Another client destroys the window (XDestroyWindow), as a session's
    // clean-up may: every later request about it fails with BadWindow.
    const auto destroy_in = [this](bool menu) {
        return [this, menu](pid_t) {
            if (menu) {
                WaitForMenu();
            } else {
                FocusWindow();
            }
            EXPECT_EQ(X({"xdotool", "search", "--name", "^GRAVLOK$", "windowclose"}), 0);
        };
    };
    // F12 in the menu, then Enter: the screenshot takes the first name
    // nothing lies at, whatever is planted at the ones before.
    const auto screenshot_in_menu = [this](pid_t) {
        WaitForMenu();
        EXPECT_EQ(X({"xdotool", "key", "F12"}), 0);
        sleep(1);
        EXPECT_EQ(X({"xdotool", "key", "Return"}), 0);
    };
    const auto plant_at_screenshot_names = [](const RowFolder &f) {
        std::string why;
        ASSERT_TRUE(WriteWholeFile(f.dir + ".victim", "someone else's file\n", why)) << why;
        f.Link(f.dir + ".victim", "gkmenu-0001.png");
        f.Link(f.dir + ".made-by-link", "gkmenu-0002.png");
        f.Link("gkmenu-0003.png", "gkmenu-0003.png");
    };
    const auto screenshot_beside_planted = [](const RowFolder &f, const Outcome &) {
        EXPECT_EQ(ReadWholeFile(f.dir + ".victim"), "someone else's file\n")
            << "the link was written through";
        struct stat st;
        EXPECT_NE(lstat((f.dir + ".made-by-link").c_str(), &st), 0) << "a file was made through the link";
        ASSERT_EQ(lstat(f.Path("gkmenu-0004.png").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(ReadWholeFile(f.Path("gkmenu-0004.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
    };
    const struct {
        Row row;
        std::function<void(pid_t)> drive;
    } rows[] = {
        {Case("Enter, gkfile02.bat a folder", kCannotWrite, nullptr, 1).Setup([](const RowFolder &f) {
             f.Folder("gkfile02.bat");
         }),
         press("Return")},
        {Case("Down Enter, gk-menu.dat missing", "", kOrderScript, 0).Setup([](const RowFolder &f) {
             f.Remove("gk-menu.dat");
         }),
         press("Down Return")},
        {Case("Enter, zarn.dat all 0xC0 bytes", "", kPlayScript, 0).Setup([](const RowFolder &f) {
             f.Write("zarn.dat", std::string(100000, '\xc0'));
         }),
         press("Return")},
        {Case("the window closed in the menu", kBreakEcho, kPreviousScript, 255), close_in_menu},
        {Case("SIGTERM in the menu", kBreakEcho, kPreviousScript, 255), signal_in_menu(SIGTERM)},
        {Case("SIGHUP in the menu (the terminal closed)", kBreakEcho, kPreviousScript, 255),
         signal_in_menu(SIGHUP)},
        {Case("the window destroyed by another client in the logo", kBreakEcho, kPreviousScript, 255),
         destroy_in(false)},
        {Case("the window destroyed by another client in the menu", kBreakEcho, kPreviousScript, 255),
         destroy_in(true)},
        {Case("F12 with links planted at the screenshot names", "", kPlayScript, 0)
             .Errors("gkmenu: saved gkmenu-0004.png\n")
             .Setup(plant_at_screenshot_names)
             .Check(screenshot_beside_planted),
         screenshot_in_menu},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.row.what);
        RowFolder f = NewRowFolder();
        if (r.row.setup) r.row.setup(f);
        ExpectRow(r.row, f, RunDesktop(f, r.row, r.drive));
    }

    // Closed right after the last key: the close is acted on at once, so
    // the run ends either before the script is written (status 255, the
    // earlier script untouched) or, when the close comes too late, after
    // it (status 0, the new script whole). Never anything in between.
    SCOPED_TRACE("the window closed right after the last key");
    RowFolder f = NewRowFolder();
    const Row play = Case("", "", kPlayScript, 0);
    const Outcome o = RunDesktop(f, play, [this](pid_t) {
        FocusWindow();
        Press("Return");
        EXPECT_EQ(X({"wmctrl", "-c", "GRAVLOK"}), 0);
    });
    if (o.status == 255) {
        ExpectRow(Case("", kBreakEcho, kPreviousScript, 255), f, o);
    } else {
        ExpectRow(play, f, o);
    }
    RecordProperty("rows", static_cast<int>(sizeof(rows) / sizeof(rows[0]) + 1));
}

// The X server goes away in the menu (killed, or its session ended): Xlib
// would end the process with status 1, which says the step script could not
// be written. It is a break: status 255, the earlier script untouched.
TEST_F(DesktopFaultsTest, XServerGoneMidRun) {
    StartX();
    if (HasFatalFailure()) return;
    const Row row = Case("the X server killed in the menu", kBreakEcho, kPreviousScript, 255);
    RowFolder f = NewRowFolder();
    ExpectRow(row, f, RunDesktop(f, row, [this](pid_t) {
                  WaitForMenu();
                  x_.EndServer();
              }));
    RecordProperty("rows", 1);
}

// On a Dvorak layout the key labelled C is where QWERTY has I: Ctrl+C is
// the break a player means, not Ctrl+I (Tab). Arrows and Enter keep their
// places.
TEST_F(DesktopFaultsTest, CtrlLettersFollowTheLayout) {
    StartX();
    if (HasFatalFailure()) return;
    ASSERT_EQ(X({"setxkbmap", "-layout", "us", "-variant", "dvorak"}), 0);
    const struct {
        Row row;
        std::string keys;
    } rows[] = {
        {Case("Dvorak, Ctrl+C in the menu", kBreakEcho, kPreviousScript, 255), "ctrl+c"},
        {Case("Dvorak, Down Enter in the menu", "", kOrderScript, 0), "Down Return"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.row.what);
        RowFolder f = NewRowFolder();
        ExpectRow(r.row, f, RunDesktop(f, r.row, [this, &r](pid_t) {
                      WaitForMenu();
                      Press(r.keys);
                  }));
    }
    RecordProperty("rows", static_cast<int>(sizeof(rows) / sizeof(rows[0])));
}

// ---- Break requests whatever the X server does ---------------------------------------

// Sends a break signal and expects the process to end within a second; it
// is left to be reaped by the row (or killed, when it did not end, so that
// the row fails at once).
void ExpectEndsWithinASecond(pid_t pid, int signal_number) {
    kill(pid, signal_number);
    // Looked at once more after the deadline: this process, too, may have
    // been off the CPU for the whole second.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        const bool late = std::chrono::steady_clock::now() >= until;
        siginfo_t info;
        memset(&info, 0, sizeof(info));
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            return;
        if (late) break;
        usleep(5000);
    }
    ADD_FAILURE() << "still running a second after " << strsignal(signal_number);
    kill(pid, SIGKILL);
}

// An X server that accepts connections and never answers: a listening
// socket where a display's socket goes, with the lock file an X server
// keeps beside it, so that no other server takes the number meanwhile.
class SilentXServer {
public:
    SilentXServer() {
        mkdir("/tmp/.X11-unix", 01777);
        for (int n = 500; n < 1000 && fd_ < 0; ++n) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const int lock_fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
            if (lock_fd < 0) continue;
            char pid[16];
            snprintf(pid, sizeof(pid), "%10d\n", getpid());
            EXPECT_EQ(write(lock_fd, pid, 11), 11);
            close(lock_fd);
            sockaddr_un address;
            memset(&address, 0, sizeof(address));
            address.sun_family = AF_UNIX;
            snprintf(address.sun_path, sizeof(address.sun_path), "/tmp/.X11-unix/X%d", n);
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
                listen(fd, 8) == 0) {
                fd_ = fd;
                lock_ = lock;
                socket_ = address.sun_path;
                display_ = ":" + std::to_string(n);
                break;
            }
            if (fd >= 0) close(fd);
            unlink(lock.c_str());
        }
    }
    ~SilentXServer() {
        for (const int fd : clients_) close(fd);
        if (fd_ >= 0) close(fd_);
        if (!socket_.empty()) unlink(socket_.c_str());
        if (!lock_.empty()) unlink(lock_.c_str());
    }
    const std::string &Display() const { return display_; }
    // Waits up to `seconds` for a client to connect; it gets no answer.
    bool AcceptClient(int seconds) {
        pollfd wait = {fd_, POLLIN, 0};
        if (fd_ < 0 || poll(&wait, 1, seconds * 1000) != 1) return false;
        const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) clients_.push_back(client);
        return client >= 0;
    }

private:
    int fd_ = -1;
    std::string lock_, socket_, display_;
    std::vector<int> clients_;
};

// A break request (SIGTERM, SIGINT, SIGHUP) ends the run with status 255
// within one second of the signal, the earlier script untouched, whether
// the X server never answered the connection, stopped answering in the
// menu, or standard error was closed (where the X connection once took
// descriptor 2 and a message garbled it).
TEST_F(DesktopFaultsTest, BreakEndsTheRunWhateverTheXServerDoes) {
    const Row broken = Case("", kBreakEcho, kPreviousScript, 255);
    const std::vector<std::string> lsan = {
        "SDL_AUDIODRIVER", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY",
        "LSAN_OPTIONS=suppressions=" + SourcePath("tools/lsan-suppressions.txt") + ":print_suppressions=0"};
    int rows = 0;
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(std::string("an X server that never answers, then ") + strsignal(signal_number));
        SilentXServer silent;
        ASSERT_FALSE(silent.Display().empty()) << "no display number free for the silent server";
        std::vector<std::string> env = lsan;
        env.push_back("DISPLAY=" + silent.Display());
        RowFolder f = NewRowFolder();
        const Outcome o = RunProgramIn(f, desktop_, {"--mute"}, {"zarn"}, env, false, [&](pid_t pid) {
            ASSERT_TRUE(silent.AcceptClient(60)) << "the program never connected";
            usleep(300000);  // well inside the connection's set-up
            ExpectEndsWithinASecond(pid, signal_number);
        });
        ExpectRow(broken, f, o);
        ++rows;
    }
    {
        // Without a signal, the window is given up after a while: status 4.
        SCOPED_TRACE("an X server that never answers");
        SilentXServer silent;
        ASSERT_FALSE(silent.Display().empty());
        std::vector<std::string> env = lsan;
        env.push_back("DISPLAY=" + silent.Display());
        RowFolder f = NewRowFolder();
        const Row row =
            Case("", "", kPreviousScript, 4)
                .Errors("gkmenu: cannot open the window: display " + silent.Display() + " does not answer\n")
                .TraceLost();
        ExpectRow(row, f, RunProgramIn(f, desktop_, {"--mute"}, {"zarn"}, env, false, [&](pid_t) {
                      EXPECT_TRUE(silent.AcceptClient(60)) << "the program never connected";
                  }));
        ++rows;
    }

    StartX();
    if (HasFatalFailure()) return;
    // Stopped in the menu, where the display thread draws the glow each
    // frame and so soon waits on the server.
    {
        SCOPED_TRACE("the X server stopped (SIGSTOP) in the menu, then SIGTERM");
        RowFolder f = NewRowFolder();
        ExpectRow(broken, f, RunDesktop(f, broken, [this](pid_t pid) {
                      WaitForMenu();
                      x_.SignalServer(SIGSTOP);
                      usleep(500000);
                      ExpectEndsWithinASecond(pid, SIGTERM);
                      x_.SignalServer(SIGCONT);
                  }));
        ++rows;
    }
    // Standard error closed: the sound's "no sound device" line (SDL finds
    // no card here) and the screenshot's "saved" line go nowhere.
    const struct {
        const char *what;
        bool mute;
        bool screenshot;
    } closed[] = {
        {"standard error closed, with sound, SIGTERM in the menu", false, false},
        {"standard error closed, muted, F12 then SIGTERM in the menu", true, true},
    };
    for (const auto &c : closed) {
        SCOPED_TRACE(c.what);
        RowFolder f = NewRowFolder();
        Row row = broken;
        if (c.screenshot) {
            row.Check([](const RowFolder &folder, const Outcome &) {
                EXPECT_EQ(ReadWholeFile(folder.Path("gkmenu-0001.png")).substr(0, 8), "\x89PNG\r\n\x1a\n");
            });
        }
        closed_descriptors_ = {2};
        const auto drive = [this, &c](pid_t pid) {
            WaitForMenu();
            if (c.screenshot) {
                EXPECT_EQ(X({"xdotool", "key", "F12"}), 0);
                sleep(1);
            }
            ExpectEndsWithinASecond(pid, SIGTERM);
        };
        const Outcome o = c.mute ? RunDesktop(f, row, drive) : RunDesktopSounding(f, row, {}, drive);
        closed_descriptors_.clear();
        ExpectRow(row, f, o);
        ++rows;
    }
    RecordProperty("rows", rows);
}

// What the program says on odd hosts: one line each, naming what failed.
TEST_F(DesktopFaultsTest, MessagesOnOddHosts) {
    StartX();
    if (HasFatalFailure()) return;
    const auto one_line_starting = [](const std::string &start) {
        return [start](const RowFolder &, const Outcome &o) {
            EXPECT_EQ(o.errors.rfind(start, 0), 0u) << o.errors;
            EXPECT_EQ(std::count(o.errors.begin(), o.errors.end(), '\n'), 1) << o.errors;
        };
    };
    const auto press_enter = [this](pid_t) {
        FocusWindow();
        EXPECT_EQ(X({"xdotool", "key", "Return"}), 0);
    };
    const auto term_after_3s = [](pid_t pid) {
        sleep(3);
        kill(pid, SIGTERM);
    };
    const struct {
        Row row;
        std::vector<std::string> env;
        std::function<void(pid_t)> drive;
    } rows[] = {
        // The driver asked for failed, not the display, which works.
        {Case("SDL_VIDEODRIVER=wayland beside a working DISPLAY", "", kPreviousScript, 4)
             .Options({"--mute"})
             .TraceLost()
             .ErrorsByCheck()
             .Check(one_line_starting(
                 "gkmenu: cannot open the window: the video driver wayland cannot be used (")),
         {"SDL_VIDEODRIVER=wayland"},
         nullptr},
        // libpulse's own complaint about HOME stays off the terminal.
        {Case("HOME=/dev/null, no sound card", "", kPlayScript, 0)
             .ErrorsByCheck()
             .Check(one_line_starting("gkmenu: no sound device (")),
         {"HOME=/dev/null"},
         press_enter},
        {Case("SDL_VIDEODRIVER=dummy: no window, no keys", kBreakEcho, kPreviousScript, 255)
             .Options({"--mute"})
             .Errors(
                 "gkmenu: the dummy video driver shows no window and takes no keys; only a signal ends the "
                 "run\n"),
         {"SDL_VIDEODRIVER=dummy"},
         term_after_3s},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.row.what);
        RowFolder f = NewRowFolder();
        ExpectRow(r.row, f, RunDesktopSounding(f, r.row, r.env, r.drive));
    }
    RecordProperty("rows", static_cast<int>(sizeof(rows) / sizeof(rows[0])));
}

// ---- Sound drivers, buffer sizes and lost outputs --------------------------------------

// SDL 2 rounds a buffer size that is not a power of two up for some drivers
// (the dummy one) without resizing its own scratch buffer: 480 samples
// overran it by 64 bytes on every buffer. Each driver this machine has, at
// sizes odd and even, plays a whole run with nothing amiss (run this under
// the sanitize preset, where a heap overrun ends the run with a report).
TEST_F(DesktopFaultsTest, EverySoundDriverAndBufferSizePlaysCleanly) {
    StartX();
    if (HasFatalFailure()) return;
    const auto press_enter = [this](pid_t) {
        FocusWindow();
        EXPECT_EQ(X({"xdotool", "key", "Return"}), 0);  // waits in the BIOS queue for the menu
    };
    const auto clean = [](const RowFolder &, const Outcome &o) {
        EXPECT_EQ(o.errors.find("Sanitizer"), std::string::npos) << o.errors;
        EXPECT_EQ(o.errors.find("runtime error"), std::string::npos) << o.errors;
    };
    const struct {
        const char *driver;
        std::vector<const char *> sizes;
        bool sounds;  // false: the program says it runs silently
    } drivers[] = {
        {"dummy", {"64", "480", "512", "1000", "1024", "2048"}, true},
        {"disk", {"64", "480", "1000", "4096"}, true},
        {"no-such-device", {"480"}, false},
        {nullptr, {"480", "1000"}, false},  // SDL's own choice: no sound card here, so ALSA fails
    };
    int rows = 0;
    for (const auto &d : drivers) {
        for (const char *size : d.sizes) {
            const Row row = Case(std::string(d.driver != nullptr ? d.driver : "default") + " driver, " +
                                     size + " samples",
                                 "", kPlayScript, 0)
                                .Options({"--sound-buffer", size})
                                .ErrorsByCheck()
                                .Check(clean);
            SCOPED_TRACE(row.what);
            RowFolder f = NewRowFolder();
            std::vector<std::string> env;
            if (d.driver != nullptr) env.push_back(std::string("SDL_AUDIODRIVER=") + d.driver);
            if (d.driver != nullptr && strcmp(d.driver, "disk") == 0)
                env.push_back("SDL_DISKAUDIOFILE=" + f.Path("audio.raw"));
            const Outcome o = RunDesktopSounding(f, row, env, press_enter);
            ExpectRow(row, f, o);
            EXPECT_EQ(o.errors.find("no sound device") == std::string::npos, d.sounds) << o.errors;
            ++rows;
        }
    }
    RecordProperty("rows", rows);
}

// The trace and the timing log are checked to the last byte: a lost one is
// said, naming it, and status 0 becomes 5; the step script is written as
// in any other run.
TEST_F(DesktopFaultsTest, LostOutputsEndWithStatus5) {
    StartX();
    if (HasFatalFailure()) return;
    const auto press_enter = [this](pid_t) {
        FocusWindow();
        EXPECT_EQ(X({"xdotool", "key", "Return"}), 0);
    };
    const std::string lost = "gkmenu: cannot write /dev/full: No space left on device; the output is lost\n";
    const struct {
        Row row;
        std::function<void(pid_t)> drive;
    } rows[] = {
        {Case("--trace /dev/full", "", kPlayScript, 5)
             .Options({"--mute", "--trace", "/dev/full"})
             .Errors(lost)
             .TraceLost(),
         press_enter},
        {Case("--timing-log /dev/full", "", kPlayScript, 5)
             .Options({"--mute", "--timing-log", "/dev/full"})
             .Errors(lost),
         press_enter},
        {Case("--timing-log /dev/full, keyword refused", kKeywordMessage, kPreviousScript, 5)
             .Args({"zarn2"})
             .Options({"--mute", "--timing-log", "/dev/full"})
             .Errors(lost),
         nullptr},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.row.what);
        RowFolder f = NewRowFolder();
        ExpectRow(r.row, f, RunDesktopSounding(f, r.row, {}, r.drive));
    }
    RecordProperty("rows", static_cast<int>(sizeof(rows) / sizeof(rows[0])));
}

}  // namespace
