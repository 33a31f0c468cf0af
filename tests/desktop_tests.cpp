// The desktop program gkmenu on a real X server: Xvfb, real key events from
// xdotool, screenshots with xwd, a window manager (openbox, wmctrl) where a
// test needs one, and SDL's disk audio driver for the sound. Each test starts
// its own X server on a display of its own and ends only what it started.
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <errno.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

#include "launcher/gkmenu.h"
#include "support/desktop_sound.h"
#include "support/game_folder.h"
#include "support/process.h"
#include "support/window_picture.h"
#include "support/x_session.h"

namespace {

// ---- Pictures --------------------------------------------------------------------

// Pixels outside `place` that are not black.
int BorderAmiss(const Image &window, const int place[4]) {
    int amiss = 0;
    for (int y = 0; y < window.height; y += 3) {
        for (int x = 0; x < window.width; x += 3) {
            const bool inside =
                x >= place[0] && x < place[0] + place[2] && y >= place[1] && y < place[1] + place[3];
            const uint8_t *p = window.At(x, y);
            if (!inside && (p[0] | p[1] | p[2]) != 0) ++amiss;
        }
    }
    return amiss;
}

// ---- Sound -------------------------------------------------------------------------

// The frequency of the wave in x[begin, end), from its first and last rising
// zero crossings (interpolated) and the whole periods between them.
double MeasuredHz(const std::vector<int16_t> &x, size_t begin, size_t end) {
    double first = -1, last = -1;
    int periods = -1;
    for (size_t n = begin + 1; n < end; ++n) {
        if (x[n - 1] < 0 && x[n] >= 0) {
            const double t = (n - 1) + double(-x[n - 1]) / (x[n] - x[n - 1]);
            if (first < 0) first = t;
            last = t;
            ++periods;
        }
    }
    return periods > 0 ? periods * 48000.0 / (last - first) : 0;
}

int SignChanges(const std::vector<int16_t> &x, size_t begin, size_t end) {
    int changes = 0;
    for (size_t n = begin + 1; n < end; ++n) {
        if ((x[n - 1] < 0) != (x[n] < 0)) ++changes;
    }
    return changes;
}

// ---- Holding the emulation -----------------------------------------------------------

// Stops one thread of a child process while its other threads run on.
// ptrace stops a single thread, where a signal would stop them all.
bool StopThread(pid_t thread) {
    if (ptrace(PTRACE_SEIZE, thread, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "ptrace: " << strerror(errno);
        return false;
    }
    int status = 0;
    if (ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) != 0 ||
        waitpid(thread, &status, __WALL) != thread || !WIFSTOPPED(status)) {
        ADD_FAILURE() << "the thread did not stop: " << strerror(errno);
        ptrace(PTRACE_DETACH, thread, nullptr, nullptr);
        return false;
    }
    return true;
}

bool ResumeThread(pid_t thread) {
    if (ptrace(PTRACE_DETACH, thread, nullptr, nullptr) == 0) return true;
    ADD_FAILURE() << "ptrace: " << strerror(errno);
    return false;
}

// ---- The fixture ------------------------------------------------------------------------

const int kWholeWindow[4] = {0, 0, 960, 720};

class DesktopTest : public GameFolderTest {
protected:
    void SetUp() override {
        GameFolderTest::SetUp();
#ifndef GKMENU_DESKTOP_EXE
        FAIL() << "the desktop program gkmenu was not built: SDL2 is missing (tools/setup-debian.sh installs "
                  "it)";
#endif
        const std::string missing = MissingTools({"Xvfb", "xdotool", "xwd"});
        ASSERT_EQ(missing, "") << "not installed (tools/setup-debian.sh installs them)";
    }

    void TearDown() override {
        if (held_) ReleaseEmulation();
        StopProcess(program_);
        x_.Stop();
        GameFolderTest::TearDown();
    }

    static std::string Program() {
#ifdef GKMENU_DESKTOP_EXE
        return GKMENU_DESKTOP_EXE;
#else
        return "";
#endif
    }

    // A fresh X server on a display of its own, and a window manager when
    // the test needs one.
    void StartX(bool window_manager = false) {
        std::string why;
        ASSERT_TRUE(x_.Start(dir_, "1280x1024x24", window_manager, why)) << why;
    }

    // The environment changes for a client of the test's X server; with no
    // server, one with no display at all (or the one the test names).
    std::vector<std::string> X(const std::vector<std::string> &more = {}) const {
        std::vector<std::string> env = {"WAYLAND_DISPLAY", "SDL_*",
                                        x_.Display().empty() ? no_display_ : "DISPLAY=" + x_.Display()};
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }

    // Starts gkmenu in the game folder with its sound going to audio.raw.
    void StartProgram(const std::vector<std::string> &args, const std::vector<std::string> &env = {}) {
        // The later of two settings of a name counts: the test's own win.
        std::vector<std::string> set = {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + Path("audio.raw")};
        set.insert(set.end(), env.begin(), env.end());
        ProcessSpec launch;
        launch.argv = {Program()};
        launch.argv.insert(launch.argv.end(), args.begin(), args.end());
        launch.env = X(set);
        launch.out_path = Path(".out");
        launch.err_path = Path(".err");
        std::string why;
        program_ = StartProcess(launch, why);
        ASSERT_GT(program_, 0) << why;
    }

    int WaitProgram(double seconds = 60) { return WaitProcess(program_, seconds); }

    // The program's window, once it shows. Looked for once: a window that
    // has not shown within the wait fails the test instead of every later
    // screenshot waiting for it again.
    std::string Window() {
        if (!window_.empty() || window_looked_for_) return window_;
        window_looked_for_ = true;
        std::string out;
        RunTool({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^GRAVLOK$"}, X(), &out, 30);
        window_ = out.substr(0, out.find('\n'));
        EXPECT_FALSE(window_.empty())
            << "no window showed within 30 s; the program said: " << ReadFile(".err");
        if (!window_.empty()) RunTool({"xdotool", "windowfocus", "--sync", window_}, X());
        return window_;
    }

    Image Screenshot() {
        std::string dump;
        Image image;
        if (Window().empty()) return image;
        RunTool({"xwd", "-silent", "-id", Window()}, X(), &dump);
        ParseXwd(dump, image);
        return image;
    }

    // Takes screenshots until `shown` holds for one (true) or the program
    // has long passed the point (false).
    bool WaitForScreen(const std::function<bool(const Image &)> &shown, Image *last = nullptr) {
        for (int i = 0; i < 150; ++i) {
            if (Window().empty()) return false;
            const Image image = Screenshot();
            if (last != nullptr) *last = image;
            if (image.width > 0 && shown(image)) return true;
            usleep(100000);
        }
        return false;
    }

    bool WaitForPicture(const Picture &picture, const int place[4], const std::vector<uint8_t> &skip = {}) {
        return WaitForScreen([&](const Image &s) { return PixelsAmiss(s, picture, place, skip) == 0; });
    }

    // The emulation (the program's first thread, whose id is the
    // process's) held where it is, while the display thread shows its last
    // frame and takes the window's events, keys and breaks, for the
    // emulation to find when it runs on. The machine clock stands while it
    // is held: the layer puts a machine that fell behind real time back on
    // time rather than racing through what it missed, so a phase that ends
    // on its own (the logo's hold, a fade) waits for the test's slow steps.
    bool HoldEmulation() {
        held_ = StopThread(program_);
        return held_;
    }
    void ReleaseEmulation() {
        if (held_) ResumeThread(program_);
        held_ = false;
    }

    // Looks at the window with the emulation held until `shown` holds for a
    // look, and leaves it held then (true); false when the program has long
    // passed the point. Between looks the emulation runs for a tenth of a
    // second, so however slow a look is, the machine clock moves by little
    // more than that from one to the next: a phase that lasts longer (the
    // logo's 3-second hold) cannot pass unseen.
    bool HoldWhenShown(const std::function<bool(const Image &)> &shown, Image *last = nullptr) {
        for (int i = 0; i < 150; ++i) {
            if (Window().empty() || !HoldEmulation()) return false;
            const Image image = Screenshot();
            if (last != nullptr) *last = image;
            if (image.width > 0 && shown(image)) return true;
            ReleaseEmulation();
            usleep(100000);
        }
        return false;
    }

    // The logo at full brightness, the emulation held in its 3-second hold.
    bool HoldInTheLogo(const int place[4] = kWholeWindow, Image *last = nullptr) {
        const Picture logo = Decoded("zarn.dat");
        return HoldWhenShown([&](const Image &s) { return PixelsAmiss(s, logo, place) == 0; }, last);
    }

    void Keys(const std::vector<std::string> &keys, int delay_ms = 150) {
        std::vector<std::string> argv = {"xdotool", "key", "--delay", std::to_string(delay_ms)};
        argv.insert(argv.end(), keys.begin(), keys.end());
        ASSERT_EQ(RunTool(argv, X()), 0);
    }

    // The simulated PC's run of this key script, in a folder of its own.
    SimResult SimulatedRun(const std::string &keys) {
        mkdir(Path("sim").c_str(), 0755);
        for (const char *name : {"config.dta", "zarn.dat", "gk-menu.dat"})
            WriteFile("sim/" + std::string(name), ReadFile(name));
        return RunProgramIn("sim", {"zarn"}, keys, Path("sim/speaker.wav"));
    }

    // Down, Up, Enter: two clicks and the sweep in the sound the program
    // handed to the device (less any underrun's silence), each sample for
    // sample the simulated PC's.
    void ExpectClicksAndSweepAsSimulated(const SimResult &sim) {
        int underruns = 0;
        const std::vector<int16_t> heard =
            HeardWithoutUnderruns(Path("audio.raw"), Path("timing.log"), underruns);
        RecordProperty("underruns", underruns);
        ExpectClicksAndSweepAs(heard, sim.wav);
    }

    XSession x_;
    std::string no_display_ = "DISPLAY";  // what DISPLAY is without a server: unset
    std::string window_;
    bool window_looked_for_ = false;
    pid_t program_ = -1;
    bool held_ = false;
};

// A table's case prints as its name in test names and messages.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case> &info) {
    return info.param.name;
}

// ---- Keys and step scripts ---------------------------------------------------------------

struct MenuKeys {
    const char *name;
    std::vector<std::string> keys;
    std::string step_script;
    size_t step_script_bytes;
    std::vector<int> keys_read;
};
void PrintTo(const MenuKeys &c, std::ostream *os) { *os << c.name; }

class DesktopMenuKeysTest : public DesktopTest, public ::testing::WithParamInterface<MenuKeys> {};

TEST_P(DesktopMenuKeysTest, RealKeyEventsWriteTheStepScript) {
    const MenuKeys &c = GetParam();
    InstallGame();
    StartX();
    StartProgram({"--trace", Path("trace.txt"), "--", "zarn"});
    // Item 1's colour glows; everything else is the picture.
    ASSERT_TRUE(WaitForPicture(Decoded("gk-menu.dat"), kWholeWindow, {2}));
    Keys(c.keys);
    ASSERT_EQ(WaitProgram(), 0);
    EXPECT_EQ(ReadFile("gkfile02.bat"), c.step_script);
    EXPECT_EQ(ReadFile("gkfile02.bat").size(), c.step_script_bytes);

    const auto events = ParseTrace(ReadFile("trace.txt"));
    std::vector<int> read;
    for (const TraceEvent &e : EventsNamed(events, "key")) read.push_back(std::stoi(e.args));
    EXPECT_EQ(read, c.keys_read);
    // The machine clock is the model's: the simulated PC, given the same
    // keys at the machine times they were read, runs the same trace.
    const SimResult sim = SimulatedRun(KeysAsRead(events));
    EXPECT_EQ(sim.status, 0);
    EXPECT_EQ(FirstLineDifference(sim.trace, ReadFile("trace.txt")), "")
        << "the desktop's trace differs from the simulated PC's";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DesktopMenuKeysTest,
    ::testing::Values(MenuKeys{"DownUpEnter", {"Down", "Up", "Return"}, kPlayScript, 97, {0, 80, 0, 72, 13}},
                      MenuKeys{"AltNIsOne", {"Down", "alt+n", "Return"}, kPlayScript, 97, {0, 80, 0, 49, 13}},
                      MenuKeys{"PageDownEnter", {"Next", "Return"}, kOrderScript, 37, {0, 81, 13}},
                      MenuKeys{"Esc", {"Escape"}, kNothingScript, 11, {27}}),
    CaseName<MenuKeys>);

TEST_F(DesktopTest, KeysReachTheProgramAsTheBiosGivesThem) {
    const struct {
        const char *key;
        std::vector<int> read;
    } cases[] = {
        {"Left", {0, 0x4B}},
        {"Right", {0, 0x4D}},
        {"Home", {0, 0x47}},
        {"End", {0, 0x4F}},
        {"Prior", {0, 0x49}},
        {"Next", {0, 0x51}},
        {"Insert", {0, 0x52}},
        {"Delete", {0, 0x53}},
        {"F1", {0, 0x3B}},
        {"F10", {0, 0x44}},
        {"shift+F1", {0, 0x54}},
        {"alt+F2", {0, 0x69}},
        {"ctrl+Left", {0, 0x73}},
        {"alt+1", {0, 0x78}},
        {"alt+0", {0, 0x81}},
        {"alt+q", {0, 0x10}},
        {"KP_Up", {0, 0x48}},
        {"Tab", {9}},
        {"shift+Tab", {0, 0x0F}},
        {"BackSpace", {8}},
        {"a", {'a'}},
        {"A", {'A'}},
        {"1", {'1'}},
        {"2", {'2'}},
        {"ctrl+a", {1}},
        {"semicolon", {';'}},
        {"eacute", {0x82}},  // é in code page 437
        {"Escape", {27}},
    };
    InstallGame();
    StartX();
    // é gets a key of its own before the program starts. Otherwise xdotool
    // binds it to a spare key just for the press and takes it away at
    // once; a client that looks the key up after that (a display thread
    // on a loaded machine) finds nothing there, and é is lost.
    ASSERT_EQ(RunTool({"xmodmap", "-e", "keycode any = eacute"}, X()), 0);
    StartProgram({"--trace", Path("trace.txt"), "--", "zarn"});
    ASSERT_TRUE(WaitForPicture(Decoded("gk-menu.dat"), kWholeWindow, {2}));
    std::vector<std::string> keys;
    std::vector<int> expected;
    for (const auto &c : cases) {
        keys.push_back(c.key);
        expected.insert(expected.end(), c.read.begin(), c.read.end());
    }
    Keys(keys);
    ASSERT_EQ(WaitProgram(), 0);
    std::vector<int> read;
    for (const TraceEvent &e : EventsNamed(ParseTrace(ReadFile("trace.txt")), "key"))
        read.push_back(std::stoi(e.args));
    // GoogleTest shows only the first 32 of each.
    std::string all;
    for (int v : read) all += " " + std::to_string(v);
    EXPECT_EQ(read, expected) << "the keys read, all of them:" << all;
}

// ---- Break requests ---------------------------------------------------------------------

enum BreakBy { kCloseWindow, kSigint, kSigterm, kKeys };
struct BreakRequest {
    const char *name;
    BreakBy by;
    const char *keys;
    bool at_once;  // or at the menu's first key read
};
void PrintTo(const BreakRequest &c, std::ostream *os) { *os << c.name; }

class DesktopBreakTest : public DesktopTest, public ::testing::WithParamInterface<BreakRequest> {};

TEST_P(DesktopBreakTest, EndsTheRunWithStatus255AndNoStepScript) {
    const BreakRequest &c = GetParam();
    InstallGame();
    WriteFile("gkfile02.bat", "previous\r\n");
    StartX(c.by == kCloseWindow);
    StartProgram({"--trace", Path("trace.txt"), "--", "zarn"});
    // During the logo's three seconds, which wait while the emulation is
    // held: the request reaches the program before it runs on.
    ASSERT_TRUE(HoldInTheLogo()) << "the logo never showed";
    switch (c.by) {
        case kCloseWindow: ASSERT_EQ(RunTool({"wmctrl", "-c", "GRAVLOK"}, X()), 0); break;
        case kSigint: kill(program_, SIGINT); break;
        case kSigterm: kill(program_, SIGTERM); break;
        case kKeys: Keys({c.keys}); break;
    }
    ReleaseEmulation();
    EXPECT_EQ(WaitProgram(), 255);
    EXPECT_EQ(ReadFile("gkfile02.bat"), "previous\r\n");
    EXPECT_EQ(ReadFile(".out"), "^C\n");

    const auto events = ParseTrace(ReadFile("trace.txt"));
    ASSERT_GE(events.size(), 4u);
    const size_t n = events.size();
    EXPECT_EQ(events[n - 4].name, "break");
    EXPECT_EQ(events[n - 3].name + " " + events[n - 3].args, "mode 3");
    EXPECT_EQ(events[n - 1].name + " " + events[n - 1].args, "exit 255");
    EXPECT_TRUE(EventsNamed(events, "tone").empty()) << "the speaker sounded";
    // Acted on at once: within the logo's hold, after its 1 + 17 uploads.
    // A break key waits for the menu's first key read, after 71 uploads.
    const std::vector<TraceEvent> before(events.begin(), events.end() - 4);
    EXPECT_EQ(CountUploads(before), c.at_once ? 18 : 71);
    if (c.at_once) {
        EXPECT_EQ(before.back().name + " " + before.back().args, "pause 3000");
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, DesktopBreakTest,
                         ::testing::Values(BreakRequest{"WindowClosed", kCloseWindow, "", true},
                                           BreakRequest{"Sigint", kSigint, "", true},
                                           BreakRequest{"Sigterm", kSigterm, "", true},
                                           BreakRequest{"CtrlC", kKeys, "ctrl+c", false},
                                           BreakRequest{"CtrlBreak", kKeys, "ctrl+Pause", false}),
                         CaseName<BreakRequest>);

// ---- Without a display --------------------------------------------------------------------

TEST_F(DesktopTest, WithoutADisplayItSaysWhyAndEndsWithStatus4) {
    InstallGame();
    // A display number nobody serves.
    int unused = 250;
    while (access(("/tmp/.X11-unix/X" + std::to_string(unused)).c_str(), F_OK) == 0) ++unused;
    for (const std::string &display : {std::string(""), ":" + std::to_string(unused)}) {
        WriteFile("gkfile02.bat", "previous\r\n");
        no_display_ = display.empty() ? "DISPLAY" : "DISPLAY=" + display;
        StartProgram({"zarn"});
        EXPECT_EQ(WaitProgram(), 4) << "DISPLAY=" << display;
        const std::string err = ReadFile(".err");
        EXPECT_EQ(err.rfind("gkmenu: cannot open the window: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(ReadFile(".out"), "");
        EXPECT_EQ(ReadFile("gkfile02.bat"), "previous\r\n");
    }
    EXPECT_NE(ReadFile(".err").find(":" + std::to_string(unused)), std::string::npos);
}

TEST_F(DesktopTest, KeywordAndSetupPathsStayInTheTerminal) {
    // No display at all: these paths never open a window.
    const struct {
        bool configured;
        std::vector<std::string> args;
        std::string out;
        bool step_script;
    } cases[] = {
        {true, {}, "\nPlease type GRAVLOK to begin.\n\n", false},
        {true, {"ZARN"}, "\nPlease type GRAVLOK to begin.\n\n", false},
        {true, {"--mute", "--", "zarnx"}, "\nPlease type GRAVLOK to begin.\n\n", false},
        {false, {"zarn"}, "\nPlease run SETUP to configure this game.\n\n", true},
    };
    for (const auto &c : cases) {
        unlink(Path("gkfile02.bat").c_str());
        if (c.configured) {
            WriteFile("config.dta", "");
        } else {
            unlink(Path("config.dta").c_str());
        }
        StartProgram(c.args);
        EXPECT_EQ(WaitProgram(), 0);
        EXPECT_EQ(ReadFile(".out"), c.out);
        EXPECT_EQ(ReadFile(".err"), "");
        EXPECT_EQ(Exists("gkfile02.bat"), c.step_script);
        if (c.step_script) {
            EXPECT_EQ(ReadFile("gkfile02.bat"), kNothingScript);
        }
    }
}

TEST_F(DesktopTest, UsageErrorsEndWithStatus2) {
    InstallGame();
    for (const std::vector<std::string> &args : {std::vector<std::string>{"--scale", "0", "--", "zarn"},
                                                 {"--scale", "--", "zarn"},
                                                 {"--scale", "x", "--", "zarn"},
                                                 {"--colour", "--", "zarn"},
                                                 {"--trace", "--", "zarn"},
                                                 {"--sound-buffer", "63", "--", "zarn"}}) {
        StartProgram(args);
        EXPECT_EQ(WaitProgram(), 2) << ::testing::PrintToString(args);
        EXPECT_EQ(ReadFile(".err").rfind("gkmenu: ", 0), 0u);
        EXPECT_FALSE(Exists("gkfile02.bat"));
    }
}

// ---- The window --------------------------------------------------------------------------

struct WindowShape {
    const char *name;
    std::vector<std::string> options;
    int width, height;
};
void PrintTo(const WindowShape &c, std::ostream *os) { *os << c.name; }

class DesktopWindowTest : public DesktopTest, public ::testing::WithParamInterface<WindowShape> {};

TEST_P(DesktopWindowTest, TheLogoAndTheMenuShowPixelForPixel) {
    const WindowShape &c = GetParam();
    InstallGame();
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--", "zarn"});
    StartX();
    StartProgram(args);
    const int place[4] = {0, 0, c.width, c.height};
    Image shot;
    EXPECT_TRUE(HoldInTheLogo(place, &shot));
    ReleaseEmulation();
    EXPECT_EQ(shot.width, c.width);
    EXPECT_EQ(shot.height, c.height);
    EXPECT_TRUE(WaitForPicture(Decoded("gk-menu.dat"), place, {2}));
    Keys({"Escape"});
    EXPECT_EQ(WaitProgram(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DesktopWindowTest,
    ::testing::Values(WindowShape{"FourToThree", {}, 960, 720},  // 320 x 200 at 3 x 3.6
                      WindowShape{"ScaleTwo", {"--scale", "2"}, 640, 480},
                      WindowShape{"SquarePixels", {"--square-pixels", "--scale", "2"}, 640, 400}),
    CaseName<WindowShape>);

// In the menu, which waits for a key however long the resizing takes; its
// glowing item's colour (2) changes from frame to frame.
TEST_F(DesktopTest, AResizedWindowLetterboxesThePicture) {
    InstallGame();
    StartX();
    StartProgram({"zarn"});
    const Picture menu = Decoded("gk-menu.dat");
    ASSERT_TRUE(WaitForPicture(menu, kWholeWindow, {2}));
    ASSERT_EQ(RunTool({"xdotool", "windowsize", "--sync", Window(), "1100", "700"}, X()), 0);
    // Twice 320 x 240 fits, centred.
    const int place[4] = {230, 110, 640, 480};
    Image shot;
    EXPECT_TRUE(WaitForScreen(
        [&](const Image &s) {
            return s.width == 1100 && PixelsAmiss(s, menu, place, {2}) == 0 && BorderAmiss(s, place) == 0;
        },
        &shot));
    EXPECT_EQ(shot.width, 1100);
    EXPECT_EQ(shot.height, 700);
    kill(program_, SIGTERM);
    EXPECT_EQ(WaitProgram(), 255);
}

struct FullscreenKey {
    const char *name;
    const char *key;
};
void PrintTo(const FullscreenKey &c, std::ostream *os) { *os << c.name; }

class DesktopFullscreenTest : public DesktopTest, public ::testing::WithParamInterface<FullscreenKey> {};

// In the menu, which waits for a key however long the round trips take;
// the key is the desktop's own, which the menu never reads (it would end
// the run with status 0 as Enter).
TEST_P(DesktopFullscreenTest, TogglesFullscreen) {
    InstallGame();
    StartX(true);
    StartProgram({"zarn"});
    const Picture menu = Decoded("gk-menu.dat");
    ASSERT_TRUE(WaitForPicture(menu, kWholeWindow, {2}));
    Keys({GetParam().key});
    // The screen is 1280 x 1024: four times 320 x 240, black above and below.
    const int full[4] = {0, 32, 1280, 960};
    EXPECT_TRUE(WaitForScreen([&](const Image &s) {
        return s.width == 1280 && s.height == 1024 && PixelsAmiss(s, menu, full, {2}) == 0 &&
               BorderAmiss(s, full) == 0;
    }));
    Keys({GetParam().key});
    EXPECT_TRUE(WaitForScreen([&](const Image &s) {
        return s.width == 960 && s.height == 720 && PixelsAmiss(s, menu, kWholeWindow, {2}) == 0;
    }));
    kill(program_, SIGTERM);
    EXPECT_EQ(WaitProgram(), 255);
}

INSTANTIATE_TEST_SUITE_P(Keys, DesktopFullscreenTest,
                         ::testing::Values(FullscreenKey{"F11", "F11"},
                                           FullscreenKey{"AltEnter", "alt+Return"}),
                         CaseName<FullscreenKey>);

TEST_F(DesktopTest, FullscreenFromTheStart) {
    InstallGame();
    StartX(true);
    StartProgram({"--fullscreen", "--", "zarn"});
    const Picture menu = Decoded("gk-menu.dat");
    const int full[4] = {0, 32, 1280, 960};
    EXPECT_TRUE(WaitForScreen([&](const Image &s) {
        return s.width == 1280 && s.height == 1024 && PixelsAmiss(s, menu, full, {2}) == 0 &&
               BorderAmiss(s, full) == 0;
    }));
    kill(program_, SIGINT);
    EXPECT_EQ(WaitProgram(), 255);
}

TEST_F(DesktopTest, F12SavesThePictureWithoutOverwriting) {
    InstallGame();
    WriteFile("gkmenu-0001.png", "someone else's");
    StartX();
    StartProgram({"zarn"});
    const Picture logo = Decoded("zarn.dat");
    // The display thread saves the picture while the emulation is held in
    // the logo's hold.
    ASSERT_TRUE(HoldInTheLogo()) << "the logo never showed";
    Keys({"F12", "F12"});
    for (int i = 0; i < 100 && ReadFile(".err").find("saved gkmenu-0003.png") == std::string::npos; ++i)
        usleep(100000);
    ReleaseEmulation();
    kill(program_, SIGTERM);
    EXPECT_EQ(WaitProgram(), 255);
    EXPECT_EQ(ReadFile("gkmenu-0001.png"), "someone else's");
    for (const char *name : {"gkmenu-0002.png", "gkmenu-0003.png"}) {
        std::string rgb;
        ASSERT_EQ(RunTool({"convert", Path(name), "rgb:-"}, {}, &rgb), 0) << name;
        ASSERT_EQ(rgb.size(), 320u * 200 * 3) << name;
        int amiss = 0;
        for (int i = 0; i < 64000; ++i) {
            uint8_t want[3];
            logo.Rgb8(i, want);
            if (memcmp(&rgb[3 * i], want, 3) != 0) ++amiss;
        }
        EXPECT_EQ(amiss, 0) << name;
    }
}
// ---- Sound -----------------------------------------------------------------------------

TEST_F(DesktopTest, ClicksAndSweepEqualTheSimulatedPcsSampleForSample) {
    InstallGame();
    StartX();
    StartProgram({"--trace", Path("trace.txt"), "--timing-log", Path("timing.log"), "--", "zarn"});
    ASSERT_TRUE(WaitForPicture(Decoded("gk-menu.dat"), kWholeWindow, {2}));
    // Keys at real times, read at whatever machine times they arrive.
    Keys({"Down", "Up", "Down", "Return"}, 400);
    ASSERT_EQ(WaitProgram(), 0);
    EXPECT_EQ(ReadFile("gkfile02.bat"), kOrderScript);

    const auto events = ParseTrace(ReadFile("trace.txt"));
    const SimResult sim = SimulatedRun(KeysAsRead(events));
    ASSERT_EQ(FirstLineDifference(sim.trace, ReadFile("trace.txt")), "")
        << "the desktop's trace differs from the simulated PC's";

    int underruns = 0;
    const std::vector<int16_t> heard =
        HeardWithoutUnderruns(Path("audio.raw"), Path("timing.log"), underruns);
    RecordProperty("underruns", underruns);
    const std::vector<Stretch> ours = SoundStretches(heard);
    const std::vector<Stretch> theirs = SoundStretches(sim.wav);
    ASSERT_EQ(theirs.size(), 4u);  // three clicks and the sweep
    ASSERT_EQ(ours.size(), theirs.size());
    // The tone changes: machine time and divisor.
    std::vector<std::pair<uint64_t, uint16_t>> tones;
    for (const TraceEvent &e : events) {
        if (e.name == "tone") tones.push_back({e.time_us, std::stoi(e.args.substr(e.args.find(' ') + 1))});
        if (e.name == "tone-off") tones.push_back({e.time_us, 0});
    }
    ASSERT_EQ(tones.size(), 3u * 3 + 101);
    for (size_t s = 0; s < ours.size(); ++s) {
        const Stretch a = ours[s], b = theirs[s];
        ASSERT_EQ(a.end - a.begin, b.end - b.begin) << "stretch " << s;
        EXPECT_TRUE(std::equal(heard.begin() + a.begin, heard.begin() + a.end, sim.wav.begin() + b.begin))
            << "stretch " << s << " differs from the simulated PC's";
    }
    // Each click: 48 samples of divisor 238 (1193182 / 238 Hz), then 48 of
    // divisor 119, then silence, in the window's own stream.
    for (size_t k = 0; k < 3; ++k) {
        const long offset = static_cast<long>(ours[k].begin) - static_cast<long>(theirs[k].begin);
        const double on = tones[3 * k].first * 0.048 + offset;
        EXPECT_EQ(tones[3 * k].second, 238);
        EXPECT_EQ(tones[3 * k + 1].second, 119);
        EXPECT_EQ(tones[3 * k + 1].first - tones[3 * k].first, 1000u);  // 48 samples
        EXPECT_EQ(tones[3 * k + 2].first - tones[3 * k].first, 2000u);
        const size_t at = static_cast<size_t>(std::ceil(on));
        EXPECT_NEAR(MeasuredHz(heard, at + 4, at + 44), 1193182.0 / 238, 100)
            << "click " << k;  // 4992-5013 Hz
        EXPECT_NEAR(MeasuredHz(heard, at + 52, at + 88), 1193182.0 / 119, 200) << "click " << k;
        EXPECT_LE(ours[k].end, at + 96 + 17) << "click " << k << " sounds on";
        EXPECT_GE(ours[k].begin + 17, at) << "click " << k << " starts early";
    }
    // The sweep: 100 steps of 48 samples, each at its own pitch: the sign
    // changes within a step are the PIT wave's edges there.
    const long offset = static_cast<long>(ours[3].begin) - static_cast<long>(theirs[3].begin);
    for (int i = 0; i < 100; ++i) {
        const double on = tones[9 + i].first * 0.048 + offset;
        EXPECT_EQ(tones[9 + i].first - tones[9].first, 1000u * i);
        const double half_period = tones[9 + i].second * 48000.0 / (2 * 1193182.0);
        const size_t from = static_cast<size_t>(std::ceil(on)) + 6,
                     to = static_cast<size_t>(std::ceil(on)) + 42;
        const double edges = std::floor((to - on) / half_period) - std::floor((from - on) / half_period);
        EXPECT_NEAR(SignChanges(heard, from, to), edges, 1) << "sweep step " << i + 1;
    }
}

// The real clock the program's timing log uses (steady_clock).
uint64_t MonotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

// Holds one thread of a child process still for `ms` while its other
// threads run on: what a host that gives that thread no CPU does.
void HoldThread(pid_t thread, int ms) {
    ASSERT_TRUE(StopThread(thread));
    usleep(static_cast<useconds_t>(ms) * 1000);
    ASSERT_TRUE(ResumeThread(thread));
}

// The emulation (the program's first thread, whose id is the process's)
// held off the CPU for 400 ms in the menu, while the speaker is silent:
// the sound device's thread runs on and finds the ring dry. Silence is all
// the machine would have rendered there, so the stream goes on with
// silence ahead of it, no underrun, and stays on time: the clicks and the
// sweep after the stall are still sample for sample the simulated PC's.
TEST_F(DesktopTest, AnEmulationHeldOffTheCpuInSilenceCostsTheSoundNothing) {
    InstallGame();
    StartX();
    StartProgram({"--trace", Path("trace.txt"), "--timing-log", Path("timing.log"), "--", "zarn"});
    ASSERT_TRUE(WaitForPicture(Decoded("gk-menu.dat"), kWholeWindow, {2}));
    const uint64_t held_from_ns = MonotonicNs();
    HoldThread(program_, 400);
    const uint64_t held_to_ns = MonotonicNs();
    Keys({"Down", "Up", "Return"}, 150);
    ASSERT_EQ(WaitProgram(), 0);

    uint64_t ahead = 0;
    int underruns_while_held = 0;
    std::istringstream log(ReadFile("timing.log"));
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        std::string when, what;
        uint64_t samples = 0, started_ns = 0;
        if (!(fields >> when >> what >> samples >> started_ns)) continue;
        const bool held = started_ns >= held_from_ns && started_ns <= held_to_ns;
        if (what == "ahead" && held) ahead += samples;
        if (what == "underrun" && held) ++underruns_while_held;
    }
    EXPECT_EQ(underruns_while_held, 0) << "the ring ran dry in silence and was padded";
    // How much of the hold goes out ahead is not the program's to say: the
    // ring's lead at its start (about 17 ms on a quiet host, up to the
    // stall margin and the sweep's share after a loaded stretch) comes
    // first, and SDL's disk writer, which sleeps between buffers, hands over
    // a third of real time's samples or less on a heavily loaded host (142
    // of the 400 ms once, at load 12 to 15). Some must go ahead, and none
    // may be padding; a quiet host gives 390 to 400 ms.
    EXPECT_GT(ahead, 0u) << "the stall did not reach the sound";
    RecordProperty("ahead_ms", static_cast<int>(ahead / 48));
    RecordProperty("held_ms", static_cast<int>((held_to_ns - held_from_ns) / 1000000));

    const auto events = ParseTrace(ReadFile("trace.txt"));
    const SimResult sim = SimulatedRun(KeysAsRead(events));
    EXPECT_EQ(FirstLineDifference(sim.trace, ReadFile("trace.txt")), "")
        << "the desktop's trace differs from the simulated PC's";
    ExpectClicksAndSweepAsSimulated(sim);
}

struct SoundBuffer {
    const char *name;
    const char *samples;
};
void PrintTo(const SoundBuffer &c, std::ostream *os) { *os << c.name; }

class DesktopSoundBufferTest : public DesktopTest, public ::testing::WithParamInterface<SoundBuffer> {};

TEST_P(DesktopSoundBufferTest, KeysPressedDuringTheLogoSoundAsOnTheSimulatedPc) {
    InstallGame();
    StartX();
    StartProgram({"--sound-buffer", GetParam().samples, "--trace", Path("trace.txt"), "--timing-log",
                  Path("timing.log"), "--", "zarn"});
    ASSERT_TRUE(HoldInTheLogo()) << "the logo never showed";
    // They wait in the BIOS queue for the menu, like keys pressed at time 0;
    // the emulation is held in the logo's hold until they have been sent.
    Keys({"Down", "Up", "Return"}, 50);
    ReleaseEmulation();
    ASSERT_EQ(WaitProgram(), 0);
    const SimResult sim = SimulatedRun("Down Up Enter");
    EXPECT_EQ(FirstLineDifference(sim.trace, ReadFile("trace.txt")), "")
        << "the desktop's trace differs from the simulated PC's";
    ExpectClicksAndSweepAsSimulated(sim);
}

// 1.3 ms, the usual 10 ms, 85 ms: SDL's disk writer takes them as fast as
// whole milliseconds of waiting allow, so the first runs ahead of real time.
INSTANTIATE_TEST_SUITE_P(Sizes, DesktopSoundBufferTest,
                         ::testing::Values(SoundBuffer{"Samples64", "64"}, SoundBuffer{"Samples480", "480"},
                                           SoundBuffer{"Samples4096", "4096"}),
                         CaseName<SoundBuffer>);

struct Silence {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    size_t messages;
};
void PrintTo(const Silence &c, std::ostream *os) { *os << c.name; }

class DesktopSilenceTest : public DesktopTest, public ::testing::WithParamInterface<Silence> {};

TEST_P(DesktopSilenceTest, RunsToTheEnd) {
    const Silence &c = GetParam();
    InstallGame();
    StartX();
    StartProgram(c.args, c.env);
    ASSERT_TRUE(WaitForPicture(Decoded("gk-menu.dat"), kWholeWindow, {2}));
    Keys({"Down", "Return"});
    EXPECT_EQ(WaitProgram(), 0);
    EXPECT_EQ(ReadFile("gkfile02.bat"), kOrderScript);
    const std::string err = ReadFile(".err");
    size_t messages = 0;
    for (size_t at = err.find("no sound"); at != std::string::npos; at = err.find("no sound", at + 1))
        ++messages;
    EXPECT_EQ(messages, c.messages) << err;
    // The notice is all: nothing of what the sound library says to itself.
    EXPECT_EQ(static_cast<size_t>(std::count(err.begin(), err.end(), '\n')), c.messages) << err;
    EXPECT_FALSE(Exists("audio.raw"));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DesktopSilenceTest,
    ::testing::Values(
        Silence{"NoSoundDevice", {"zarn"}, {"SDL_AUDIODRIVER=no-such-device"}, 1},
        // ALSA asked for a card that is not there: libasound's
        // own eight lines of complaint must not show.
        Silence{"AlsaWithoutACard", {"zarn"}, {"SDL_AUDIODRIVER=alsa", "ALSA_CARD=gkmenu-no-such-card"}, 1},
        Silence{"Mute", {"--mute", "--", "zarn"}, {}, 0}),
    CaseName<Silence>);

// A gamepad with no device: SDL's virtual joystick, attached by a library
// preloaded into the program (tests/support/virtual_gamepad), pressed
// through a FIFO. Its D-pad and A button choose order, through the same
// mapping table as the web page's, as keys the trace shows.
TEST_F(DesktopTest, AVirtualGamepadChoosesOrder) {
#ifndef GKMENU_VIRTUAL_GAMEPAD
    FAIL() << "the virtual gamepad library was not built: SDL2 is missing (tools/setup-debian.sh)";
#else
    const int kButtonA = 0, kButtonDpadDown = 12;  // SDL_GameControllerButton
    InstallGame();
    StartX();
    const std::string fifo = Path("pad");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
    StartProgram({"--trace", Path("trace.txt"), "--", "zarn"},
                 {std::string("LD_PRELOAD=") + GKMENU_VIRTUAL_GAMEPAD, "GKMENU_TEST_PAD=" + fifo,
                  // Under AddressSanitizer the preloaded library comes before
                  // its runtime; it allocates nothing of the program's.
                  "ASAN_OPTIONS=verify_asan_link_order=0"});
    ASSERT_TRUE(WaitForPicture(Decoded("gk-menu.dat"), kWholeWindow, {2}));
    // The library opened the FIFO when the program started its pads.
    int fd = -1;
    for (int i = 0; i < 100 && fd < 0; ++i) {
        fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) usleep(50000);
    }
    ASSERT_GE(fd, 0) << "the program never started its gamepads: " << ReadFile(".err");
    const std::string presses = std::to_string(kButtonDpadDown) + "\n" + std::to_string(kButtonA) + "\n";
    ASSERT_EQ(write(fd, presses.data(), presses.size()), static_cast<ssize_t>(presses.size()));
    close(fd);
    ASSERT_EQ(WaitProgram(), 0) << ReadFile(".err");
    EXPECT_EQ(ReadFile("gkfile02.bat"), kOrderScript);
    EXPECT_EQ(ReadFile("gkfile02.bat").size(), 37u);
    const auto events = ParseTrace(ReadFile("trace.txt"));
    std::vector<int> read;
    for (const TraceEvent &e : EventsNamed(events, "key")) read.push_back(std::stoi(e.args));
    EXPECT_EQ(read, (std::vector<int>{0, 80, 13}));
    const SimResult sim = SimulatedRun(KeysAsRead(events));
    EXPECT_EQ(FirstLineDifference(sim.trace, ReadFile("trace.txt")), "")
        << "the desktop's trace differs from the simulated PC's";
#endif
}

}  // namespace
