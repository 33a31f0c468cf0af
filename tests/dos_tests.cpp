// GKMENU.COM, the real-mode DOS program, in DOSBox: the game's batch chain
// from GRAVLOK.BAT on, the console messages on the text screen, the
// machine services it calls (GKTRACE.COM's trace) against the simulated
// PC's, Ctrl-Break, its pictures and its speaker against the simulated
// PC's frames and sound, and its stack measured in use (GKSTACK.COM).
//
// Each test has a folder of its own with C:\ in it, its own Xvfb and its
// own DOSBox (tests/dos/dosbox_session.h). Without the 16-bit build (a
// machine whose g++ cannot make i386 code) the tests skip and say why;
// without DOSBox, Xvfb or xdotool, which tools/setup-debian.sh installs,
// they fail.
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "dos/avi_capture.h"
#include "dos/dosbox_session.h"
#include "support/game_folder.h"
#include "support/process.h"
#include "support/release.h"

#ifndef GKMENU_DOS_COM
#define GKMENU_DOS_COM ""
#endif

namespace {

// GKMENU.COM's folder holds the other DOS programs of the build.
std::string DosBuild(const std::string &name) {
    const std::string com = GKMENU_DOS_COM;
    return com.substr(0, com.rfind('/') + 1) + name;
}

std::string SkipReason() {
    if (std::string(GKMENU_DOS_COM).empty()) return "GKMENU.COM is not built here (no 16-bit i386 g++)";
    return "";
}

// Batch lines, CR LF, that run `command` and write its exit status as
// "status 0", "status 1" (1 to 254) or "status 255" into `file`.
std::string RunRecordingStatus(const std::string &command, const std::string &file, int tag) {
    const std::string t = std::to_string(tag);
    return command + "\r\n" + "if errorlevel 255 goto a" + t + "\r\n" + "if errorlevel 1 goto b" + t +
           "\r\n" + "echo status 0>" + file + "\r\ngoto c" + t + "\r\n" + ":a" + t + "\r\necho status 255>" +
           file + "\r\ngoto c" + t + "\r\n" + ":b" + t + "\r\necho status 1>" + file + "\r\n" + ":c" + t +
           "\r\n";
}

class DosBoxTest : public GameFolderTest {
protected:
    void SetUp() override {
        GameFolderTest::SetUp();
        if (!SkipReason().empty()) GKMENU_SKIP(SkipReason());
        const std::string missing = MissingTools({"dosbox", "Xvfb", "xdotool"});
        ASSERT_EQ(missing, "") << "not installed (tools/setup-debian.sh installs them)";
        session_.reset(new DosBoxSession(dir_));
        mkdir(Path("sim").c_str(), 0755);
    }

    void TearDown() override {
        session_.reset();
        GameFolderTest::TearDown();
    }

    void PutOnDrive(const std::string &from, const std::string &dos_name) {
        const std::string bytes = ReadWholeFile(from);
        ASSERT_FALSE(bytes.empty()) << "nothing to copy from " << from;
        Put(session_->Drive() + "/" + dos_name, bytes);
    }

    static void Put(const std::string &path, const std::string &bytes) {
        std::string why;
        ASSERT_TRUE(WriteWholeFile(path, bytes, why)) << why;
    }

    // config.dta and the two pictures, on C:\ and in the simulated PC's
    // folder alike.
    void PutGameData() {
        for (const std::string &folder : {session_->Drive(), Path("sim")}) {
            Put(folder + "/config.dta", "");
            for (const char *picture : {"zarn.dat", "gk-menu.dat"}) {
                Put(folder + "/" + picture, ReadWholeFile(SourcePath("game/") + picture));
            }
        }
    }

    // The player's folder: the data, the chain of batch files and programs,
    // and GKMENU.COM from `com` unless that is "".
    void PutChain(const std::string &com = GKMENU_DOS_COM) {
        PutGameData();
        if (!com.empty()) PutOnDrive(com, "GKMENU.COM");
        PutOnDrive(SourcePath("tests/dos/GRAVLOK.BAT"), "GRAVLOK.BAT");
        PutOnDrive(SourcePath("tests/dos/gkfile00.bat"), "gkfile00.bat");
        PutOnDrive(DosBuild("stubs/gk.dat"), "gk.dat");
        PutOnDrive(DosBuild("stubs/ORDER.COM"), "ORDER.COM");
    }

    void Start(const std::string &test_bat) {
        std::string why;
        ASSERT_TRUE(session_->Start(test_bat, why)) << why;
    }

    // The same program on the simulated PC, in the folder "sim".
    SimResult Sim(const std::vector<std::string> &args, const std::string &keys,
                  const std::string &wav = "") {
        return RunProgramIn("sim", args, keys, wav);
    }

    std::unique_ptr<DosBoxSession> session_;
};

// ---- The chain: GRAVLOK.BAT, GKMENU.COM, gkfile02.bat, the game, gkfile00 ----

struct ChainCase {
    const char *name;
    const char *keys;       // in the first menu
    const char *chain_log;  // what the stubs and gkfile00 logged
};

void PrintTo(const ChainCase &c, std::ostream *out) { *out << c.name; }

// The chain as the player starts it, `before` the batch lines that come
// first: GRAVLOK one two three. Play and order return through gkfile00 to
// a second menu, which is left with Esc.
void RunChain(DosBoxSession &session, const ChainCase &c, const std::string &before = "") {
    std::string why;
    ASSERT_TRUE(session.Start(before + "call GRAVLOK.BAT one two three\r\n", why)) << why;
    ASSERT_TRUE(session.WaitForGraphics(30)) << "GKMENU never showed graphics; " << session.Log();
    session.Keys(c.keys);
    const bool loops = c.chain_log[0] != 0;
    if (loops) {
        ASSERT_TRUE(session.WaitForFile("CHAIN.LOG", "gkfile00", 60)) << "gkfile00 never ran";
        ASSERT_TRUE(session.WaitForGraphics(30)) << "gkfile00 did not bring the menu back";
        session.Keys("Escape");
    }
    ASSERT_TRUE(session.WaitForExit(60)) << "the chain did not end";

    EXPECT_EQ(session.DosFileExists("CHAIN.LOG") ? ReadWholeFile(session.DosFile("CHAIN.LOG")) : "",
              c.chain_log);
    // The game lies under its own name again, the last menu's script does
    // nothing, and the program left no temporary file.
    EXPECT_TRUE(session.DosFileExists("gk.dat"));
    EXPECT_FALSE(session.DosFileExists("gk.exe"));
    EXPECT_EQ(ReadWholeFile(session.DosFile("gkfile02.bat")), "@echo off\r\n");
    EXPECT_FALSE(session.DosFileExists("gkfile02.tmp"));
}

const ChainCase kChainCases[] = {
    {"DownUpEnterPlays", "Down Up Return", "C:\\GK.EXE one two three\r\ngkfile00 one two three\r\n"},
    {"TwoEnterOrders", "2 Return", "C:\\ORDER.COM\r\ngkfile00 one two three\r\n"},
    {"EscRunsNothing", "Escape", ""},
    {"ThreeRunsNothing", "3", ""},
};

class DosChainTest : public DosBoxTest, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(DosChainTest, RunsWhatTheMenuChose) {
    PutChain();
    RunChain(*session_, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Keys, DosChainTest, ::testing::ValuesIn(kChainCases),
                         [](const ::testing::TestParamInfo<ChainCase> &instance) {
                             return std::string(instance.param.name);
                         });

// ---- The chain when GKMENU cannot run: no step script, the chain ends ----------------------

struct CannotRunCase {
    const char *name;
    const char *before;  // batch lines before GRAVLOK
    bool gkmenu_there;
    const char
        *message;  // on the screen afterwards, also when standard output is redirected; "" for none of ours
};

void PrintTo(const CannotRunCase &c, std::ostream *out) { *out << c.name; }

class DosCannotRunTest : public DosBoxTest, public ::testing::WithParamInterface<CannotRunCase> {};

// The last run chose play, and its gkfile02.bat is still there. GKMENU
// then cannot run: DOS leaves ERRORLEVEL at 0 when it cannot load a
// program at all, so GRAVLOK must not run the old script (which looped
// through the game and gkfile00 without end).
TEST_P(DosCannotRunTest, RunsNoStepScriptAndEnds) {
    const CannotRunCase &c = GetParam();
    PutChain();
    PutOnDrive(DosBuild("stubs/EATMEM.COM"), "EATMEM.COM");
    PutOnDrive(DosBuild("stubs/SCRDUMP.COM"), "SCRDUMP.COM");
    if (!c.gkmenu_there) {
        ASSERT_EQ(unlink(session_->DosFile("GKMENU.COM").c_str()), 0);
    }
    std::string why;
    ASSERT_TRUE(WriteWholeFile(session_->DosFile("gkfile02.bat"), kPlayScript, why)) << why;
    // The pause keeps DOSBox from ending before the session sees it start.
    const bool says = c.message[0] != 0;
    Start(std::string("pause\r\n") + c.before + "cls\r\ncall GRAVLOK.BAT one two three\r\n" +
          (says ? "GKMENU zarn >OUT.TXT\r\n" : "") + "SCRDUMP\r\n");
    session_->Keys("space");
    ASSERT_TRUE(session_->WaitForExit(60)) << "the chain did not end";
    EXPECT_FALSE(session_->DosFileExists("CHAIN.LOG")) << ReadWholeFile(session_->DosFile("CHAIN.LOG"));
    EXPECT_FALSE(session_->DosFileExists("gkfile02.bat"));
    const std::string screen = ReadWholeFile(session_->DosFile("SCREEN.BIN"));
    ASSERT_EQ(screen.size(), 4014u) << "SCRDUMP did not run";
    std::string text;
    for (int i = 0; i < 4000; i += 2) text += screen[i];
    if (says) {
        // Once from GRAVLOK, once with standard output in OUT.TXT.
        const size_t first = text.find(c.message);
        ASSERT_NE(first, std::string::npos) << text;
        EXPECT_NE(text.find(c.message, first + 1), std::string::npos) << "redirected away: " << text;
        EXPECT_EQ(ReadWholeFile(session_->DosFile("OUT.TXT")), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chain, DosCannotRunTest,
    ::testing::Values(CannotRunCase{"GkmenuMissing", "", false, ""},
                      // 5 KB: DOS cannot load the 7.7 KB program.
                      CannotRunCase{"TooLittleMemoryToLoad", "EATMEM 5\r\n", true, ""},
                      // 20 KB: DOS loads it, but it needs 30 KB to run.
                      CannotRunCase{"TooLittleMemoryToRun", "EATMEM 20\r\n", true, "Not enough memory."}),
    [](const ::testing::TestParamInfo<CannotRunCase> &tested) { return std::string(tested.param.name); });

// ---- No clock tick at all: the start-up does not hang --------------------------------------

// A parent program left IRQ0 masked: the BIOS tick count stands still. The
// pause's calibration gives up after a bounded wait and the program runs,
// its pauses paced by a busy loop of a default rate.
TEST_F(DosBoxTest, RunsWithTheClockTickMasked) {
    PutGameData();
    PutOnDrive(GKMENU_DOS_COM, "GKMENU.COM");
    PutOnDrive(DosBuild("stubs/IRQ0.COM"), "IRQ0.COM");
    Start("IRQ0 OFF\r\nGKMENU zarn\r\nIRQ0 ON\r\n");
    ASSERT_TRUE(session_->WaitForGraphics(30)) << "GKMENU never showed graphics; " << session_->Log();
    session_->Keys("Escape");
    EXPECT_TRUE(session_->WaitForFile("gkfile02.bat", "@echo off", 120)) << "GKMENU did not finish";
    EXPECT_TRUE(session_->WaitForExit(30));
}

// ---- The machine services, traced, against the simulated PC -------------------------------

struct TraceCase {
    const char *name;
    const char *args;      // the command line
    const char *folder;    // "game", "no-config", "no-logo", "config-dir", "script-dir", "temp-dir"
    const char *keys;      // typed in DOSBox (xdotool names)
    const char *sim_keys;  // the same keys for the simulated PC
};

void PrintTo(const TraceCase &c, std::ostream *out) { *out << c.name; }

class DosTraceTest : public DosBoxTest, public ::testing::WithParamInterface<TraceCase> {};

// The trace without times, and without the simulated PC's own events
// (frames written, file errors, which GKTRACE.COM does not see one by one).
std::vector<std::string> ComparableEvents(const std::string &trace, bool timed) {
    std::vector<std::string> lines;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        if (timed) line = line.substr(line.find(' ') + 1);
        if (line.rfind("frame ", 0) == 0 || line.rfind("file-error ", 0) == 0) continue;
        lines.push_back(line);
    }
    return lines;
}

std::string Shorten(const std::string &line) { return line.size() > 90 ? line.substr(0, 90) + "..." : line; }

TEST_P(DosTraceTest, SameServicesAsTheSimulatedPc) {
    const TraceCase &c = GetParam();
    const std::string folder = c.folder;
    PutGameData();
    for (const std::string &place : {session_->Drive(), Path("sim")}) {
        if (folder == "no-config") {
            ASSERT_EQ(unlink((place + "/config.dta").c_str()), 0);
        }
        if (folder == "no-logo") {
            ASSERT_EQ(unlink((place + "/zarn.dat").c_str()), 0);
        }
        if (folder == "config-dir") {
            ASSERT_EQ(unlink((place + "/config.dta").c_str()), 0);
            ASSERT_EQ(mkdir((place + "/config.dta").c_str(), 0755), 0);
        }
        // A directory where the step script or its temporary file goes.
        if (folder == "script-dir") {
            ASSERT_EQ(mkdir((place + "/gkfile02.bat").c_str(), 0755), 0);
        }
        // A folder at the scratch file's name blocks nothing: GKMENU.COM
        // takes another 8.3 name, so the run is the simulated PC's run
        // without it.
        if (folder == "temp-dir" && place == session_->Drive()) {
            ASSERT_EQ(mkdir((place + "/gkfile02.tmp").c_str(), 0755), 0);
        }
    }
    PutOnDrive(DosBuild("GKTRACE.COM"), "GKTRACE.COM");
    const bool graphics = c.keys[0] != 0;
    // A run without the title ends in a moment, and DOSBox with it, before
    // the session has seen DOSBox come up: such a run waits for a key first.
    Start(std::string(graphics ? "" : "pause\r\n") +
          RunRecordingStatus(std::string("GKTRACE ") + c.args, "STATUS.TXT", 1));
    if (!graphics) session_->Keys("space");
    if (graphics) {
        // The keys reach the BIOS's queue before the menu's first read, as
        // the simulated PC's do at time 0: DOSBox is held at the first
        // picture while they are typed (else the menu's glow would run
        // a loaded host's delay's worth of uploads before them).
        ASSERT_TRUE(session_->WaitForGraphics(30, true)) << "no graphics; " << session_->Log();
        session_->Keys(c.keys);
        session_->Release();
    }
    ASSERT_TRUE(session_->WaitForExit(90)) << "the program did not end";

    std::vector<std::string> args;
    if (c.args[0] != 0) args.push_back(c.args);
    const SimResult sim = Sim(args, c.sim_keys);

    const std::vector<std::string> want = ComparableEvents(sim.trace, true);
    const std::vector<std::string> got =
        ComparableEvents(ReadWholeFile(session_->DosFile("GKTRACE.TXT")), false);
    size_t first_difference = 0;
    while (first_difference < want.size() && first_difference < got.size() &&
           want[first_difference] == got[first_difference]) {
        ++first_difference;
    }
    EXPECT_EQ(got.size(), want.size()) << "events in DOSBox and on the simulated PC";
    if (first_difference < std::max(want.size(), got.size())) {
        ADD_FAILURE() << "event " << first_difference << " differs:\n  simulated PC: "
                      << (first_difference < want.size() ? Shorten(want[first_difference]) : "(none)")
                      << "\n  DOSBox:       "
                      << (first_difference < got.size() ? Shorten(got[first_difference]) : "(none)");
    }

    EXPECT_EQ(ReadWholeFile(session_->DosFile("STATUS.TXT")),
              "status " + std::to_string(sim.status) + "\r\n");
    struct stat st;
    const bool sim_wrote = stat(Path("sim/gkfile02.bat").c_str(), &st) == 0 && S_ISREG(st.st_mode);
    EXPECT_EQ(stat(session_->DosFile("gkfile02.bat").c_str(), &st) == 0 && S_ISREG(st.st_mode), sim_wrote);
    if (sim_wrote) {
        EXPECT_EQ(ReadWholeFile(session_->DosFile("gkfile02.bat")), ReadWholeFile(Path("sim/gkfile02.bat")));
    }
    if (folder == "temp-dir") {
        EXPECT_TRUE(stat(session_->DosFile("gkfile02.tmp").c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            << "the folder in the way is gone";
    } else {
        EXPECT_FALSE(session_->DosFileExists("gkfile02.tmp"));
    }
    EXPECT_FALSE(session_->DosFileExists("gkfile02.tm1")) << "a scratch file was left";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DosTraceTest,
    ::testing::Values(
        TraceCase{"DownUpEnter", "zarn", "game", "Down Up Return", "Down Up Enter"},
        TraceCase{"TwoThenEnter", "zarn", "game", "2 Return", "2 Enter"},
        TraceCase{"Esc", "zarn", "game", "Escape", "Esc"}, TraceCase{"Three", "zarn", "game", "3", "3"},
        // The grey page keys (E0h through the enhanced BIOS calls) and Space.
        TraceCase{"PageKeysAndSpace", "zarn", "game", "Next Next Prior space", "PgDn PgDn PgUp Space"},
        // Capital P and Q move like Down and Page Down; grey arrows; a digit.
        TraceCase{"CapitalsArrowsAndDigit", "zarn", "game", "shift+p shift+q 1 Right Left Return",
                  "P Q 1 Right Left Enter"},
        TraceCase{"AltDLeaves", "zarn", "game", "Down alt+d", "Down Alt+D"},
        TraceCase{"WithoutConfiguration", "zarn", "no-config", "", ""},
        TraceCase{"KeywordInCapitals", "ZARN", "game", "", ""}, TraceCase{"NoKeyword", "", "game", "", ""},
        TraceCase{"LogoMissing", "zarn", "no-logo", "Return", "Enter"},
        TraceCase{"MarkerIsADirectory", "zarn", "config-dir", "3", "3"},
        TraceCase{"StepScriptIsADirectory", "zarn", "script-dir", "Return", "Enter"},
        TraceCase{"TemporaryFileIsADirectory", "zarn", "temp-dir", "Return", "Enter"}),
    [](const ::testing::TestParamInfo<TraceCase> &instance) { return std::string(instance.param.name); });

// ---- Ctrl-Break -----------------------------------------------------------------------------
//
// DOSBox takes no Ctrl-Break from X, so BREAKKEY.COM, a resident helper,
// makes F10 do what the BIOS does on Ctrl-Break: empty the keyboard queue,
// put the key 0000h into it and call int 1Bh. From there on it is the DOS
// layer's own break path.

struct BreakCase {
    const char *name;
    bool after_last_key;  // during the fade after Enter, not in the menu
    const char *sim_keys;
};

void PrintTo(const BreakCase &c, std::ostream *out) { *out << c.name; }

class DosBreakTest : public DosBoxTest, public ::testing::WithParamInterface<BreakCase> {};

double MeanLevel(const RgbImage &image) {
    double sum = 0;
    for (uint8_t v : image.rgb) sum += v;
    return image.rgb.empty() ? 0 : sum / image.rgb.size();
}

TEST_P(DosBreakTest, EndsWithStatus255AndCaretC) {
    const BreakCase &c = GetParam();
    PutGameData();
    PutOnDrive(GKMENU_DOS_COM, "GKMENU.COM");
    PutOnDrive(DosBuild("stubs/SCRDUMP.COM"), "SCRDUMP.COM");
    PutOnDrive(DosBuild("stubs/BREAKKEY.COM"), "BREAKKEY.COM");
    for (const std::string &folder : {session_->Drive(), Path("sim")}) {
        Put(folder + "/gkfile02.bat", "previous\r\n");
    }
    Start("BREAKKEY\r\nSCRDUMP\r\nren SCREEN.BIN BEFORE.BIN\r\n" +
          RunRecordingStatus("GKMENU zarn", "STATUS.TXT", 1) + "SCRDUMP\r\n");
    if (!c.after_last_key) {
        ASSERT_TRUE(session_->WaitForGraphics(30)) << session_->Log();
        session_->Keys("Down F10");
    } else {
        // The keys wait for the menu, which takes Enter in its first frame
        // and fades out through white. The screen goes bright (the logo's
        // fade), dark, and bright again: then comes the break. Each is about
        // 0.75 s long. Each look is taken with DOSBox held, which runs a
        // tenth of a second between looks, and the break is typed before
        // it runs on: no phase passes unseen and no fade ends before it.
        ASSERT_TRUE(session_->WaitForGraphics(30, true)) << session_->Log();
        session_->Keys("Down Up Return");
        int phase = 0;
        const DosBoxSession::Clock::time_point until = DosBoxSession::Clock::now() + std::chrono::seconds(60);
        while (phase < 3 && DosBoxSession::Clock::now() < until) {
            const double level = MeanLevel(session_->HeldCapture());
            if (phase % 2 == 0 ? level > 128 : level < 30) ++phase;
            if (phase == 3) break;
            session_->Release();
            DosBoxSession::Sleep(0.1);
        }
        ASSERT_EQ(phase, 3) << "never saw the fade after Enter";
        session_->Keys("F10");
        session_->Release();
    }
    ASSERT_TRUE(session_->WaitForExit(60));

    const SimResult sim = Sim({"zarn"}, c.sim_keys);
    EXPECT_EQ(sim.status, 255);
    EXPECT_EQ(ReadWholeFile(session_->DosFile("STATUS.TXT")), "status 255\r\n");
    EXPECT_EQ(ReadWholeFile(session_->DosFile("gkfile02.bat")), ReadWholeFile(Path("sim/gkfile02.bat")));
    EXPECT_FALSE(session_->DosFileExists("gkfile02.tmp"));

    // Text mode back, "^C" and a line break on the cleared screen.
    const std::string screen = ReadWholeFile(session_->DosFile("SCREEN.BIN"));
    const std::string before = ReadWholeFile(session_->DosFile("BEFORE.BIN"));
    ASSERT_EQ(screen.size(), 4014u);
    ASSERT_EQ(before.size(), 4014u);
    for (int row = 0; row < 25; ++row) {
        std::string text;
        for (int col = 0; col < 80; ++col) text += screen[160 * row + 2 * col];
        const std::string want = row == 0 ? "^C" : "";
        EXPECT_EQ(text, want + std::string(80 - want.size(), ' ')) << "row " << row;
    }
    EXPECT_EQ(static_cast<int>(screen[4000]), 1) << "cursor row";
    EXPECT_EQ(static_cast<int>(screen[4001]), 0) << "cursor column";
    // Interrupt vectors 1Bh, 23h and 24h as they were before the program.
    EXPECT_EQ(screen.substr(4002), before.substr(4002));
}

INSTANTIATE_TEST_SUITE_P(Moments, DosBreakTest,
                         ::testing::Values(BreakCase{"InTheMenu", false, "Down Break"},
                                           BreakCase{"AfterTheLastKey", true, "Down Up Enter @6500:Break"}),
                         [](const ::testing::TestParamInfo<BreakCase> &instance) {
                             return std::string(instance.param.name);
                         });

// ---- Console messages: on the screen, not on standard output ----------------------------

TEST_F(DosBoxTest, MessagesGoToTheScreenBetweenEmptyLines) {
    const struct {
        const char *args;
        bool configured;
        const char *message;
        const char *step_script;  // nullptr: none written
    } cases[] = {
        {"", true, "Please type GRAVLOK to begin.", nullptr},
        {"ZARN", true, "Please type GRAVLOK to begin.", nullptr},
        {"zarnx zarn", true, "Please type GRAVLOK to begin.", nullptr},
        {"zarn", false, "Please run SETUP to configure this game.", "@echo off\r\n"},
    };
    PutOnDrive(GKMENU_DOS_COM, "GKMENU.COM");
    PutOnDrive(DosBuild("stubs/SCRDUMP.COM"), "SCRDUMP.COM");
    Put(session_->Drive() + "/config.dta", "");
    std::string bat;
    int n = 0;
    for (const auto &c : cases) {
        const std::string i = std::to_string(++n);
        if (!c.configured) bat += "if exist config.dta del config.dta\r\n";
        bat += "cls\r\n";
        bat +=
            RunRecordingStatus(std::string("GKMENU ") + c.args + " >OUT" + i + ".TXT", "ST" + i + ".TXT", n);
        bat += "SCRDUMP\r\nren SCREEN.BIN SCR" + i + ".BIN\r\n";
        bat += "if exist GKFILE02.BAT ren GKFILE02.BAT STEP" + i + ".BAT\r\n";
    }
    Start(bat);
    ASSERT_TRUE(session_->WaitForExit(60));

    n = 0;
    for (const auto &c : cases) {
        const std::string i = std::to_string(++n);
        SCOPED_TRACE(std::string("GKMENU ") + c.args);
        EXPECT_EQ(ReadWholeFile(session_->DosFile("ST" + i + ".TXT")), "status 0\r\n");
        EXPECT_TRUE(session_->DosFileExists("OUT" + i + ".TXT"));
        EXPECT_EQ(ReadWholeFile(session_->DosFile("OUT" + i + ".TXT")), "")
            << "the message went to standard output";
        EXPECT_EQ(session_->DosFileExists("STEP" + i + ".BAT"), c.step_script != nullptr);
        if (c.step_script != nullptr) {
            EXPECT_EQ(ReadWholeFile(session_->DosFile("STEP" + i + ".BAT")), c.step_script);
        }

        // The screen after cls: an empty line, the message, an empty line,
        // and the cursor at the start of the next line.
        const std::string screen = ReadWholeFile(session_->DosFile("SCR" + i + ".BIN"));
        ASSERT_EQ(screen.size(), 4014u);
        for (int row = 0; row < 25; ++row) {
            std::string text;
            for (int col = 0; col < 80; ++col) text += screen[160 * row + 2 * col];
            const std::string want = row == 1 ? std::string(c.message) : std::string();
            EXPECT_EQ(text, want + std::string(80 - want.size(), ' ')) << "row " << row;
        }
        EXPECT_EQ(static_cast<int>(screen[4000]), 3) << "cursor row";
        EXPECT_EQ(static_cast<int>(screen[4001]), 0) << "cursor column";
    }
}

// ---- Pictures: DOSBox's captures against the simulated PC's frames -------------------------

RgbImage SimFrame(const std::string &folder, const std::string &number) {
    RgbImage image;
    char name[64];
    snprintf(name, sizeof(name), "/frame-%06d.png", std::stoi(number));
    ReadPng(folder + name, image);
    return image;
}

TEST_F(DosBoxTest, LogoHoldAndMenuLookAsOnTheSimulatedPc) {
    PutGameData();
    PutOnDrive(GKMENU_DOS_COM, "GKMENU.COM");

    // The simulated PC's frames up to a while into the menu: the logo hold
    // is the last frame before the 3-second pause ends; the menu's frames
    // are those after its 71st palette upload (1 black, 17 logo fade-in,
    // 33 through white, 2 black, 17 menu fade-in, then the menu's own).
    mkdir(Path("frames").c_str(), 0755);
    EXPECT_EQ(chdir(Path("sim").c_str()), 0);
    SimOptions options;
    options.program_args = {"zarn"};
    options.max_ms = 7500;
    options.frames_dir = Path("frames");
    options.capture_trace = true;
    options.echo_console = false;
    const SimResult sim = RunSimulatedPc(options);
    EXPECT_EQ(chdir(dir_.c_str()), 0);
    uint64_t hold_end_us = 0, menu_start_us = 0;
    int uploads = 0;
    RgbImage logo;
    std::vector<RgbImage> menu;
    for (const TraceEvent &e : ParseTrace(sim.trace)) {
        if (e.name == "pause" && e.args == "3000") hold_end_us = e.time_us + 3000000;
        if (e.name == "dac-index" && e.args == "0" && ++uploads == 71) menu_start_us = e.time_us;
        if (e.name != "frame") continue;
        if (hold_end_us != 0 && e.time_us < hold_end_us) logo = SimFrame(Path("frames"), e.args);
        if (menu_start_us != 0) menu.push_back(SimFrame(Path("frames"), e.args));
    }
    ASSERT_EQ(logo.width, 320);
    ASSERT_GE(menu.size(), 9u) << "the glow shows 9 different pictures";

    Start("GKMENU zarn\r\n");
    // Each capture is taken with DOSBox held (HeldCapture), so that a slow
    // one cannot let the logo's 3-second hold pass unseen.
    ASSERT_TRUE(session_->WaitForGraphics(30, true)) << session_->Log();
    const auto best_match = [&](const RgbImage &shot, const std::vector<RgbImage> &frames) {
        long best = -1;
        for (const RgbImage &f : frames) {
            const long d = DifferingPixels(shot, f);
            if (d >= 0 && (best < 0 || d < best)) best = d;
        }
        return best;
    };
    long logo_best = -1, menu_best = -1;
    const DosBoxSession::Clock::time_point until = DosBoxSession::Clock::now() + std::chrono::seconds(40);
    while (menu_best != 0 && DosBoxSession::Clock::now() < until) {
        const RgbImage shot = session_->HeldCapture();
        const long to_logo = best_match(shot, {logo});
        if (to_logo >= 0 && (logo_best < 0 || to_logo < logo_best)) logo_best = to_logo;
        if (logo_best == 0) {
            const long to_menu = best_match(shot, menu);
            if (to_menu >= 0 && (menu_best < 0 || to_menu < menu_best)) menu_best = to_menu;
        }
        session_->Release();
        DosBoxSession::Sleep(0.1);
    }
    session_->Keys("Escape");
    session_->Release();
    EXPECT_TRUE(session_->WaitForExit(30));
    EXPECT_EQ(logo_best, 0) << "pixels off in the closest capture to the logo hold";
    EXPECT_EQ(menu_best, 0) << "pixels off in the closest capture to a menu frame";
}

// ---- The speaker: two clicks and the sweep, as on the simulated PC --------------------------

// A burst of sound: the times at which the wave crosses upwards through
// the middle (with hysteresis), separated from the next burst by at least
// 5 ms of stillness. DOSBox holds the speaker's last level when it falls
// silent and lets it sink slowly, so stillness is the absence of
// crossings, not a zero level.
struct Burst {
    std::vector<double> crossings_s;
    double Start() const { return crossings_s.front(); }
    double Length() const { return crossings_s.back() - crossings_s.front(); }
};

std::vector<Burst> Bursts(const Recording &r) {
    int peak = 1;
    for (int16_t s : r.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    const int threshold = peak / 10;
    std::vector<Burst> bursts;
    bool armed = false;
    for (size_t i = 0; i < r.samples.size(); ++i) {
        if (r.samples[i] < -threshold) {
            armed = true;
        } else if (r.samples[i] > threshold && armed) {
            armed = false;
            const double t = static_cast<double>(i) / r.rate;
            if (bursts.empty() || t - bursts.back().crossings_s.back() > 0.005) bursts.emplace_back();
            bursts.back().crossings_s.push_back(t);
        }
    }
    return bursts;
}

// The crossings of a burst counted up to the end of each fifth of it: the
// tone's course. Counted up, not fifth by fifth: DOSBox's speaker and the
// simulated PC's meet a new divisor at a different point of the running
// square wave, so a crossing near a fifth's edge falls on either side of
// it depending on where, to some microseconds, the tone changed (fifth by
// fifth that moved a fifth's rate by up to 15 % while the sweep's length
// stayed the same to 0.01 ms).
std::vector<double> Course(const Burst &b) {
    std::vector<double> crossings(5, 0.0);
    const double slice = b.Length() / 5;
    for (double t : b.crossings_s) {
        for (int i = std::min(4, static_cast<int>((t - b.Start()) / slice)); i < 5; ++i) crossings[i] += 1;
    }
    return crossings;
}

TEST_F(DosBoxTest, SpeakerSoundsAsOnTheSimulatedPc) {
    PutGameData();
    PutOnDrive(GKMENU_DOS_COM, "GKMENU.COM");
    // DOSBox loses the start of the first tone of a session: BEEP plays it.
    PutOnDrive(DosBuild("stubs/BEEP.COM"), "BEEP.COM");
    Start("BEEP\r\nGKMENU zarn\r\npause\r\n");
    ASSERT_TRUE(session_->WaitForGraphics(30)) << session_->Log();
    session_->Keys("ctrl+F6");
    session_->Keys("Down Up Return");
    ASSERT_TRUE(session_->WaitForFile("gkfile02.bat", "gkfile00", 60)) << "the program did not finish";
    session_->Keys("ctrl+F6");
    DosBoxSession::Sleep(0.5);
    session_->Keys("space");
    ASSERT_TRUE(session_->WaitForExit(30));
    const std::set<std::string> wavs = session_->CaptureFiles(".wav");
    ASSERT_EQ(wavs.size(), 1u);
    Recording dos;
    ASSERT_TRUE(ReadWav(session_->Captures() + "/" + *wavs.begin(), dos));

    EXPECT_EQ(Sim({"zarn"}, "Down Up Enter", Path("sim.wav")).status, 0);
    Recording simulated;
    ASSERT_TRUE(ReadWav(Path("sim.wav"), simulated));

    const std::vector<Burst> want = Bursts(simulated);
    const std::vector<Burst> got = Bursts(dos);
    ASSERT_EQ(want.size(), 3u) << "click, click, sweep on the simulated PC";
    ASSERT_EQ(got.size(), 3u) << "click, click, sweep in DOSBox";
    // One menu frame (three retraces) between the keys.
    for (int i = 1; i < 3; ++i) {
        EXPECT_NEAR(got[i].Start() - got[0].Start(), want[i].Start() - want[0].Start(), 0.003)
            << "burst " << i;
    }
    // A click: 1 ms of 5000 Hz, then 1 ms of 10000 Hz.
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(got[i].Length(), want[i].Length(), 0.0007) << "click " << i;
        EXPECT_NEAR(static_cast<double>(got[i].crossings_s.size()),
                    static_cast<double>(want[i].crossings_s.size()), 3)
            << "click " << i;
    }
    // The sweep: 100 steps of 1 ms, falling from about 2500 to 1200 Hz on
    // the average.
    EXPECT_NEAR(got[2].Length(), want[2].Length(), 0.1 * want[2].Length());
    const std::vector<double> got_course = Course(got[2]), want_course = Course(want[2]);
    // A steady tone of the same crossings would be 15-28 % off in the first three fifths.
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(got_course[i], want_course[i], 0.05 * want_course[i]) << "sweep, up to fifth " << i;
    }
}

// ---- Timing whatever DOSBox's CPU speed: the logo hold, the clicks, the sweep --------------

struct TimingCase {
    const char *name;
    const char *cpu;     // DOSBox's [cpu] section
    double at_prompt_s;  // how long DOSBox waits at a prompt before GKMENU runs
};

void PrintTo(const TimingCase &c, std::ostream *out) { *out << c.name; }

class DosTimingTest : public DosBoxTest, public ::testing::WithParamInterface<TimingCase> {};

// The two halves of a click (s): 5000 Hz, crossings 0.2 ms apart, then
// 10000 Hz, 0.1 ms apart. The switch lies between the last crossing of the
// one and the first of the other; the first crossing comes on the average
// half a period after the tone starts, the last half a period before it
// ends.
void ClickHalves(const Burst &click, double &at_5000_hz_s, double &at_10000_hz_s) {
    const std::vector<double> &t = click.crossings_s;
    size_t first_fast = 1;
    while (first_fast < t.size() && t[first_fast] - t[first_fast - 1] > 0.00015) ++first_fast;
    if (first_fast >= t.size()) {
        at_5000_hz_s = t.back() - t.front();
        at_10000_hz_s = 0;
        return;
    }
    const double switch_s = (t[first_fast - 1] + t[first_fast]) / 2;
    at_5000_hz_s = switch_s - t.front() + 0.0001;
    at_10000_hz_s = t.back() - switch_s + 0.00005;
}

// The length of a burst from the first edge of its square wave to the
// last: samples that differ from the one before by more than a quarter of
// the loudest sample, within a millisecond around the burst's crossings.
double EdgeSpan(const Recording &r, const Burst &b) {
    int peak = 1;
    for (int16_t v : r.samples) peak = std::max(peak, std::abs(static_cast<int>(v)));
    const size_t from = static_cast<size_t>(std::max(1.0, (b.Start() - 0.001) * r.rate));
    const size_t to =
        std::min(r.samples.size(), static_cast<size_t>((b.crossings_s.back() + 0.001) * r.rate));
    size_t first = 0, last = 0;
    for (size_t i = from; i < to; ++i) {
        if (std::abs(r.samples[i] - r.samples[i - 1]) <= peak / 4) continue;
        if (first == 0) first = i;
        last = i;
    }
    return static_cast<double>(last - first) / r.rate;
}

// The longest time the simulated PC's palette stays as it is between two
// changes (us): the logo hold, with the frames around the pause in which
// the palette is uploaded unchanged.
uint64_t LongestStillPalette(const std::vector<TraceEvent> &events) {
    uint8_t dac[768] = {};
    unsigned at = 0;
    uint64_t last_change_us = 0, longest_us = 0;
    for (const TraceEvent &e : events) {
        if (e.name == "dac-index") at = 3 * static_cast<unsigned>(std::stoul(e.args));
        if (e.name != "dac-data") continue;
        const std::string hex = e.args.substr(e.args.find(' ') + 1);
        bool changed = false;
        for (size_t i = 0; i + 1 < hex.size(); i += 2, ++at) {
            const uint8_t v = static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
            changed = changed || dac[at % 768] != v;
            dac[at % 768] = v;
        }
        if (!changed) continue;
        if (last_change_us != 0) longest_us = std::max(longest_us, e.time_us - last_change_us);
        last_change_us = e.time_us;
    }
    return longest_us;
}

// One DOSBox session per CPU setting, recorded by DOSBox's own video
// capture (every emulated frame, with the sound): the logo hold counted in
// frames, the clicks and the sweep in samples, all on the emulated clock.
TEST_P(DosTimingTest, HoldClicksAndSweepKeepTheirLength) {
    const TimingCase &c = GetParam();
    PutGameData();
    PutOnDrive(GKMENU_DOS_COM, "GKMENU.COM");
    const bool waits = c.at_prompt_s > 0;
    std::string why;
    // DOSBox loses the start of the first tone of a session: BEEP plays it.
    PutOnDrive(DosBuild("stubs/BEEP.COM"), "BEEP.COM");
    ASSERT_TRUE(
        session_->Start(std::string(waits ? "pause\r\n" : "") + "BEEP\r\nGKMENU zarn\r\n", why, c.cpu))
        << why;
    session_->Keys("ctrl+alt+F5");
    if (waits) {
        DosBoxSession::Sleep(c.at_prompt_s);
        session_->Keys("space");
    }
    ASSERT_TRUE(session_->WaitForGraphics(60)) << session_->Log();
    // Typed during the logo: the menu finds them in the BIOS's queue.
    session_->Keys("Down Up Return");
    ASSERT_TRUE(session_->WaitForFile("gkfile02.bat", "gkfile00", 90)) << "the program did not finish";
    // DOSBox leaves after the program and finishes the capture.
    ASSERT_TRUE(session_->WaitForExit(60)) << "DOSBox did not leave";
    // DOSBox starts a new file when the video mode changes: the program's
    // part is the one in 320x200.
    AviCapture avi;
    int in_mode_13h = 0;
    for (const std::string &name : session_->CaptureFiles(".avi")) {
        AviCapture part;
        ASSERT_TRUE(ReadAviCapture(ReadWholeFile(session_->Captures() + "/" + name), part, why))
            << name << ": " << why;
        if (part.width == 320 && part.height == 200) {
            avi = part;
            ++in_mode_13h;
        }
    }
    ASSERT_EQ(in_mode_13h, 1) << "captures in 320x200";

    // The logo hold: the longest stretch of frames without a change.
    size_t last_change = 0, longest = 0;
    for (size_t i = 1; i < avi.frame_hashes.size(); ++i) {
        if (avi.frame_hashes[i] == avi.frame_hashes[i - 1]) continue;
        longest = std::max(longest, i - last_change);
        last_change = i;
    }
    const double frame_s = 1 / avi.frames_per_s;
    const double still_s = static_cast<double>(longest) * frame_s;
    // The same stretch on the simulated PC, where the pause is exactly
    // 3000 ms: the palette stays still for the pause and for the frames of
    // the last upload before it and the first (unchanged) one after it.
    const SimResult sim = Sim({"zarn"}, "Down Up Enter", Path("sim.wav"));
    const double sim_still_s = static_cast<double>(LongestStillPalette(ParseTrace(sim.trace))) / 1e6;
    ASSERT_GT(sim_still_s, 3.0);
    const double hold_s = 3.0 + still_s - sim_still_s;
    EXPECT_NEAR(hold_s, 3.0, frame_s + 1e-6)
        << "logo hold: the palette still for " << longest << " frames of " << frame_s * 1000
        << " ms; on the simulated PC for " << sim_still_s << " s";

    Recording sound;
    sound.rate = avi.sample_rate;
    sound.samples = avi.samples;
    const std::vector<Burst> bursts = Bursts(sound);
    ASSERT_EQ(bursts.size(), 3u) << "click, click, sweep";
    // A click: 1 ms at 5000 Hz, then 1 ms at 10000 Hz. Its length runs
    // from the first edge of the square wave to the last: 2.000 ms on the
    // simulated PC, 1.88 to 2.09 ms in DOSBox, whose speaker places edges
    // to a few samples; within 0.2 ms, a period of 5000 Hz. Each half, from the crossings,
    // only within about a period of 5000 Hz (the tone starts at any phase,
    // and DOSBox renders 10000 Hz with less swing), enough to tell that
    // both are there. A pause that drifts with the CPU's speed merged both
    // clicks and the sweep into one 5.4 ms sound.
    std::string clicks;
    for (int i = 0; i < 2; ++i) {
        const double click_s = EdgeSpan(sound, bursts[i]);
        double at_5000_hz_s, at_10000_hz_s;
        ClickHalves(bursts[i], at_5000_hz_s, at_10000_hz_s);
        EXPECT_NEAR(click_s, 0.002, 0.0002) << "click " << i;
        EXPECT_NEAR(at_5000_hz_s, 0.001, 0.0004) << "click " << i << ", 5000 Hz";
        EXPECT_NEAR(at_10000_hz_s, 0.001, 0.0004) << "click " << i << ", 10000 Hz";
        char figures[96];
        snprintf(figures, sizeof(figures), "%s%.3f ms (%.2f+%.2f)", i > 0 ? ", " : "", click_s * 1000,
                 at_5000_hz_s * 1000, at_10000_hz_s * 1000);
        clicks += figures;
    }
    const double sweep_s = EdgeSpan(sound, bursts[2]);
    EXPECT_NEAR(sweep_s, 0.100, 0.002) << "sweep";
    printf("%s: logo hold %.4f s (palette still %zu frames), clicks %s, sweep %.3f ms\n", c.name, hold_s,
           longest, clicks.c_str(), sweep_s * 1000);
}

INSTANTIATE_TEST_SUITE_P(
    Cpu, DosTimingTest,
    ::testing::Values(TimingCase{"MaxFirst", "core=normal\ncycles=max\n", 0},
                      TimingCase{"MaxAfterPrompt", "core=normal\ncycles=max\n", 3},
                      TimingCase{"Auto", "core=normal\ncycles=auto\n", 0},
                      TimingCase{"Fixed3000", "core=normal\ncycles=fixed 3000\n", 0},
                      TimingCase{"Fixed100000", "core=normal\ncycles=fixed 100000\n", 0},
                      TimingCase{"DynamicMaxFirst", "core=dynamic\ncycles=max\n", 0},
                      TimingCase{"DynamicMaxAfterPrompt", "core=dynamic\ncycles=max\n", 3},
                      TimingCase{"DynamicAuto", "core=dynamic\ncycles=auto\n", 0},
                      TimingCase{"DynamicFixed3000", "core=dynamic\ncycles=fixed 3000\n", 0},
                      TimingCase{"DynamicFixed100000", "core=dynamic\ncycles=fixed 100000\n", 0}),
    [](const ::testing::TestParamInfo<TimingCase> &tested) { return std::string(tested.param.name); });

// ---- The stack, measured: GKSTACK.COM reports how deep it went -----------------------------

TEST_F(DosBoxTest, PaintedStackStaysWithinTheReport) {
    PutGameData();
    PutOnDrive(DosBuild("GKSTACK.COM"), "GKSTACK.COM");
    Start(
        "GKSTACK zarn >STACK1.TXT\r\nGKSTACK >STACK2.TXT\r\ndel config.dta\r\nGKSTACK zarn >STACK3.TXT\r\n");
    ASSERT_TRUE(session_->WaitForGraphics(30)) << session_->Log();
    session_->Keys("Down Up Return");
    ASSERT_TRUE(session_->WaitForExit(60));

    // "calls N + interrupts M = T of 4096 bytes"
    const std::string report = ReadWholeFile(DosBuild("stack-report.txt"));
    const size_t at = report.find(" = ");
    ASSERT_NE(at, std::string::npos) << report;
    const long bound = std::stol(report.substr(at + 3));
    EXPECT_LE(bound, 4096);
    for (const char *file : {"STACK1.TXT", "STACK2.TXT", "STACK3.TXT"}) {
        const std::string line = ReadWholeFile(session_->DosFile(file));
        ASSERT_EQ(line.rfind("deepest stack: ", 0), 0u) << file << ": " << line;
        const long depth = std::stol(line.substr(15));
        EXPECT_GT(depth, 0) << file;
        EXPECT_LE(depth, bound) << file << ": deeper than the call graph and the interrupt reserve allow";
    }
}

// ---- The sample game folder holds the same chain as the tests -----------------------------

TEST(DosGameFolderTest, HoldsTheTestedChain) {
    if (!SkipReason().empty()) GKMENU_SKIP(SkipReason());
    const struct {
        const char *committed;
        std::string built;
    } files[] = {
        {"game/GRAVLOK.BAT", SourcePath("tests/dos/GRAVLOK.BAT")},
        {"game/gkfile00.bat", SourcePath("tests/dos/gkfile00.bat")},
        {"game/gk.dat", DosBuild("stubs/gk.dat")},
        {"game/ORDER.COM", DosBuild("stubs/ORDER.COM")},
    };
    for (const auto &f : files) {
        const std::string want = ReadWholeFile(f.built);
        ASSERT_FALSE(want.empty()) << f.built;
        EXPECT_TRUE(ReadWholeFile(SourcePath(f.committed)) == want)
            << f.committed << " differs from " << f.built;
    }
    // DOS batch files: every line ends in CR LF.
    for (const char *bat : {"tests/dos/GRAVLOK.BAT", "tests/dos/gkfile00.bat"}) {
        const std::string text = ReadWholeFile(SourcePath(bat));
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << bat << " at byte " << i;
            }
        }
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << bat;
    }
    // gk.dat is an MZ executable whose header gives its own length.
    const std::string gk = ReadWholeFile(DosBuild("stubs/gk.dat"));
    ASSERT_GE(gk.size(), 32u);
    EXPECT_EQ(gk.substr(0, 2), "MZ");
    const auto word = [&](size_t at) {
        return static_cast<uint8_t>(gk[at]) | static_cast<uint8_t>(gk[at + 1]) << 8;
    };
    EXPECT_EQ(static_cast<size_t>((word(4) - 1) * 512 + (word(2) == 0 ? 512 : word(2))), gk.size());
}

// ---- The DOS download: gkmenu-<version>-dos.zip ----------------------------------------------

// Whether every part of a zip entry's path is a DOS 8.3 name in capitals.
bool IsDosPath(const std::string &path) {
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        const size_t dot = part.find('.');
        const std::string base = part.substr(0, dot);
        const std::string ext = dot == std::string::npos ? "" : part.substr(dot + 1);
        if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos)
            return false;
        for (const char c : base + ext) {
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
        }
    }
    return true;
}

class ReleaseDosTest : public DosBoxTest {};

// What the player gets: GKMENU.COM, the texts and the pictures under
// GKMENU\, in 8.3 names; the texts in CR LF lines and code page 437,
// each the project's own text; the pictures the sample folder's.
TEST_F(ReleaseDosTest, ZipHoldsDosNamesAndTexts) {
    const std::string zip = DistPath(ReleaseName("-dos.zip"));
    ASSERT_EQ(MissingDownload(zip), "");
    std::string names;
    ASSERT_EQ(RunTool({"unzip", "-Z1", zip}, {}, &names), 0);
    std::stringstream lines(names);
    std::string name;
    std::vector<std::string> files;
    while (std::getline(lines, name)) {
        EXPECT_TRUE(IsDosPath(name)) << name;
        files.push_back(name);
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"GKMENU/GKMENU.COM", "GKMENU/LICENSE.TXT",
                                               "GKMENU/PICTURES/GK-MENU.DAT", "GKMENU/PICTURES/ZARN.DAT",
                                               "GKMENU/README.TXT"}));

    std::string why;
    ASSERT_TRUE(Unzip(zip, Path("unzipped"), why)) << why;
    const std::string top = Path("unzipped/GKMENU/");
    std::string readme = ReadWholeFile(SourcePath("packaging/dos/README.TXT"));
    readme.replace(readme.find("@GKMENU_VERSION@"), 16, GKMENU_PROJECT_VERSION);
    const struct {
        const char *file;
        std::string source;
    } texts[] = {{"README.TXT", readme}, {"LICENSE.TXT", ReadWholeFile(SourcePath("LICENSE"))}};
    for (const auto &t : texts) {
        SCOPED_TRACE(t.file);
        const std::string bytes = ReadWholeFile(top + t.file);
        ASSERT_FALSE(bytes.empty());
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\n') {
                ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "a line without CR at byte " << i;
            }
        }
        std::string utf8;
        ASSERT_EQ(RunTool({"iconv", "-f", "CP437", "-t", "UTF-8", top + t.file}, {}, &utf8), 0);
        std::string lf;
        for (const char c : utf8) {
            if (c != '\r') lf += c;
        }
        EXPECT_EQ(FirstLineDifference(t.source, lf), "");
    }
    EXPECT_TRUE(ReadWholeFile(top + "PICTURES/ZARN.DAT") == ReadWholeFile(SourcePath("game/zarn.dat")));
    EXPECT_TRUE(ReadWholeFile(top + "PICTURES/GK-MENU.DAT") == ReadWholeFile(SourcePath("game/gk-menu.dat")));
}

// Unzipped into the game's folder and GKMENU.COM copied next to
// GRAVLOK.BAT in DOS, as README.TXT says: the chain runs as with the
// build's own GKMENU.COM.
TEST_F(ReleaseDosTest, UnzippedIntoTheGameFolderRunsTheChain) {
    const std::string zip = DistPath(ReleaseName("-dos.zip"));
    ASSERT_EQ(MissingDownload(zip), "");
    PutChain("");
    std::string why;
    ASSERT_TRUE(Unzip(zip, session_->Drive(), why)) << why;
    ASSERT_FALSE(session_->DosFileExists("GKMENU.COM"));
    RunChain(*session_, kChainCases[0], "copy GKMENU\\GKMENU.COM .\r\n");
    EXPECT_TRUE(session_->DosFileExists("GKMENU.COM"));
}

}  // namespace
