// Bad inputs and faults, end to end: gkmenu-sim run in a game folder broken
// one way per row (support/fault_table.h). Whatever the row, the program
// must not crash or hang, and must leave the step script either complete
// and right or -- after "Cannot write gkfile02.bat." and status 1 --
// absent; a previous script is never half-overwritten. The permission rows
// run as nobody when the tests run as root; the full disk needs root.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/gkmenu.h"
#include "platform/pc/pc.h"
#include "support/fault_table.h"

namespace {

// ---- The command line ---------------------------------------------------------------

TEST_F(RobustnessTest, CommandLines) {
    const std::string long_word = "zarn" + std::string(296, 'x');
    const std::string long_line_tail(295, 'y');
    RunTable({
        Case("no parameter", kKeywordMessage, kPreviousScript, 0).Args({}),
        Case("an empty parameter", kKeywordMessage, kPreviousScript, 0).Args({""}),
        Case("blanks only", kKeywordMessage, kPreviousScript, 0).Args({" \t "}),
        Case("ZARN", kKeywordMessage, kPreviousScript, 0).Args({"ZARN"}),
        Case("zarn2", kKeywordMessage, kPreviousScript, 0).Args({"zarn2"}),
        Case("a 300-character word starting zarn", kKeywordMessage, kPreviousScript, 0).Args({long_word}),
        Case("zarn, then 300 characters more", "", kPlayScript, 0).Args({"zarn", long_line_tail}),
        Case("zarn among control characters", "", kPlayScript, 0).Args({"\x01\x1b\x07zarn\x1f\x02junk"}),
        Case("zarn with DEL appended", kKeywordMessage, kPreviousScript, 0).Args({"zarn\x7f"}),
        Case("zarn with a byte above 127 appended", kKeywordMessage, kPreviousScript, 0).Args({"zarn\xe9"}),
        Case("bytes above 127 only", kKeywordMessage, kPreviousScript, 0).Args({"\xff\xfe\x80"}),
        Case("zarn in UTF-8 look-alike letters", kKeywordMessage, kPreviousScript, 0).Args({"z\xc3\xa1rn"}),
    });
}

// ---- The configuration marker -------------------------------------------------------

TEST_F(RobustnessTest, ConfigurationMarkers) {
    RunTable({
        Case("missing", kSetupMessage, kNothingScript, 0).Setup([](const RowFolder &f) { f.Remove("config.dta"); }),
        Case("a file with contents", "", kPlayScript, 0).Setup([](const RowFolder &f) { f.Write("config.dta", "sb=220\r\n"); }),
        Case("an empty file", "", kPlayScript, 0),
        Case("a folder", "", kPlayScript, 0).Setup([](const RowFolder &f) { f.Folder("config.dta"); }),
        // DOS's hidden attribute has no host counterpart; the nearest is a
        // file nobody may read, which is still there to be found.
        Case("a file no one may read (mode 000)", "", kPlayScript, 0).AsNobody().Setup([](const RowFolder &f) {
            f.Mode("config.dta", 0);
        }),
        Case("a folder no one may enter (mode 000)", "", kPlayScript, 0).AsNobody().Setup([](const RowFolder &f) {
            f.Folder("config.dta");
            f.Mode("config.dta", 0);
        }),
        Case("only a dot file .config.dta", kSetupMessage, kNothingScript, 0).Setup([](const RowFolder &f) {
            f.Remove("config.dta");
            f.Write(".config.dta", "");
        }),
        Case("a symbolic link to a file", "", kPlayScript, 0).Setup([](const RowFolder &f) {
            f.Write("setup.ini", "");
            f.Link("setup.ini", "config.dta");
        }),
        Case("a symbolic link to a folder", "", kPlayScript, 0).Setup([](const RowFolder &f) {
            f.Folder("conf");
            f.Link("conf", "config.dta");
        }),
        Case("a dangling link", kSetupMessage, kNothingScript, 0).Setup([](const RowFolder &f) { f.Link("gone", "config.dta"); }),
        Case("a link to itself", kSetupMessage, kNothingScript, 0).Setup([](const RowFolder &f) {
            f.Link("config.dta", "config.dta");
        }),
        Case("a named pipe", "", kPlayScript, 0).Setup([](const RowFolder &f) { f.Fifo("config.dta"); }),
        Case("CONFIG.DTA", "", kPlayScript, 0).Setup([](const RowFolder &f) {
            f.Remove("config.dta");
            f.Write("CONFIG.DTA", "");
        }),
        Case("Config.Dta, a folder", "", kPlayScript, 0).Setup([](const RowFolder &f) {
            f.Remove("config.dta");
            f.Folder("Config.Dta");
        }),
    });
}

// ---- The pictures ------------------------------------------------------------------------

// A picture that cannot be shown leaves its screen dark; the run goes on
// unchanged, the menu takes its keys and the choice is written.
std::vector<Row> BrokenPictureRows(const std::string &name, const std::string &good) {
    const auto replace = [name](std::string bytes) {
        return [name, bytes](const RowFolder &f) { f.Write(name, bytes); };
    };
    const auto sparse = [name](off_t bytes) { return [name, bytes](const RowFolder &f) { f.Sparse(name, bytes); }; };
    const auto is_clean = [](const RowFolder &, const Outcome &o) {
        EXPECT_FALSE(HasAnyFileError(o)) << "the picture did not load";
    };
    const auto open_fails = [name](const RowFolder &, const Outcome &o) {
        EXPECT_TRUE(HasFileError(o, "open " + name));
    };
    const off_t kMegabyte = 1 << 20;
    std::vector<Row> rows = {
        Case("missing", "", kPlayScript, 0).Setup([name](const RowFolder &f) { f.Remove(name); }).Check(open_fails),
        Case("empty", "", kPlayScript, 0).Setup(replace("")),
        Case("1 byte", "", kPlayScript, 0).Setup(replace("\x0a")),
        Case("127 bytes", "", kPlayScript, 0).Setup(replace(good.substr(0, 127))),
        Case("128 bytes: the header alone", "", kPlayScript, 0).Setup(replace(good.substr(0, 128))),
        Case("895 bytes", "", kPlayScript, 0).Setup(replace(good.substr(0, 895))),
        Case("truncated in its pixel data", "", kPlayScript, 0).Setup(replace(good.substr(0, good.size() / 2))),
        Case("without a palette", "", kPlayScript, 0).Setup(replace(good.substr(0, good.size() - 769))),
        Case("all 0xC0 bytes", "", kPlayScript, 0).Setup(replace(std::string(100000, '\xc0'))),
        Case("all 0xFF bytes", "", kPlayScript, 0).Setup(replace(std::string(100000, '\xff'))),
        Case("a folder", "", kPlayScript, 0).Setup([name](const RowFolder &f) { f.Folder(name); }).Check(open_fails),
        Case("unreadable (mode 000)", "", kPlayScript, 0).AsNobody().Setup([name](const RowFolder &f) {
            f.Mode(name, 0);
        }).Check(open_fails),
        Case("read-only (mode 444)", "", kPlayScript, 0).AsNobody().Setup([name](const RowFolder &f) {
            f.Mode(name, 0444);
        }).Check(is_clean),
        Case("in other letter case", "", kPlayScript, 0).Setup([name](const RowFolder &f) {
            std::string upper = name;
            for (char &c : upper) c = static_cast<char>(toupper(c));
            EXPECT_EQ(rename(f.Path(name).c_str(), f.Path(upper).c_str()), 0);
        }).Check(is_clean),
        Case("a 100 MB sparse file", "", kPlayScript, 0).Setup(sparse(100 * kMegabyte)),
        Case("a sparse file just over 2 GB", "", kPlayScript, 0).Setup(sparse(2048 * kMegabyte + 64)),
        Case("a sparse file over 4 GB", "", kPlayScript, 0).Setup(sparse(4096 * kMegabyte + 1)),
        Case("a named pipe", "", kPlayScript, 0).Setup([name](const RowFolder &f) { f.Fifo(name); }).Check(open_fails),
        Case("a link to /dev/zero", "", kPlayScript, 0).Setup([name](const RowFolder &f) {
            f.Link("/dev/zero", name);
        }).Check(open_fails),
        Case("a link to itself", "", kPlayScript, 0).Setup([name](const RowFolder &f) { f.Link(name, name); }).Check(open_fails),
    };
    for (Row &row : rows) {
        row.what = name + " " + row.what;
        row.SameTimeline();
    }
    return rows;
}

TEST_F(RobustnessTest, BrokenLogoPicture) { RunTable(BrokenPictureRows("zarn.dat", pictures_["zarn.dat"])); }

TEST_F(RobustnessTest, BrokenMenuPicture) { RunTable(BrokenPictureRows("gk-menu.dat", pictures_["gk-menu.dat"])); }

// ---- The picture loader over files the fuzzer cannot make ----------------------------

// The fuzzer feeds the loader every short byte string; these are the files
// it cannot write: huge, special or not files at all. Each must load and
// return, keep to the screen, and leave sane palettes.
TEST_F(RobustnessTest, LoadPictureOverSpecialFiles) {
    const off_t kMegabyte = 1 << 20;
    const struct {
        const char *what;
        std::function<void(const RowFolder &)> make;
    } cases[] = {
        {"100 MB sparse", [&](const RowFolder &f) { f.Sparse("p.dat", 100 * kMegabyte); }},
        {"2 GB sparse", [&](const RowFolder &f) { f.Sparse("p.dat", 2048 * kMegabyte); }},
        {"2 GB and 127 bytes sparse", [&](const RowFolder &f) { f.Sparse("p.dat", 2048 * kMegabyte + 127); }},
        {"4 GB and 1 byte sparse", [&](const RowFolder &f) { f.Sparse("p.dat", 4096 * kMegabyte + 1); }},
        {"a named pipe", [](const RowFolder &f) { f.Fifo("p.dat"); }},
        {"a link to /dev/zero", [](const RowFolder &f) { f.Link("/dev/zero", "p.dat"); }},
        {"a link to /dev/urandom", [](const RowFolder &f) { f.Link("/dev/urandom", "p.dat"); }},
        {"a folder", [](const RowFolder &f) { f.Folder("p.dat"); }},
        {"a link to itself", [](const RowFolder &f) { f.Link("p.dat", "p.dat"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RowFolder f{Path(std::string("load-") + std::to_string(++rows_))};
        ASSERT_EQ(mkdir(f.dir.c_str(), 0755), 0);
        c.make(f);
        ASSERT_EQ(chdir(f.dir.c_str()), 0);
        SimOptions options;
        options.echo_console = false;
        bool released = false;
        const SimResult r = RunOnSimulatedPc([&] {
            ClearPalette(CurrentPalette);
            ClearPalette(TargetPalette);
            LoadPicture("p.dat");
            released = Pc.open_file < 0 && Pc.heap_used == 0;
        }, options);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        EXPECT_EQ(r.status, -1) << "LoadPicture must return";
        EXPECT_TRUE(released) << "the file or the read buffer was kept";
        EXPECT_EQ(Pc.screen_overruns, 0u);
        for (int j = 0; j < 768; ++j) ASSERT_LE(TargetPalette.bytes[j], 63);
        EXPECT_EQ(TargetPalette.bytes[0] | TargetPalette.bytes[1] | TargetPalette.bytes[2], 0);
        EXPECT_EQ(memcmp(TargetPalette.bytes, CurrentPalette.bytes, 768), 0);
    }
}

// ---- The step script --------------------------------------------------------------------

TEST_F(RobustnessTest, StepScriptFaults) {
    RunTable({
        // The new script is renamed into place, which the folder's rights
        // govern, not the old file's: a read-only script left by a copy
        // from read-only media is replaced whole.
        Case("gkfile02.bat read-only", "", kOrderScript, 0).Keys("2 Enter").AsNobody().Setup([](const RowFolder &f) {
            f.Mode("gkfile02.bat", 0444);
        }),
        Case("gkfile02.bat a folder", kCannotWrite, nullptr, 1).Setup([](const RowFolder &f) {
            f.Folder("gkfile02.bat");
        }),
        Case("GKFILE02.BAT a folder", kCannotWrite, nullptr, 1).Setup([](const RowFolder &f) {
            f.Remove("gkfile02.bat");
            f.Folder("GKFILE02.BAT");
        }),
        // Nothing can be created or removed there: the earlier script stays
        // whole, and the message says the choice was not recorded.
        Case("in a read-only folder", kCannotWrite, kPreviousScript, 1).AsNobody().Setup([](const RowFolder &f) {
            f.Mode(".", 0555);
        }),
        Case("in a read-only folder, without a marker", kSetupMessage + kCannotWrite, kPreviousScript, 1)
            .AsNobody()
            .Setup([](const RowFolder &f) {
                f.Remove("config.dta");
                f.Mode(".", 0555);
            }),
        Case("an existing GKFILE02.BAT", "", kOrderScript, 0).Keys("2 Enter").ScriptName("GKFILE02.BAT").Setup(
            [](const RowFolder &f) {
                f.Remove("gkfile02.bat");
                f.Write("GKFILE02.BAT", kPreviousScript);
            }),
        Case("an existing GkFile02.Bat, keyword refused", kKeywordMessage, kPreviousScript, 0)
            .Args({"Zarn"})
            .ScriptName("GkFile02.Bat")
            .Setup([](const RowFolder &f) {
                f.Remove("gkfile02.bat");
                f.Write("GkFile02.Bat", kPreviousScript);
            }),
        Case("gkfile02.bat a dangling link", "", kPlayScript, 0).Setup([](const RowFolder &f) {
            f.Link("gone.bat", "gkfile02.bat");
        }),
        // The link is replaced; what it pointed to is left alone.
        Case("gkfile02.bat a link to another file", "", kPlayScript, 0)
            .Setup([](const RowFolder &f) {
                f.Write("autoexec.bat", "@echo off\r\n");
                f.Link("autoexec.bat", "gkfile02.bat");
            })
            .Check([](const RowFolder &f, const Outcome &) {
                EXPECT_EQ(ReadWholeFile(f.Path("autoexec.bat")), "@echo off\r\n");
            }),
        Case("gkfile02.bat a named pipe", "", kPlayScript, 0).Setup([](const RowFolder &f) { f.Fifo("gkfile02.bat"); }),
        // What a run cut off between writing and renaming leaves behind.
        Case("a gkfile02.tmp left over", "", kPlayScript, 0).Setup([](const RowFolder &f) {
            f.Write("gkfile02.tmp", std::string(kPreviousScript) + kPreviousScript);
        }),
        Case("a folder gkfile02.tmp", kCannotWrite, nullptr, 1).FolderAtTemp().Setup([](const RowFolder &f) {
            f.Folder("gkfile02.tmp");
        }),
        // The program's own scratch name, made read-only or a pipe by
        // someone else: this run reports that it could not write and clears
        // the way, so the next run succeeds.
        Case("a read-only gkfile02.tmp left over", kCannotWrite, nullptr, 1).AsNobody().Setup([](const RowFolder &f) {
            f.Write("gkfile02.tmp", "");
            f.Mode("gkfile02.tmp", 0444);
        }),
        Case("a named pipe gkfile02.tmp", kCannotWrite, nullptr, 1).Setup([](const RowFolder &f) {
            f.Fifo("gkfile02.tmp");
        }),
        Case("gkfile02.bat a folder, without a marker", kSetupMessage + kCannotWrite, nullptr, 1)
            .Setup([](const RowFolder &f) {
                f.Remove("config.dta");
                f.Folder("gkfile02.bat");
            }),
    });
}

TEST_F(FullDiskTest, StepScriptOnAFullDisk) {
    const std::vector<Row> rows = {
        Case("full disk", kCannotWrite, nullptr, 1),
        Case("full disk, without a marker", kSetupMessage + kCannotWrite, nullptr, 1).Setup([](const RowFolder &f) {
            f.Remove("config.dta");
        }),
        Case("full disk, keyword refused", kKeywordMessage, kPreviousScript, 0).Args({"zarn2"}),
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        RowFolder f;
        if (!NewFullFolder(f)) GKMENU_SKIP_WITHOUT_MOUNT;
        if (row.setup) row.setup(f);
        ExpectRow(row, f, RunIn(f, row.args, row.keys, false));
    }
    RecordProperty("rows", static_cast<int>(rows.size()));
}

// ---- Break requests ------------------------------------------------------------------

// When each stage of a sound run begins and ends, read from its trace.
struct Timeline {
    std::vector<uint64_t> upload_us;  // each palette upload's start
    uint64_t logo_hold_us = 0;        // the 3-second pause begins
    uint64_t first_key_us = 0;        // the menu reads its first key
    uint64_t sweep_us = 0;            // the exit sweep's first tone
    uint64_t text_mode_us = 0;        // back in mode 3
};

Timeline ReadTimeline(const std::vector<TraceEvent> &trace) {
    Timeline t;
    for (const TraceEvent &e : trace) {
        if (e.name == "dac-index" && e.args == "0") t.upload_us.push_back(e.time_us);
        if (e.name == "pause" && e.args == "3000") t.logo_hold_us = e.time_us;
        if (e.name == "key" && t.first_key_us == 0) t.first_key_us = e.time_us;
        if (e.name == "tone" && e.args.rfind("1980 ", 0) == 0) t.sweep_us = e.time_us;
        if (e.name == "mode" && e.args == "3") t.text_mode_us = e.time_us;
    }
    return t;
}

std::string MsBetween(uint64_t from_us, uint64_t to_us) { return std::to_string((from_us + to_us) / 2 / 1000); }

TEST_F(RobustnessTest, BreakRequests) {
    // A sound run with Enter at 8 s: uploads 1 (black), 2-18 (logo fade-in),
    // the 3-second hold, 19-51 (through white), 52-53 (black), 54-70 (menu
    // fade-in), then one a frame in the menu, then the exit fade.
    const std::string enter = "@8000:Enter";
    const Timeline t = ReadTimeline(RunIn(NewRowFolder(), {"zarn"}, enter, false).trace);
    ASSERT_GT(t.upload_us.size(), 71u + 33u);
    ASSERT_LT(t.upload_us[70], 7000000u) << "the menu should be up well before the Enter at 8 s";
    ASSERT_GT(t.first_key_us, 8000000u);
    ASSERT_GT(t.sweep_us, t.first_key_us);
    const uint64_t exit_fade_us = t.upload_us[t.upload_us.size() - 33];
    ASSERT_GT(exit_fade_us, t.sweep_us);

    // Before the menu's last key read: the break ends the run at the next
    // key read, in text mode, and no script is written.
    const auto before = [&](const std::string &what, const std::string &at_ms) {
        return Case("during " + what + " (" + at_ms + " ms)", kBreakEcho, kPreviousScript, 255).Keys("@" + at_ms + ":Break " + enter);
    };
    // After it: the script is written, and the break ends the run at the
    // very end, with status 255.
    const auto after = [&](const std::string &what, const std::string &at_ms) {
        return Case("during " + what + " (" + at_ms + " ms)", kBreakEcho, kPlayScript, 255).Keys(enter + " @" + at_ms + ":Break");
    };
    RunTable({
        Case("as the first key", kBreakEcho, kPreviousScript, 255).Keys("Break Enter"),
        before("the logo fade-in", MsBetween(t.upload_us[1], t.upload_us[17])),
        before("the logo hold", MsBetween(t.logo_hold_us, t.logo_hold_us + 3000000)),
        before("the fade through white", MsBetween(t.upload_us[18], t.upload_us[50])),
        before("the black between the pictures", MsBetween(t.upload_us[51], t.upload_us[53])),
        before("the menu fade-in", MsBetween(t.upload_us[53], t.upload_us[69])),
        before("the menu", MsBetween(t.upload_us[70], t.first_key_us - 500000)),
        after("the click right after the last key", std::to_string(t.first_key_us / 1000 + 1)),
        after("the exit sweep", MsBetween(t.sweep_us, t.sweep_us + 100000)),
        after("the exit fade", MsBetween(exit_fade_us, t.text_mode_us)),
        Case("after the last key, with gkfile02.bat a folder", kBreakEcho, nullptr, 255)
            .Keys(enter + " @" + std::to_string(t.first_key_us / 1000 + 1) + ":Break")
            .Setup([](const RowFolder &f) { f.Folder("gkfile02.bat"); }),
        Case("before the keyword message", kBreakEcho, kPreviousScript, 255).Args({"ZARN"}).Keys("Break"),
        Case("before the SETUP message", kBreakEcho, kPreviousScript, 255).Keys("Break").Setup([](const RowFolder &f) {
            f.Remove("config.dta");
        }),
        Case("twice in the menu", kBreakEcho, kPreviousScript, 255).Keys("@6500:Break @6501:Break " + enter),
    });
}

// ---- Keys -------------------------------------------------------------------------------

std::string RepeatKey(const std::string &key, int times) {
    std::string keys;
    for (int i = 0; i < times; ++i) keys += key + " ";
    return keys;
}

// Keys pressed once a millisecond from from_ms on, far faster than the menu
// takes them (one a frame).
std::string KeyFlood(const std::string &key, int from_ms, int count) {
    std::string keys;
    for (int i = 0; i < count; ++i) keys += "@" + std::to_string(from_ms + i) + ":" + key + " ";
    return keys;
}

TEST_F(RobustnessTest, KeyScriptsFarLongerThanTheQueue) {
    RunTable({
        // Fifteen wait in the BIOS queue, the rest are dropped.
        Case("1000 Downs before the menu", "", kNothingScript, 0).Keys(RepeatKey("Down", 1000) + "@9000:Enter"),
        Case("1000 2s before the menu, then Esc", "", kNothingScript, 0).Keys(RepeatKey("2", 1000) + "@9000:Esc"),
        Case("a key a millisecond for 10 s in the menu", "", kOrderScript, 0)
            .Keys(KeyFlood("x", 6500, 10000) + "@17000:2 @17100:Enter"),
        Case("Downs and Ups a millisecond apart for 5 s", "", kPlayScript, 0)
            .Keys(KeyFlood("Down", 6500, 2500) + KeyFlood("Up", 9000, 2500) + "@12000:Enter"),
        Case("5000 keys after the choice", "", kPlayScript, 0).Keys("Enter " + KeyFlood("3", 6500, 5000)),
    });
}

}  // namespace
