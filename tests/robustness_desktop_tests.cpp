// The faults that concern the desktop program, gkmenu, as rows of the fault
// table (support/fault_table.h): it writes the step script through the same
// emulated DOS files as the simulated PC, and its window can be closed.
// Runs that show no window (keyword refused, no marker) need no display;
// the others get an Xvfb of their own, with openbox so that the window can
// be closed as a player closes it.
#include <signal.h>
#include <unistd.h>

#include <sstream>

#include "support/fault_table.h"
#include "support/process.h"
#include "support/x_session.h"

namespace {

class DesktopFaultsTest : public FullDiskTest {
protected:
    void SetUp() override {
        FullDiskTest::SetUp();
#ifndef GKMENU_DESKTOP_EXE
        FAIL() << "the desktop program gkmenu was not built: SDL2 is missing (tools/setup-debian.sh installs it)";
#else
        desktop_ = Path("bin/gkmenu");
        std::string why;
        ASSERT_TRUE(CopyWholeFile(GKMENU_DESKTOP_EXE, desktop_, 0755, why)) << why;
#endif
    }
    void TearDown() override {
        x_.Stop();
        FullDiskTest::TearDown();
    }

    // An X server and a window manager, so that the window can be closed
    // as a player closes it.
    void StartX() {
        const std::string missing = MissingTools({"xdotool"});
        ASSERT_EQ(missing, "") << "not installed (tools/setup-debian.sh installs it)";
        std::string why;
        ASSERT_TRUE(x_.Start(dir_, "1024x768x24", true, why)) << why;
    }

    // Runs an X tool on our display; its status.
    int X(const std::vector<std::string> &argv) const { return x_.Tool(argv, nullptr, 60); }
    // Waits for the program's window and gives it the keyboard.
    void FocusWindow() const {
        ASSERT_EQ(X({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^GRAVLOK$", "windowfocus", "--sync"}),
                  0)
            << "the window did not show";
    }
    void Press(const std::string &keys) const {
        std::vector<std::string> argv = {"xdotool", "key", "--delay", "150"};
        std::stringstream words(keys);
        std::string key;
        while (words >> key) argv.push_back(key);
        EXPECT_EQ(X(argv), 0) << keys;
    }

    Outcome RunDesktop(const RowFolder &f, const Row &row, const std::function<void(pid_t)> &drive = nullptr) {
        std::vector<std::string> env = {"SDL_AUDIODRIVER", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY",
                                        "LSAN_OPTIONS=suppressions=" + SourcePath("tools/lsan-suppressions.txt") +
                                            ":print_suppressions=0"};
        env.push_back(x_.Display().empty() ? "DISPLAY" : "DISPLAY=" + x_.Display());
        return RunProgramIn(f, desktop_, {"--mute"}, row.args, env, row.as_nobody, drive);
    }

    std::string desktop_;
    XSession x_;
};

// No window opens on these paths: the step script is all there is to it.
TEST_F(DesktopFaultsTest, StepScriptFaultsWithoutAWindow) {
    const auto no_marker = [](const RowFolder &f) { f.Remove("config.dta"); };
    const std::vector<Row> rows = {
        Case("no marker, gkfile02.bat a folder", kSetupMessage + kCannotWrite, nullptr, 1).Setup([](const RowFolder &f) {
            f.Remove("config.dta");
            f.Folder("gkfile02.bat");
        }),
        Case("no marker, in a read-only folder", kSetupMessage + kCannotWrite, kPreviousScript, 1)
            .AsNobody()
            .Setup([](const RowFolder &f) {
                f.Remove("config.dta");
                f.Mode(".", 0555);
            }),
        Case("no marker, gkfile02.bat read-only", kSetupMessage, kNothingScript, 0).AsNobody().Setup([](const RowFolder &f) {
            f.Remove("config.dta");
            f.Mode("gkfile02.bat", 0444);
        }),
        Case("keyword refused, gkfile02.bat a folder", kKeywordMessage, nullptr, 0).Args({"zarn2"}).Setup(
            [](const RowFolder &f) { f.Folder("gkfile02.bat"); }),
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        RowFolder f = NewRowFolder();
        row.setup(f);
        ExpectRow(row, f, RunDesktop(f, row));
    }
    const Row full = Case("no marker, full disk", kSetupMessage + kCannotWrite, nullptr, 1);
    RowFolder f;
    if (!NewFullFolder(f)) GKMENU_SKIP_WITHOUT_MOUNT;
    no_marker(f);
    ExpectRow(full, f, RunDesktop(f, full));
    RecordProperty("rows", static_cast<int>(rows.size() + 1));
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
    // Long enough after the window shows for the menu to be up (logo three
    // seconds and the fades, some 6 s); a slower machine closes it in a
    // fade instead, with the same outcome.
    const auto close_in_menu = [this](pid_t) {
        FocusWindow();
        sleep(8);
        EXPECT_EQ(X({"wmctrl", "-c", "GRAVLOK"}), 0);
    };
    const auto terminate_in_menu = [this](pid_t pid) {
        FocusWindow();
        sleep(8);
        kill(pid, SIGTERM);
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
        {Case("SIGTERM in the menu", kBreakEcho, kPreviousScript, 255), terminate_in_menu},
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

}  // namespace
