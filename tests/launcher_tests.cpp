// The entry: keyword, configuration marker, console messages, step script.
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/command_line.h"
#include "platform/pc/pc.h"
#include "support/game_folder.h"

namespace {

// Creates an empty file at a full path rather than one relative to the game folder, which is why
// the marker lambdas below pass the folder in. A failed write stops only this helper, with the
// reason from WriteWholeFile.
void Touch(const std::string &path) {
    std::string why;
    ASSERT_TRUE(WriteWholeFile(path, "", why)) << why;
}

// A tiny picture: every pixel colour 2, 4 or 6 by thirds, mid-grey colours.
std::string TinyMenuPicture() {
    // The 64000 pixels are split at 21000 and 42000, so index 20999 gets colour 2, 21000 gets 4
    // and 42000 gets 6. The 768-byte palette is 256 entries of three bytes, all 0x80, so each
    // colour is the same mid-grey.
    std::vector<uint8_t> pixels(64000, 0);
    for (int i = 0; i < 64000; ++i) pixels[i] = i < 21000 ? 2 : i < 42000 ? 4 : 6;
    return MakePcx(EncodePixels(pixels), std::string(768, '\x80'));
}

class LauncherTest : public GameFolderTest {
protected:
    // The empty config.dta is the configuration marker. With the two pictures it is all a run
    // needs to show the menu and write a script.
    void InstallSmallGame() {
        WriteFile("config.dta", "");
        WriteFile("zarn.dat", TinyMenuPicture());
        WriteFile("gk-menu.dat", TinyMenuPicture());
    }
};

TEST_F(LauncherTest, StepScriptForEveryChoice) {
    struct Case {
        const char *keys;
        const char *script;
        size_t bytes;
    };
    const Case cases[] = {
        {"Enter", kPlayScript, 97},
        {"Down Up Enter", kPlayScript, 97},
        {"2 Enter", kOrderScript, 37},
        {"Down Space", kOrderScript, 37},
        {"3", kNothingScript, 11},
        {"Esc", kNothingScript, 11},
        {"Down Down Down Enter", kNothingScript, 11},
    };
    // The folder is installed once, so each case runs over the script the previous case left. An
    // exact match therefore shows that the old script was wholly replaced.
    InstallSmallGame();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        const SimResult result = RunProgram({"zarn"}, c.keys);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.console, "");
        EXPECT_EQ(ReadFile("gkfile02.bat"), c.script);
        // Pins each script constant to its byte count, so a change to kPlayScript (97 bytes),
        // kOrderScript or kNothingScript shows up here as well as in the launcher.
        EXPECT_EQ(strlen(c.script), c.bytes);
        EXPECT_FALSE(Exists("gkfile02.tmp"));
    }
}

TEST_F(LauncherTest, KeywordIsExactAndCaseSensitive) {
    InstallSmallGame();
    // A known script that a refused run must leave untouched.
    WriteFile("gkfile02.bat", "previous");
    // Every list is refused: no first word, a case change, a longer, shorter or prefixed word,
    // zarn only as a second word, a 300-byte word, and non-ASCII bytes inside or after the word.
    const std::vector<std::vector<std::string>> refused = {
        {},
        {""},
        {"ZARN"},
        {"Zarn"},
        {"zarn2"},
        {"zar"},
        {"xzarn"},
        {"gravlok", "zarn"},
        {std::string(300, 'z')},
        {"zarn\xE4"},
        {"z\xE4rn"},
    };
    for (const auto &args : refused) {
        SCOPED_TRACE(args.empty() ? "(none)" : args[0]);
        const SimResult result = RunProgram(args, "Enter");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.console, kKeywordMessage);
        // No "mode" event means the run stopped before it set a display mode.
        EXPECT_EQ(EventsNamed(ParseTrace(result.trace), "mode").size(), 0u);
        EXPECT_EQ(ReadFile("gkfile02.bat"), "previous");
    }
}

// Bytes up to 32, such as spaces, tabs and 0x1F, may lead or end the word, and later words are
// ignored. Esc is pressed, so each run must write kNothingScript.
TEST_F(LauncherTest, KeywordIsTheFirstWordWhateverSeparatesIt) {
    InstallSmallGame();
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"zarn", "1", "2"}, {"  zarn"}, {"\tzarn\t"}, {"zarn\x1fjunk"}}) {
        const SimResult result = RunProgram(args, "Esc");
        EXPECT_EQ(result.console, "");
        EXPECT_EQ(ReadFile("gkfile02.bat"), kNothingScript);
    }
}

// The one word split every layer uses (platform/command_line.h): the
// emulated PC on its joined arguments, the DOS program on its command tail.
TEST(WordSplitTest, FirstWordEndsAtAnyByteUpTo32) {
    // Leading bytes up to 32 are skipped and the word runs to the next such byte, NUL included.
    // Bytes above 32, even 0x7F, 0x80 and 0xFF, stay in it. A 300-byte word is cut to 255 bytes.
    const struct {
        std::string line;
        std::string word;
    } cases[] = {
        {"", ""},
        {"   \t ", ""},
        {"zarn", "zarn"},
        {" zarn 1 2", "zarn"},
        {"\tzarn\r", "zarn"},
        {"zarn\x1fjunk", "zarn"},
        {std::string("\0zarn", 5), "zarn"},  // NUL separates too
        {"ZARN!\x7f\x80\xff x", "ZARN!\x7f\x80\xff"},
        {std::string(300, 'a'), std::string(255, 'a')},
    };
    for (const auto &c : cases) {
        // The word splitter takes raw bytes and a 16-bit length, as a DOS command tail would hold
        // them.
        const ShortString word = FirstWordOf(reinterpret_cast<const uint8_t *>(c.line.data()),
                                             static_cast<uint16_t>(c.line.size()));
        EXPECT_EQ(std::string(word.text, word.length), c.word) << ::testing::PrintToString(c.line);
    }
}

// Without the marker, Enter has no effect: the run prints the setup message, sets no display mode
// and still writes kNothingScript.
TEST_F(LauncherTest, WithoutMarkerSendsToSetupAndWritesEmptyScript) {
    WriteFile("zarn.dat", TinyMenuPicture());
    const SimResult result = RunProgram({"zarn"}, "Enter");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.console, kSetupMessage);
    EXPECT_EQ(ReadFile("gkfile02.bat"), kNothingScript);
    EXPECT_EQ(EventsNamed(ParseTrace(result.trace), "mode").size(), 0u);
}

TEST_F(LauncherTest, MarkerOfAnyKindCounts) {
    WriteFile("zarn.dat", TinyMenuPicture());
    WriteFile("gk-menu.dat", TinyMenuPicture());
    struct Case {
        const char *what;
        // A plain function pointer, so the lambdas capture nothing and get the folder as an
        // argument.
        void (*make)(const std::string &dir);
    };
    const Case cases[] = {
        {"file", [](const std::string &d) { Touch(d + "/config.dta"); }},
        {"empty folder", [](const std::string &d) { mkdir((d + "/config.dta").c_str(), 0755); }},
        {"other case", [](const std::string &d) { Touch(d + "/CONFIG.DTA"); }},
        {"link to a file",
         [](const std::string &d) {
             // The link target is relative, so it resolves to the file beside the link.
             Touch(d + "/real");
             ASSERT_EQ(symlink("real", (d + "/config.dta").c_str()), 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.make(dir_);
        const SimResult result = RunProgram({"zarn"}, "Enter");
        EXPECT_EQ(result.console, "");
        EXPECT_EQ(ReadFile("gkfile02.bat"), kPlayScript);
        // All three names are removed after every case, whichever one the case made, so the next
        // case starts without a marker. RemoveTree must also succeed for a name that is absent.
        for (const char *name : {"config.dta", "CONFIG.DTA", "real"}) {
            std::string why;
            ASSERT_TRUE(RemoveTree(Path(name), why)) << why;
        }
    }
}

// A symlink whose target does not exist counts as no marker, so the setup message is shown.
TEST_F(LauncherTest, DanglingLinkIsNoMarker) {
    ASSERT_EQ(symlink("nowhere", Path("config.dta").c_str()), 0);
    const SimResult result = RunProgram({"zarn"});
    EXPECT_EQ(result.console, kSetupMessage);
}

TEST_F(LauncherTest, ExistingScriptInOtherCaseIsReplaced) {
    InstallSmallGame();
    // Old contents longer than the new script show that no stale tail survives. The uppercase name
    // must be reused rather than joined by a second, lowercase file.
    WriteFile("GKFILE02.BAT", "old contents that are longer than the new ones, much longer\r\n");
    RunProgram({"zarn"}, "2 Enter");
    EXPECT_EQ(ReadFile("GKFILE02.BAT"), kOrderScript);
    EXPECT_FALSE(Exists("gkfile02.bat"));
}

// Mends of faults a player would hit.
TEST_F(LauncherTest, MissingOrBrokenPictureStillGivesTheChoice) {
    WriteFile("config.dta", "");
    WriteFile("gk-menu.dat", TinyMenuPicture());
    // zarn.dat missing: the logo stays dark, but the choice is not lost.
    SimResult result = RunProgram({"zarn"}, "Enter");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ReadFile("gkfile02.bat"), kPlayScript);
    // A missing logo is reported as the first file-error event, but the run goes on to write the
    // chosen script.
    EXPECT_EQ(EventsNamed(ParseTrace(result.trace), "file-error").front().args, "open zarn.dat");
    // A truncated menu picture likewise.
    WriteFile("zarn.dat", TinyMenuPicture());
    WriteFile("gk-menu.dat", TinyMenuPicture().substr(0, 1000));
    result = RunProgram({"zarn"}, "2 Enter");
    EXPECT_EQ(ReadFile("gkfile02.bat"), kOrderScript);
}

TEST_F(LauncherTest, ReadOnlyPictureLoads) {
    InstallSmallGame();
    // With read-only modes, the picture loads must open the files without asking for write access.
    chmod(Path("zarn.dat").c_str(), 0444);
    chmod(Path("gk-menu.dat").c_str(), 0444);
    const SimResult result = RunProgram({"zarn"}, "Enter");
    EXPECT_TRUE(EventsNamed(ParseTrace(result.trace), "file-error").empty());
    EXPECT_EQ(ReadFile("gkfile02.bat"), kPlayScript);
}

TEST_F(LauncherTest, UnwritableScriptIsReportedAndNoStaleScriptRemains) {
    InstallSmallGame();
    // A folder where the script should go: it can be neither written nor removed.
    ASSERT_EQ(mkdir(Path("gkfile02.bat").c_str(), 0755), 0);
    SimResult result = RunProgram({"zarn"}, "Enter");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.console, "Cannot write gkfile02.bat.\n");
    EXPECT_FALSE(Exists("gkfile02.tmp"));
    rmdir(Path("gkfile02.bat").c_str());

    // Without a marker the same holds. The write fails as on a full disk:
    // the process may write no file longer than 4 bytes.
    unlink(Path("config.dta").c_str());
    // A stale play script that this failing run must delete.
    WriteFile("gkfile02.bat", kPlayScript);
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit tiny = saved;
    tiny.rlim_cur = 4;
    // Going past RLIMIT_FSIZE sends SIGXFSZ, which by default ends the process. Ignoring the
    // signal turns the oversized write into an ordinary error instead. The handler is set before
    // the limit and restored after it.
    const sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    result = RunProgram({"zarn"});
    // The limit is lifted right after the run so the test's own reads and later file writes are
    // not cut off.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.console, kSetupMessage + "Cannot write gkfile02.bat.\n");
    EXPECT_FALSE(Exists("gkfile02.bat")) << "a stale play script would start the game";
    // Only the two pictures may remain: no script and no scratch file.
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"gk-menu.dat", "zarn.dat"}))
        << "a scratch file remains";
}

// The scratch file is the run's own: whatever lies at gkfile02.tmp, or at a
// scratch name an earlier run left, is neither written through nor in the
// way, and the script ends up a file of its own.
TEST_F(LauncherTest, ScratchFileIsPrivate) {
    InstallSmallGame();
    WriteFile("victim", "keep");
    // A link at the plain scratch name and a file at an earlier run's scratch name. Both must be
    // left as they are, and the victim must keep its contents.
    ASSERT_EQ(symlink("victim", Path("gkfile02.tmp").c_str()), 0);
    WriteFile("gkfile02.tmp.AAAAAA", "left by a killed run");
    for (const char *keys : {"Enter", "2 Enter"}) {
        SCOPED_TRACE(keys);
        const SimResult result = RunProgram({"zarn"}, keys);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(ReadFile("gkfile02.bat"), strcmp(keys, "Enter") == 0 ? kPlayScript : kOrderScript);
        EXPECT_EQ(ReadFile("victim"), "keep");
        struct stat st;
        ASSERT_EQ(lstat(Path("gkfile02.bat").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // One link shows the script is a file of its own, not a hard link to another file.
        EXPECT_EQ(st.st_nlink, 1u);
        // umask can only be read by setting it, so it is set to 0 and then put back at once.
        const mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "the mode a new file gets";
        EXPECT_EQ(FolderEntries(),
                  (std::vector<std::string>{"config.dta", "gk-menu.dat", "gkfile02.bat", "gkfile02.tmp",
                                            "gkfile02.tmp.AAAAAA", "victim", "zarn.dat"}));
    }
}

// Each run draws its scratch name afresh, so that a scratch file left by a
// run that was killed is never in a later run's way.
TEST_F(LauncherTest, ScratchNamesDifferFromRunToRun) {
    // The lambda captures nothing, so the host name of the scratch file is passed out through this
    // static buffer.
    static char s_name[300];
    std::vector<std::string> names;
    for (int run = 0; run < 20; ++run) {
        SimOptions options;
        options.echo_console = false;
        RunOnSimulatedPc(
            [] {
                CreateText("gkfile02.tmp");
                snprintf(s_name, sizeof(s_name), "%s", Pc.text_file_host);
                CloseText();
                ExitProgram(0);
            },
            options);
        const std::string name = s_name;
        // The name is "gkfile02.tmp." (13 characters) followed by six letters or digits, and no
        // name may come up twice in the 20 runs.
        ASSERT_EQ(name.size(), strlen("gkfile02.tmp.") + 6) << name;
        EXPECT_EQ(name.substr(0, 13), "gkfile02.tmp.");
        EXPECT_EQ(
            name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 13),
            std::string::npos)
            << name;
        EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end()) << name << " drawn twice";
        names.push_back(name);
    }
    // Each run closes its scratch file without moving it into place, and the folder must then be
    // empty.
    EXPECT_TRUE(FolderEntries().empty()) << "a scratch file never moved into place remains";
}

}  // namespace
