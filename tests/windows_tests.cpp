// The Windows programs (the windows preset, build-windows/) under Wine:
// gkmenu-sim.exe's step scripts, messages and statuses, its trace of a
// whole run byte for byte the Linux simulated PC's, and the Windows file
// promises (the private scratch file, runs at once); gkmenu.exe in a real
// window on the test's own X server (Xvfb), with real key events and its
// sound through SDL's disk audio driver.
//
// Wine is Debian's wine64 (/usr/lib/wine/wine64), in a prefix of the build
// folder's own (build/wine-prefix), made once by the first test that needs
// it and shared by the rest; WINEDLLOVERRIDES keeps wineboot from asking
// for Mono and Gecko, which nothing here uses. Without the Windows build or
// Wine, which tools/setup-debian.sh installs, the tests fail and say so.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "support/desktop_sound.h"
#include "support/game_folder.h"
#include "support/process.h"
#include "support/release.h"
#include "support/x_session.h"

namespace {

const std::string kWine = "/usr/lib/wine/wine64";
const std::string kWindowsBuild = std::string(GKMENU_SOURCE_DIR) + "/build-windows";
const std::string kSimExe = kWindowsBuild + "/platform/sim/gkmenu-sim.exe";
const std::string kDesktopExe = kWindowsBuild + "/platform/sdl/gkmenu.exe";
const std::string kPrefix = std::string(GKMENU_BINARY_DIR) + "/wine-prefix";
// gkmenu.exe's own prefix. A prefix's wineserver, and the desktop process
// (explorer.exe) it starts with the first program that shows a window,
// stay on the X display of that first program, and stay a few seconds
// after the last program ends: a window on another test's display fails
// ("Couldn't create window"). So the windowed runs have a prefix of their
// own and wait for its wineserver to go before each run.
const std::string kDesktopPrefix = std::string(GKMENU_BINARY_DIR) + "/wine-prefix-desktop";

std::vector<std::string> WineEnv(const std::string &prefix = kPrefix) {
    return {"WINEPREFIX=" + prefix, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml=", "DISPLAY",
            "WAYLAND_DISPLAY"};
}

// Makes the prefix once; a lock beside it keeps two tests from making it
// at the same time. "" or the reason it could not be made.
std::string MakeWinePrefix(const std::string &prefix = kPrefix) {
    const std::string lock_path = prefix + ".lock";
    const int lock = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) close(lock);
        return "cannot lock " + lock_path;
    }
    std::string why;
    struct stat st;
    const std::string ready = prefix + "/.gkmenu-ready";
    if (stat(ready.c_str(), &st) != 0) {
        std::string out;
        const int status = RunTool({kWine, "wineboot", "--init"}, WineEnv(prefix), &out, 300);
        if (status != 0) {
            why = "wineboot --init ended with " + std::to_string(status) + ": " + out;
        } else if (!WriteWholeFile(ready, "", why)) {
            why = "cannot mark the prefix ready: " + why;
        }
    }
    close(lock);
    return why;
}

// A text without its CRs: a Windows program's console lines end in CR LF.
std::string WithoutCr(const std::string &text) {
    std::string plain;
    for (const char c : text) {
        if (c != '\r') plain += c;
    }
    return plain;
}

class WindowsSimTest : public GameFolderTest {
protected:
    void SetUp() override {
        GameFolderTest::SetUp();
        struct stat st;
        ASSERT_EQ(stat(kSimExe.c_str(), &st), 0)
            << kSimExe << " is not built: cmake --preset windows && cmake --build --preset windows";
        ASSERT_EQ(access(kWine.c_str(), X_OK), 0)
            << kWine << " is missing (tools/setup-debian.sh installs wine64)";
        ASSERT_EQ(MakeWinePrefix(), "");
    }

    // Runs gkmenu-sim.exe in the test's folder (or its subfolder `folder`);
    // its exit status, with standard output and error.
    int RunExe(const std::vector<std::string> &args, std::string *out = nullptr, std::string *err = nullptr,
               const std::string &folder = "") {
        std::vector<std::string> argv = {kWine, kSimExe};
        argv.insert(argv.end(), args.begin(), args.end());
        if (folder.empty()) return RunInFolder(argv, WineEnv(), 120, out, err);
        const std::string here = dir_;
        dir_ = Path(folder);
        const int status = RunInFolder(argv, WineEnv(), 120, out, err);
        dir_ = here;
        return status;
    }
};

struct StepScriptCase {
    const char *name;
    std::vector<std::string> args;
    const char *keys;
    bool config;
    int status;
    const char *script;  // nullptr: none written
    const std::string *console;
};

void PrintTo(const StepScriptCase &c, std::ostream *os) { *os << c.name; }

class WindowsStepScriptTest : public WindowsSimTest, public ::testing::WithParamInterface<StepScriptCase> {};

// What the game's calling script gets: the step script, the console text
// (CR LF, as Windows consoles take it) and the status.
TEST_P(WindowsStepScriptTest, WritesWhatTheLinuxProgramWrites) {
    const StepScriptCase &c = GetParam();
    InstallGame();
    if (!c.config) unlink(Path("config.dta").c_str());
    std::vector<std::string> args = {"--keys", c.keys};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string out, err;
    EXPECT_EQ(RunExe(args, &out, &err), c.status) << err;
    EXPECT_EQ(WithoutCr(out), *c.console);
    if (c.script == nullptr) {
        EXPECT_FALSE(Exists("gkfile02.bat"));
    } else {
        EXPECT_EQ(ReadFile("gkfile02.bat"), c.script);
    }
    // Nothing else is left: the private scratch file was moved into place.
    std::vector<std::string> expected = {"config.dta", "gk-menu.dat", "zarn.dat"};
    if (!c.config) expected.erase(expected.begin());
    if (c.script != nullptr) expected.push_back("gkfile02.bat");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderEntries(), expected);
}

const std::string kNoConsole;
const std::string kBreakConsole = "^C\n";

INSTANTIATE_TEST_SUITE_P(
    Scripts, WindowsStepScriptTest,
    ::testing::Values(
        StepScriptCase{"DownUpEnterPlays", {"zarn"}, "Down Up Enter", true, 0, kPlayScript, &kNoConsole},
        StepScriptCase{"TwoEnterOrders", {"zarn"}, "2 Enter", true, 0, kOrderScript, &kNoConsole},
        StepScriptCase{"EscQuits", {"zarn"}, "Esc", true, 0, kNothingScript, &kNoConsole},
        StepScriptCase{"NoMarkerAsksForSetup", {"zarn"}, "", false, 0, kNothingScript, &kSetupMessage},
        StepScriptCase{"WrongKeywordAsksForGravlok", {"zarn2"}, "", true, 0, nullptr, &kKeywordMessage},
        StepScriptCase{"BreakIs255", {"zarn"}, "@4000 Break", true, 255, nullptr, &kBreakConsole}),
    [](const ::testing::TestParamInfo<StepScriptCase> &i) { return std::string(i.param.name); });

// The whole run of Down, Up, Enter: the trace, the speaker's WAV and every
// frame's PNG byte for byte the Linux simulated PC's (written as bytes, no
// CR LF made up on the way), and the same step script.
TEST_F(WindowsSimTest, DownUpEnterOutputsAreTheLinuxOnes) {
    for (const char *folder : {"linux", "windows"}) {
        ASSERT_EQ(mkdir(Path(folder).c_str(), 0755), 0);
        for (const char *name : {"config.dta", "zarn.dat", "gk-menu.dat"}) {
            std::string why;
            const std::string from = SourcePath(std::string("game/") + name);
            ASSERT_TRUE(CopyWholeFile(from, Path(folder) + "/" + name, 0644, why)) << why;
        }
    }
    const std::vector<std::string> args = {"--keys",      "Down Up Enter", "--trace", "trace.txt", "--wav",
                                           "speaker.wav", "--frames",      "frames",  "zarn"};
    std::vector<std::string> linux_argv = {GKMENU_SIM_EXE};
    linux_argv.insert(linux_argv.end(), args.begin(), args.end());
    const std::string here = dir_;
    dir_ = Path("linux");
    EXPECT_EQ(RunInFolder(linux_argv, {}, 60), 0);
    dir_ = here;
    std::string err;
    EXPECT_EQ(RunExe(args, nullptr, &err, "windows"), 0) << err;

    const std::string linux_trace = ReadFile("linux/trace.txt");
    ASSERT_GT(linux_trace.size(), 1000u);
    EXPECT_EQ(FirstLineDifference(linux_trace, ReadFile("windows/trace.txt")), "");
    EXPECT_TRUE(ReadFile("windows/trace.txt") == linux_trace) << "the traces differ in their bytes";
    EXPECT_EQ(ReadFile("windows/gkfile02.bat"), kPlayScript);
    const std::string linux_wav = ReadFile("linux/speaker.wav");
    ASSERT_GT(linux_wav.size(), 44u);
    EXPECT_TRUE(ReadFile("windows/speaker.wav") == linux_wav) << "the WAV files differ";
    const std::vector<std::string> frames = EntriesOf(Path("linux/frames"));
    ASSERT_GT(frames.size(), 100u);
    EXPECT_EQ(EntriesOf(Path("windows/frames")), frames);
    for (const std::string &frame : frames) {
        EXPECT_TRUE(ReadFile("windows/frames/" + frame) == ReadFile("linux/frames/" + frame)) << frame;
    }
}

// What stands at gkfile02.bat is replaced whole by the run's own private
// file: an old script, a read-only one, a link (never written through).
TEST_F(WindowsSimTest, OldReadOnlyAndLinkedScriptsAreReplacedWhole) {
    InstallGame();
    for (const mode_t mode : {0644, 0444}) {
        SCOPED_TRACE(mode);
        std::string why;
        unlink(Path("gkfile02.bat").c_str());
        ASSERT_TRUE(WriteWholeFile(Path("gkfile02.bat"), "@echo off\r\nrem an old choice\r\n", why, mode))
            << why;
        std::string err;
        EXPECT_EQ(RunExe({"--keys", "Down Up Enter", "zarn"}, nullptr, &err), 0) << err;
        EXPECT_EQ(ReadFile("gkfile02.bat"), kPlayScript);
    }
    // A link planted at gkfile02.bat is replaced, never written through.
    std::string why;
    ASSERT_TRUE(WriteWholeFile(Path("victim.txt"), "not the program's\n", why)) << why;
    unlink(Path("gkfile02.bat").c_str());
    ASSERT_EQ(symlink("victim.txt", Path("gkfile02.bat").c_str()), 0);
    std::string err;
    EXPECT_EQ(RunExe({"--keys", "Down Up Enter", "zarn"}, nullptr, &err), 0) << err;
    struct stat st;
    ASSERT_EQ(lstat(Path("gkfile02.bat").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link still stands";
    EXPECT_EQ(ReadFile("gkfile02.bat"), kPlayScript);
    EXPECT_EQ(ReadFile("victim.txt"), "not the program's\n");

    const std::vector<std::string> entries = FolderEntries();
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const std::string &e) { return e.rfind("gkfile02.bat.", 0) == 0; }),
              0);
}

// Two runs at once in one folder leave one whole script.
TEST_F(WindowsSimTest, RunsAtOnceLeaveOneWholeScript) {
    InstallGame();
    pid_t runs[2];
    const char *keys[2] = {"Down Up Enter", "2 Enter"};
    for (int i = 0; i < 2; ++i) {
        ProcessSpec launch;
        launch.argv = {kWine, kSimExe, "--keys", keys[i], "zarn"};
        launch.env = WineEnv();
        launch.dir = dir_;
        std::string why;
        runs[i] = StartProcess(launch, why);
        ASSERT_GT(runs[i], 0) << why;
    }
    for (pid_t &run : runs) EXPECT_EQ(WaitProcess(run, 120), 0);
    const std::string script = ReadFile("gkfile02.bat");
    EXPECT_TRUE(script == kPlayScript || script == kOrderScript) << script;
    const std::vector<std::string> entries = FolderEntries();
    EXPECT_EQ(entries, (std::vector<std::string>{"config.dta", "gk-menu.dat", "gkfile02.bat", "zarn.dat"}));
}

// An output may not name one of the program's own files, by any letter
// case or path; an output file that exists is simply overwritten.
TEST_F(WindowsSimTest, OutputsMayNotNameTheProgramsFiles) {
    InstallGame();
    std::string out, err;
    for (const char *path : {"GKFILE02.BAT", "Zarn.Dat", ".\\config.dta"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(RunExe({"--trace", path, "--keys", "Esc", "zarn"}, &out, &err), 2);
        EXPECT_NE(err.find("is one of the program's own files"), std::string::npos) << err;
    }
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(RunExe({"--trace", "trace.txt", "--keys", "Esc", "zarn"}, &out, &err), 0) << err;
    }
    EXPECT_GT(ReadFile("trace.txt").size(), 1000u);
}

// What someone sharing the folder planted at an output's name is never
// written through. Wine shows a hard link, made on either side, as a file
// with two names, and gives CREATE_NEW's failure for a Unix link to
// nothing; it makes no Windows symbolic link (CreateSymbolicLinkW does
// nothing, FSCTL_SET_REPARSE_POINT is not supported), so a reparse point
// at the name cannot be planted here.
struct PlantedCase {
    const char *name;
    std::vector<std::string> args;
    const char *plant;  // "file", "hard link", "mklink /h", "dangling link" or ""
    const char *at;
    int status;
    const char *lost;  // the reason said, nullptr when nothing is lost
};

void PrintTo(const PlantedCase &c, std::ostream *os) { *os << c.name; }

class WindowsPlantedOutputTest : public WindowsSimTest, public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(WindowsPlantedOutputTest, IsNeverWrittenThrough) {
    const PlantedCase &c = GetParam();
    InstallGame();
    ASSERT_EQ(mkdir(Path("fr").c_str(), 0755), 0);
    const std::string victim = "someone else's file\n";
    WriteFile("notes.txt", victim);
    const std::string plant = c.plant;
    if (plant == "file") WriteFile(c.at, std::string(100000, 'w'));
    if (plant == "hard link") {
        ASSERT_EQ(link(Path("notes.txt").c_str(), Path(c.at).c_str()), 0);
    }
    if (plant == "dangling link") {
        ASSERT_EQ(symlink(Path("made.txt").c_str(), Path(c.at).c_str()), 0);
    }
    if (plant == "mklink /h") {
        std::string out;
        ASSERT_EQ(RunInFolder({kWine, "cmd", "/c", "mklink", "/h", c.at, "notes.txt"}, WineEnv(), 120, &out),
                  0)
            << out;
        struct stat st;
        ASSERT_EQ(stat(Path(c.at).c_str(), &st), 0) << out;
        ASSERT_EQ(st.st_nlink, 2u);
    }
    std::vector<std::string> args = {"--keys", "Esc"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("zarn");
    std::string err;
    EXPECT_EQ(RunExe(args, nullptr, &err), c.status) << err;
    if (c.lost == nullptr) {
        EXPECT_EQ(err, "");
    } else {
        EXPECT_EQ(WithoutCr(err),
                  std::string("gkmenu-sim: cannot write ") + c.at + ": " + c.lost + "; the output is lost\n");
    }
    EXPECT_EQ(ReadFile("notes.txt"), victim) << "written through a planted name";
    EXPECT_FALSE(Exists("made.txt")) << "a file was made through a link to nothing";
    EXPECT_EQ(ReadFile("gkfile02.bat"), kNothingScript);
    if (plant == "file" && c.lost == nullptr) {
        const std::string written = ReadFile(c.at);
        EXPECT_EQ(written.find(std::string(64, 'w')), std::string::npos)
            << "the earlier file was not truncated";
        EXPECT_GT(written.size(), 44u);
    }
}

const char kExists[] = "something of that name exists, not overwritten";
const char kHardLink[] = "the file has other names (a hard link), not written through";

INSTANTIATE_TEST_SUITE_P(
    Outputs, WindowsPlantedOutputTest,
    ::testing::Values(
        PlantedCase{"TraceReplacesAnEarlierFile", {"--trace", "t.txt"}, "file", "t.txt", 0, nullptr},
        PlantedCase{"WavReplacesAnEarlierFile", {"--wav", "a.wav"}, "file", "a.wav", 0, nullptr},
        PlantedCase{"TraceToTheNulDevice", {"--trace", "NUL"}, "", "NUL", 0, nullptr},
        PlantedCase{"TraceAtAHardLink", {"--trace", "t.txt"}, "hard link", "t.txt", 5, kHardLink},
        PlantedCase{"WavAtAHardLinkMadeByMklink", {"--wav", "a.wav"}, "mklink /h", "a.wav", 5, kHardLink},
        PlantedCase{"FrameNameTaken", {"--frames", "fr"}, "file", "fr/frame-000000.png", 5, kExists},
        PlantedCase{"FrameNameAHardLink", {"--frames", "fr"}, "hard link", "fr/frame-000000.png", 5, kExists},
        PlantedCase{"FrameNameALinkToNothing",
                    {"--frames", "fr"},
                    "dangling link",
                    "fr/frame-000000.png",
                    5,
                    kExists}),
    [](const ::testing::TestParamInfo<PlantedCase> &i) { return std::string(i.param.name); });

// ---- Names and messages outside ASCII ---------------------------------------------

// Wine takes the command line's bytes in the Unix locale's character set
// and gives the C locale's language, US English: ANSI code page 1252 and
// console (OEM) code page 437.
const std::vector<std::string> kUtf8Locale = {"LC_ALL=C.UTF-8"};

// A missing folder's name in a message: Ä is in both code pages (C4h in
// 1252, 8Eh in 437), Ω in 437 only (EAh).
const std::string kMissing = "Ä-Ω/trace.txt";

struct MessageCase {
    const char *name;
    const char *exe;
    std::vector<std::string> args;
    int status;
    bool console;          // run with standard output on a terminal: a Wine console
    bool err_redirected;   // standard error a file even so
    const char *expected;  // bytes in standard error (or the terminal's text)
};

void PrintTo(const MessageCase &c, std::ostream *os) { *os << c.name; }

class WindowsMessageTest : public WindowsSimTest, public ::testing::WithParamInterface<MessageCase> {};

// The text a terminal got, its control sequences (Wine's console moves
// the cursor between characters) and CRs left out.
std::string TerminalText(const std::string &bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            i += 2;
            while (i < bytes.size() && !(bytes[i] >= '@' && bytes[i] <= '~')) ++i;
        } else if (bytes[i] != '\r') {
            text += bytes[i];
        }
    }
    return text;
}

// A message naming a file or a word from the command line: on a console
// as the characters themselves (WriteConsoleW; Wine's console shows them
// to the terminal in UTF-8), redirected in the console's code page (437),
// and without a console in the ANSI code page (1252), "?" for a character
// it lacks.
TEST_P(WindowsMessageTest, NamesComeOutInTheConsolesCodePage) {
    const MessageCase &c = GetParam();
    InstallGame();
    const std::string exe = c.exe == std::string("sim") ? kSimExe : kDesktopExe;
    std::vector<std::string> env = WineEnv();
    env.insert(env.end(), kUtf8Locale.begin(), kUtf8Locale.end());
    std::string err;
    if (!c.console) {
        std::vector<std::string> argv = {kWine, exe};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(RunInFolder(argv, env, 120, nullptr, &err), c.status);
    } else {
        // script(1) runs the command on a terminal of its own, standard
        // input, output and error on it unless redirected.
        std::string command = "exec '" + kWine + "' '" + exe + "'";
        for (const std::string &arg : c.args) command += " '" + arg + "'";
        command += " </dev/null";
        if (c.err_redirected) command += " 2>'" + Path("err.txt") + "'";
        std::string terminal;
        EXPECT_EQ(RunInFolder({"script", "-qec", command, "/dev/null"}, env, 120, &terminal), c.status);
        err = c.err_redirected ? ReadFile("err.txt") : TerminalText(terminal);
    }
    EXPECT_NE(err.find(c.expected), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Names, WindowsMessageTest,
    ::testing::Values(
        MessageCase{"NoConsoleAnsi",
                    "sim",
                    {"--trace", kMissing, "--keys", "Esc", "zarn"},
                    5,
                    false,
                    false,
                    "cannot write \xC4-?/trace.txt: "},
        MessageCase{"UsageErrorAnsi", "sim", {"--max-ms", "für"}, 2, false, false, "'f\xFCr' is not"},
        MessageCase{
            "DesktopUsageErrorAnsi", "desktop", {"--scale", "für"}, 2, false, false, "'f\xFCr' is not"},
        MessageCase{"ConsoleRedirectedOem",
                    "sim",
                    {"--trace", kMissing, "--keys", "Esc", "zarn"},
                    5,
                    true,
                    true,
                    "cannot write \x8E-\xEA/trace.txt: "},
        MessageCase{"ConsoleUnicode",
                    "sim",
                    {"--trace", kMissing, "--keys", "Esc", "zarn"},
                    5,
                    true,
                    false,
                    "Ä-Ω/trace.txt"},
        MessageCase{"DesktopConsoleUnicode", "desktop", {"--scale", "Ä-Ω"}, 2, true, false, "'Ä-Ω' is not"}),
    [](const ::testing::TestParamInfo<MessageCase> &i) { return std::string(i.param.name); });

// Names outside the ANSI code page work: the words come from the UTF-16
// command line and the files are opened by their UTF-16 names.
TEST_F(WindowsSimTest, OutputsTakeNamesOutsideTheAnsiCodePage) {
    InstallGame();
    for (const char *folder : {"Spiele für Ä", "Ωμέγα"}) ASSERT_EQ(mkdir(Path(folder).c_str(), 0755), 0);
    std::vector<std::string> env = WineEnv();
    env.insert(env.end(), kUtf8Locale.begin(), kUtf8Locale.end());
    std::string err;
    EXPECT_EQ(RunInFolder({kWine, kSimExe, "--keys", "Down Up Enter", "--trace", "Ωμέγα/trace Ж.txt", "--wav",
                           "Spiele für Ä/speaker.wav", "--frames", "Ωμέγα/Bilder ß", "zarn"},
                          env, 120, nullptr, &err),
              0)
        << err;
    EXPECT_GT(ReadFile("Ωμέγα/trace Ж.txt").size(), 1000u);
    EXPECT_GT(ReadFile("Spiele für Ä/speaker.wav").size(), 44u);
    EXPECT_GT(EntriesOf(Path("Ωμέγα/Bilder ß")).size(), 100u);
    EXPECT_EQ(ReadFile("gkfile02.bat"), kPlayScript);
}

// ---- The desktop program, gkmenu.exe ----------------------------------------------

// The palette uploads of a run up to the menu's first key read: the logo's
// fade in and out, and the menu's fade in.
const int kUploadsBeforeTheMenu = 71;

// gkmenu.exe on an X server of the test's own, its sound going to
// audio.raw through SDL's disk audio driver.
class WindowsDesktopTest : public WindowsSimTest {
protected:
    void TearDown() override {
        StopProcess(program_);
        x_.Stop();
        if (run_lock_ >= 0) close(run_lock_);
        WindowsSimTest::TearDown();
    }

    // Starts gkmenu.exe in the game folder, waits until the menu waits for
    // a key and gives its window the focus; the window's id, or "" with a
    // test failure. The menu waits however long the machine takes to get
    // there: its fade in all in the trace, nothing races the logo.
    std::string StartInTheMenu(bool window_manager) {
        struct stat st;
        EXPECT_EQ(stat(kDesktopExe.c_str(), &st), 0)
            << kDesktopExe << " is not built: cmake --preset windows && cmake --build --preset windows";
        EXPECT_EQ(MissingTools({"Xvfb", "xdotool", "wmctrl"}), "")
            << "not installed (tools/setup-debian.sh installs them)";
        EXPECT_EQ(MakeWinePrefix(kDesktopPrefix), "");
        // One windowed run at a time, from before the wait for the last
        // one's wineserver to the end of the test.
        const std::string lock_path = kDesktopPrefix + ".run";
        run_lock_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_TRUE(run_lock_ >= 0 && flock(run_lock_, LOCK_EX) == 0) << "cannot lock " << lock_path;
        EXPECT_EQ(RunTool({"/usr/lib/wine/wineserver", "-w"}, WineEnv(kDesktopPrefix), nullptr, 60), 0);
        std::string why;
        if (!x_.Start(dir_, "1280x1024x24", window_manager, why)) {
            ADD_FAILURE() << why;
            return "";
        }
        std::vector<std::string> env = x_.Env(WineEnv(kDesktopPrefix));
        env.push_back("DISPLAY=" + x_.Display());
        env.push_back("SDL_AUDIODRIVER=disk");
        env.push_back("SDL_DISKAUDIOFILE=" + Path("audio.raw"));
        ProcessSpec launch;
        launch.argv = {kWine,          kDesktopExe,        "--trace", Path("trace.txt"),
                       "--timing-log", Path("timing.log"), "--",      "zarn"};
        launch.env = env;
        launch.dir = dir_;
        launch.out_path = Path(".out");
        launch.err_path = Path(".err");
        program_ = StartProcess(launch, why);
        if (program_ <= 0) {
            ADD_FAILURE() << why;
            return "";
        }
        bool in_menu = false;
        for (int i = 0; i < 600 && !in_menu && !ProcessEnded(program_); ++i) {
            in_menu = CountUploads(ParseTrace(ReadFile("trace.txt"))) >= kUploadsBeforeTheMenu;
            if (!in_menu) usleep(100000);
        }
        if (!in_menu) {
            ADD_FAILURE() << "the menu never showed; the program said: " << ReadFile(".err");
            return "";
        }
        std::string window;
        x_.Tool({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^GRAVLOK$"}, &window, 30);
        window = window.substr(0, window.find('\n'));
        if (window.empty()) {
            ADD_FAILURE() << "no window named GRAVLOK";
            return "";
        }
        x_.Tool({"xdotool", "windowfocus", "--sync", window});
        return window;
    }

    int WaitProgram() { return WaitProcess(program_, 60); }

    XSession x_;
    pid_t program_ = -1;
    int run_lock_ = -1;
};

// Down, Up, Enter as X key events in gkmenu.exe's window: the step script,
// and the two clicks and the sweep it handed to SDL's disk audio driver
// (less any underrun's silence) each sample for sample the simulated PC's
// of the same keys at the machine times they were read.
TEST_F(WindowsDesktopTest, KeyEventsWriteTheScriptAndSoundAsSimulated) {
    InstallGame();
    ASSERT_NE(StartInTheMenu(false), "");
    EXPECT_EQ(x_.Tool({"xdotool", "key", "--delay", "150", "Down", "Up", "Return"}), 0);
    ASSERT_EQ(WaitProgram(), 0) << ReadFile(".err");
    EXPECT_EQ(ReadFile("gkfile02.bat"), kPlayScript);
    EXPECT_EQ(ReadFile("gkfile02.bat").size(), 97u);

    const auto events = ParseTrace(ReadFile("trace.txt"));
    mkdir(Path("sim").c_str(), 0755);
    for (const char *name : {"config.dta", "zarn.dat", "gk-menu.dat"})
        WriteFile("sim/" + std::string(name), ReadFile(name));
    const SimResult sim = RunProgramIn("sim", {"zarn"}, KeysAsRead(events), Path("sim/speaker.wav"));
    EXPECT_EQ(sim.status, 0);
    EXPECT_EQ(FirstLineDifference(sim.trace, ReadFile("trace.txt")), "")
        << "the Windows desktop's trace differs from the simulated PC's";
    int underruns = 0;
    const std::vector<int16_t> heard =
        HeardWithoutUnderruns(Path("audio.raw"), Path("timing.log"), underruns);
    RecordProperty("underruns", underruns);
    ExpectClicksAndSweepAs(heard, sim.wav);
}

enum WindowsBreakBy { kCtrlCKey, kCtrlPauseKey, kBreakKey, kConsoleCtrlC, kClosedWindow };
// F12 in the menu: the screenshot takes the first free name, past a hard
// link and a file planted at the first two, neither written through; the
// timing log replaced an earlier one of its own.
TEST_F(WindowsDesktopTest, F12SavesPastPlantedNames) {
    InstallGame();
    const std::string victim = "someone else's file\n";
    WriteFile("notes.txt", victim);
    ASSERT_EQ(link(Path("notes.txt").c_str(), Path("gkmenu-0001.png").c_str()), 0);
    WriteFile("gkmenu-0002.png", "left over\n");
    WriteFile("timing.log", std::string(100000, 'w'));
    ASSERT_NE(StartInTheMenu(false), "");
    EXPECT_EQ(x_.Tool({"xdotool", "key", "F12"}), 0);
    for (int i = 0; i < 300 && ReadFile(".err").find("saved") == std::string::npos; ++i) usleep(100000);
    EXPECT_EQ(x_.Tool({"xdotool", "key", "Escape"}), 0);
    ASSERT_EQ(WaitProgram(), 0) << ReadFile(".err");
    const std::string err = WithoutCr(ReadFile(".err"));  // SDL's disk driver has its say too
    EXPECT_NE(err.find("gkmenu: saved gkmenu-0003.png\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("cannot write"), std::string::npos) << err;
    EXPECT_EQ(ReadFile("gkmenu-0003.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(ReadFile("notes.txt"), victim) << "written through a planted name";
    EXPECT_EQ(ReadFile("gkmenu-0002.png"), "left over\n");
    EXPECT_EQ(ReadFile("timing.log").find(std::string(64, 'w')), std::string::npos)
        << "the earlier timing log was not truncated";
}

struct WindowsBreak {
    const char *name;
    WindowsBreakBy by;
};
void PrintTo(const WindowsBreak &c, std::ostream *os) { *os << c.name; }

class WindowsDesktopBreakTest : public WindowsDesktopTest,
                                public ::testing::WithParamInterface<WindowsBreak> {};

// A break in the menu: Ctrl+C and Ctrl+Break in the window (X's Pause with
// Control, or its Break, which xdotool types as Control and Pause; Wine
// makes either the virtual key VK_CANCEL), Ctrl+C at the console (Wine
// makes a SIGINT to the process the console's Ctrl+C event) and a closed
// window each end the run with 255, "^C" and no step script.
TEST_P(WindowsDesktopBreakTest, EndsWithStatus255AndNoScript) {
    InstallGame();
    const std::string window = StartInTheMenu(GetParam().by == kClosedWindow);
    ASSERT_NE(window, "");
    switch (GetParam().by) {
        case kCtrlCKey: EXPECT_EQ(x_.Tool({"xdotool", "key", "ctrl+c"}), 0); break;
        case kCtrlPauseKey: EXPECT_EQ(x_.Tool({"xdotool", "key", "ctrl+Pause"}), 0); break;
        case kBreakKey: EXPECT_EQ(x_.Tool({"xdotool", "key", "Break"}), 0); break;
        case kConsoleCtrlC: kill(program_, SIGINT); break;
        case kClosedWindow: EXPECT_EQ(x_.Tool({"wmctrl", "-c", "GRAVLOK"}), 0); break;
    }
    EXPECT_EQ(WaitProgram(), 255) << ReadFile(".err");
    EXPECT_FALSE(Exists("gkfile02.bat"));
    EXPECT_EQ(WithoutCr(ReadFile(".out")), "^C\n");
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, WindowsDesktopBreakTest,
    ::testing::Values(WindowsBreak{"CtrlCKey", kCtrlCKey}, WindowsBreak{"CtrlPauseKey", kCtrlPauseKey},
                      WindowsBreak{"BreakKey", kBreakKey}, WindowsBreak{"ConsoleCtrlC", kConsoleCtrlC},
                      WindowsBreak{"ClosedWindow", kClosedWindow}),
    [](const ::testing::TestParamInfo<WindowsBreak> &i) { return std::string(i.param.name); });

// ---- The Windows download: gkmenu-<version>-windows-x86_64.zip --------------------------

class ReleaseDistWindowsTest : public WindowsSimTest {};

// What the player gets: the two programs, needing no DLL that Windows does
// not have; the sample game folder; the texts in CR LF lines, README.txt
// and LICENSE.txt the project's own; and the sample folder's Down, Up,
// Enter run from the unzipped folder as README.txt says.
TEST_F(ReleaseDistWindowsTest, ZipHoldsProgramsThatRunFromTheGameFolder) {
    const std::string zip = DistPath(ReleaseName("-windows-x86_64.zip"));
    ASSERT_EQ(MissingDownload(zip), "");
    std::string why;
    ASSERT_TRUE(Unzip(zip, Path("unzipped"), why)) << why;
    const std::string top = "unzipped/" + ReleaseName("-windows-x86_64") + "/";
    std::vector<std::string> expected = {
        "LICENSE.txt", "NOTICES-MinGW-w64.txt", "NOTICES-SDL2.txt", "NOTICES-zlib.txt", "README.txt",
        "game",        "gkmenu-sim.exe",        "gkmenu.exe"};
    EXPECT_EQ(EntriesOf(Path(top)), expected);
    EXPECT_EQ(EntriesOf(Path(top + "game")), EntriesOf(SourcePath("game")));

    for (const char *exe : {"gkmenu.exe", "gkmenu-sim.exe"}) {
        SCOPED_TRACE(exe);
        std::string headers;
        ASSERT_EQ(RunTool({"x86_64-w64-mingw32-objdump", "-p", Path(top + exe)}, {}, &headers), 0);
        std::istringstream lines(headers);
        int dlls = 0;
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find("DLL Name: ");
            if (at == std::string::npos) continue;
            std::string dll = line.substr(at + 10);
            std::transform(dll.begin(), dll.end(), dll.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            ++dlls;
            EXPECT_TRUE(dll == "kernel32.dll" || dll == "msvcrt.dll" || dll == "user32.dll" ||
                        dll == "gdi32.dll" || dll == "advapi32.dll" || dll == "shell32.dll" ||
                        dll == "ole32.dll" || dll == "oleaut32.dll" || dll == "imm32.dll" ||
                        dll == "version.dll" || dll == "winmm.dll" || dll == "setupapi.dll" ||
                        dll == "bcrypt.dll")
                << "needs " << dll << ", which Windows does not have";
        }
        EXPECT_GT(dlls, 0);
    }

    std::string readme = ReadWholeFile(SourcePath("packaging/windows/README.txt"));
    readme.replace(readme.find("@GKMENU_VERSION@"), 16, GKMENU_PROJECT_VERSION);
    const struct {
        const char *file;
        std::string source;
    } texts[] = {{"README.txt", readme},
                 {"LICENSE.txt", ReadWholeFile(SourcePath("LICENSE"))},
                 {"NOTICES-SDL2.txt", ""},
                 {"NOTICES-zlib.txt", ""},
                 {"NOTICES-MinGW-w64.txt", ""}};
    for (const auto &t : texts) {
        SCOPED_TRACE(t.file);
        const std::string bytes = ReadFile(top + t.file);
        ASSERT_FALSE(bytes.empty());
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\n') {
                ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "a line without CR at byte " << i;
            }
        }
        if (!t.source.empty()) {
            EXPECT_EQ(FirstLineDifference(t.source, WithoutCr(bytes)), "");
        }
    }

    // In the sample folder: ..\gkmenu-sim.exe zarn, Down, Up, Enter.
    std::string out, err;
    const std::vector<std::string> argv = {kWine, Path(top + "gkmenu-sim.exe"), "--keys", "Down Up Enter",
                                           "zarn"};
    const std::string here = dir_;
    dir_ = Path(top + "game");
    EXPECT_EQ(RunInFolder(argv, WineEnv(), 120, &out, &err), 0) << err;
    dir_ = here;
    EXPECT_EQ(ReadFile(top + "game/gkfile02.bat"), kPlayScript);
    EXPECT_EQ(RunTool({kWine, Path(top + "gkmenu.exe"), "--version"}, WineEnv(), &out, 120), 0);
    EXPECT_NE(out.find(GKMENU_PROJECT_VERSION), std::string::npos) << out;
}

}  // namespace
