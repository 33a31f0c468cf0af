// Bad inputs and faults, end to end: gkmenu-sim run in a game folder broken
// one way per row (support/fault_table.h). Whatever the row, the program
// must not crash or hang, and must leave the step script either complete
// and right or -- after "Cannot write gkfile02.bat." and status 1 --
// absent; a previous script is never half-overwritten. The permission rows
// run as nobody when the tests run as root; the full disk needs root.
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "launcher/gkmenu.h"
#include "platform/pc/pc.h"
#include "platform/pc/image_files.h"
#include "platform/sim/sim.h"
#include "support/fault_table.h"
#include "support/files.h"
#include "support/process.h"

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
        Case("missing", kSetupMessage, kNothingScript, 0).Setup([](const RowFolder &f) {
            f.Remove("config.dta");
        }),
        Case("a file with contents", "", kPlayScript, 0).Setup([](const RowFolder &f) {
            f.Write("config.dta", "sb=220\r\n");
        }),
        Case("an empty file", "", kPlayScript, 0),
        Case("a folder", "", kPlayScript, 0).Setup([](const RowFolder &f) { f.Folder("config.dta"); }),
        // DOS's hidden attribute has no host counterpart; the nearest is a
        // file nobody may read, which is still there to be found.
        Case("a file no one may read (mode 000)", "", kPlayScript, 0)
            .AsNobody()
            .Setup([](const RowFolder &f) { f.Mode("config.dta", 0); }),
        Case("a folder no one may enter (mode 000)", "", kPlayScript, 0)
            .AsNobody()
            .Setup([](const RowFolder &f) {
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
        Case("a dangling link", kSetupMessage, kNothingScript, 0).Setup([](const RowFolder &f) {
            f.Link("gone", "config.dta");
        }),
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
    const auto sparse = [name](off_t bytes) {
        return [name, bytes](const RowFolder &f) { f.Sparse(name, bytes); };
    };
    const auto is_clean = [](const RowFolder &, const Outcome &o) {
        EXPECT_FALSE(HasAnyFileError(o)) << "the picture did not load";
    };
    const auto open_fails = [name](const RowFolder &, const Outcome &o) {
        EXPECT_TRUE(HasFileError(o, "open " + name));
    };
    const off_t kMegabyte = 1 << 20;
    std::vector<Row> rows = {
        Case("missing", "", kPlayScript, 0)
            .Setup([name](const RowFolder &f) { f.Remove(name); })
            .Check(open_fails),
        Case("empty", "", kPlayScript, 0).Setup(replace("")),
        Case("1 byte", "", kPlayScript, 0).Setup(replace("\x0a")),
        Case("127 bytes", "", kPlayScript, 0).Setup(replace(good.substr(0, 127))),
        Case("128 bytes: the header alone", "", kPlayScript, 0).Setup(replace(good.substr(0, 128))),
        Case("895 bytes", "", kPlayScript, 0).Setup(replace(good.substr(0, 895))),
        Case("truncated in its pixel data", "", kPlayScript, 0)
            .Setup(replace(good.substr(0, good.size() / 2))),
        Case("without a palette", "", kPlayScript, 0).Setup(replace(good.substr(0, good.size() - 769))),
        Case("all 0xC0 bytes", "", kPlayScript, 0).Setup(replace(std::string(100000, '\xc0'))),
        Case("all 0xFF bytes", "", kPlayScript, 0).Setup(replace(std::string(100000, '\xff'))),
        Case("a folder", "", kPlayScript, 0)
            .Setup([name](const RowFolder &f) { f.Folder(name); })
            .Check(open_fails),
        Case("unreadable (mode 000)", "", kPlayScript, 0)
            .AsNobody()
            .Setup([name](const RowFolder &f) { f.Mode(name, 0); })
            .Check(open_fails),
        Case("read-only (mode 444)", "", kPlayScript, 0)
            .AsNobody()
            .Setup([name](const RowFolder &f) { f.Mode(name, 0444); })
            .Check(is_clean),
        Case("in other letter case", "", kPlayScript, 0)
            .Setup([name](const RowFolder &f) {
                std::string upper = name;
                for (char &c : upper) c = static_cast<char>(toupper(c));
                EXPECT_EQ(rename(f.Path(name).c_str(), f.Path(upper).c_str()), 0);
            })
            .Check(is_clean),
        Case("a 100 MB sparse file", "", kPlayScript, 0).Setup(sparse(100 * kMegabyte)),
        Case("a sparse file just over 2 GB", "", kPlayScript, 0).Setup(sparse(2048 * kMegabyte + 64)),
        Case("a sparse file over 4 GB", "", kPlayScript, 0).Setup(sparse(4096 * kMegabyte + 1)),
        Case("a named pipe", "", kPlayScript, 0)
            .Setup([name](const RowFolder &f) { f.Fifo(name); })
            .Check(open_fails),
        Case("a link to /dev/zero", "", kPlayScript, 0)
            .Setup([name](const RowFolder &f) { f.Link("/dev/zero", name); })
            .Check(open_fails),
        Case("a link to itself", "", kPlayScript, 0)
            .Setup([name](const RowFolder &f) { f.Link(name, name); })
            .Check(open_fails),
    };
    for (Row &row : rows) {
        row.what = name + " " + row.what;
        row.SameTimeline();
    }
    return rows;
}

TEST_F(RobustnessTest, BrokenLogoPicture) { RunTable(BrokenPictureRows("zarn.dat", pictures_["zarn.dat"])); }

TEST_F(RobustnessTest, BrokenMenuPicture) {
    RunTable(BrokenPictureRows("gk-menu.dat", pictures_["gk-menu.dat"]));
}

// A picture that calls itself a regular file but whose reads block until
// something happens: the kernel's trace_pipe, on a tracefs mounted for the
// row (root only, like the full disk). Virtual time stands still while the
// host waits, so only a bound in real time ends such a read; the picture
// then counts as unreadable and the run goes on as with an empty one.
TEST_F(FullDiskTest, PicturesWhoseReadsBlock) {
    std::vector<Row> rows;
    for (const std::string name : {"zarn.dat", "gk-menu.dat"}) {
        rows.push_back(Case(name + " the kernel's trace_pipe", "", kPlayScript, 0)
                           .SameTimeline()
                           .Setup([this, name](const RowFolder &f) {
                               f.Folder("tracing");
                               if (mount("nodev", f.Path("tracing").c_str(), "tracefs", 0, nullptr) != 0)
                                   GKMENU_SKIP("mounting tracefs needs root (CAP_SYS_ADMIN)");
                               mounted_.push_back(f.Path("tracing"));
                               f.Link("tracing/trace_pipe", name);
                           })
                           .Check([name](const RowFolder &, const Outcome &o) {
                               EXPECT_TRUE(HasFileError(o, "read " + name)) << "the read did not fail";
                           }));
    }
    RunTable(rows);
}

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
        const SimResult r = RunOnSimulatedPc(
            [&] {
                ClearPalette(CurrentPalette);
                ClearPalette(TargetPalette);
                LoadPicture("p.dat");
                released = Pc.open_file < 0 && Pc.heap_used == 0;
            },
            options);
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

// A row's check: the file at `name` (followed, if a link) still holds `bytes`.
std::function<void(const RowFolder &, const Outcome &)> Untouched(const std::string &name,
                                                                  const std::string &bytes) {
    return [name, bytes](const RowFolder &f, const Outcome &) {
        EXPECT_EQ(ReadWholeFile(f.Path(name)), bytes) << name << " was written through";
    };
}

// A row's check: `name` is still a symbolic link to `target`.
std::function<void(const RowFolder &, const Outcome &)> StillLinks(const std::string &name,
                                                                   const std::string &target) {
    return [name, target](const RowFolder &f, const Outcome &) {
        char got[4096];
        const ssize_t n = readlink(f.Path(name).c_str(), got, sizeof(got));
        ASSERT_GT(n, 0) << name << " is no longer a link";
        EXPECT_EQ(std::string(got, static_cast<size_t>(n)), target);
    };
}

// A file outside the row's folder that a planted link points at.
std::string OutsideVictim(const RowFolder &f) { return f.dir + ".victim"; }
const char kVictim[] = "someone else's file\n";
void PlantOutsideVictim(const RowFolder &f) {
    std::string why;
    EXPECT_TRUE(WriteWholeFile(OutsideVictim(f), kVictim, why)) << why;
}

// Someone who shares the folder plants a link, a hard link or a folder at
// the names the program is known to use. The program writes its script
// through a file of its own, created exclusively, and renames it into
// place: nothing planted is followed, written or removed, and nothing
// planted blocks the run.
TEST_F(RobustnessTest, PlantedAtTheScratchName) {
    const auto victim_kept = [](const RowFolder &f, const Outcome &) {
        EXPECT_EQ(ReadWholeFile(OutsideVictim(f)), kVictim) << "the link was written through";
    };
    const auto link_to_victim = [](const RowFolder &f) {
        PlantOutsideVictim(f);
        f.Link(OutsideVictim(f), "gkfile02.tmp");
    };
    RunTable({
        Case("gkfile02.tmp a link to a file outside the folder", "", kPlayScript, 0)
            .Planted({"gkfile02.tmp"})
            .Setup(link_to_victim)
            .Check(victim_kept),
        Case("gkfile02.tmp a link to a file outside, without a marker", kSetupMessage, kNothingScript, 0)
            .Planted({"gkfile02.tmp"})
            .Setup([link_to_victim](const RowFolder &f) {
                link_to_victim(f);
                f.Remove("config.dta");
            })
            .Check(victim_kept),
        Case("gkfile02.tmp a link to a file outside, gkfile02.bat a folder", kCannotWrite, nullptr, 1)
            .Planted({"gkfile02.tmp"})
            .Setup([link_to_victim](const RowFolder &f) {
                link_to_victim(f);
                f.Folder("gkfile02.bat");
            })
            .Check([victim_kept](const RowFolder &f, const Outcome &o) {
                victim_kept(f, o);
                StillLinks("gkfile02.tmp", OutsideVictim(f))(f, o);
            }),
        Case("gkfile02.tmp a hard link to another file", "", kPlayScript, 0)
            .Planted({"gkfile02.tmp"})
            .Setup([](const RowFolder &f) {
                f.Write("autoexec.bat", kVictim);
                ASSERT_EQ(link(f.Path("autoexec.bat").c_str(), f.Path("gkfile02.tmp").c_str()), 0);
            })
            .Check(Untouched("autoexec.bat", kVictim)),
        Case("gkfile02.tmp a dangling link", "", kPlayScript, 0)
            .Planted({"gkfile02.tmp"})
            .Setup([](const RowFolder &f) { f.Link(f.dir + ".made-by-link", "gkfile02.tmp"); })
            .Check([](const RowFolder &f, const Outcome &) {
                struct stat st;
                EXPECT_NE(lstat((f.dir + ".made-by-link").c_str(), &st), 0)
                    << "a file was made through the link";
            }),
        Case("gkfile02.tmp a link to gkfile02.bat", "", kPlayScript, 0)
            .Planted({"gkfile02.tmp"})
            .Setup([](const RowFolder &f) { f.Link("gkfile02.bat", "gkfile02.tmp"); })
            .Check(StillLinks("gkfile02.tmp", "gkfile02.bat")),
        Case("GKFILE02.TMP a link to a file outside", "", kPlayScript, 0)
            .Planted({"GKFILE02.TMP"})
            .Setup([](const RowFolder &f) {
                PlantOutsideVictim(f);
                f.Link(OutsideVictim(f), "GKFILE02.TMP");
            })
            .Check(victim_kept),
        // Scratch files of earlier runs that were killed between writing and
        // renaming: a later run draws a name of its own and leaves them.
        Case("scratch files of killed runs left over", "", kOrderScript, 0)
            .Keys("2 Enter")
            .Planted({"gkfile02.tmp.AAAAAA", "gkfile02.tmp.zzzzzz"})
            .Setup([](const RowFolder &f) {
                f.Write("gkfile02.tmp.AAAAAA", kPreviousScript);
                f.Folder("gkfile02.tmp.zzzzzz");
            })
            .Check(Untouched("gkfile02.tmp.AAAAAA", kPreviousScript)),
        // The script itself a hard link: the rename gives gkfile02.bat a file
        // of its own, and the other name keeps what it had.
        Case("gkfile02.bat a hard link to another file", "", kPlayScript, 0)
            .Setup([](const RowFolder &f) {
                f.Write("autoexec.bat", kVictim);
                f.Remove("gkfile02.bat");
                ASSERT_EQ(link(f.Path("autoexec.bat").c_str(), f.Path("gkfile02.bat").c_str()), 0);
            })
            .Check(Untouched("autoexec.bat", kVictim)),
        Case("gkfile02.bat a link to itself", "", kPlayScript, 0).Setup([](const RowFolder &f) {
            f.Link("gkfile02.bat", "gkfile02.bat");
        }),
        Case("gkfile02.bat a link to a file outside", "", kPlayScript, 0)
            .Setup([](const RowFolder &f) {
                PlantOutsideVictim(f);
                f.Link(OutsideVictim(f), "gkfile02.bat");
            })
            .Check(victim_kept),
    });
}

TEST_F(RobustnessTest, StepScriptFaults) {
    RunTable({
        // The new script is renamed into place, which the folder's rights
        // govern, not the old file's: a read-only script left by a copy
        // from read-only media is replaced whole.
        Case("gkfile02.bat read-only", "", kOrderScript, 0)
            .Keys("2 Enter")
            .AsNobody()
            .Setup([](const RowFolder &f) { f.Mode("gkfile02.bat", 0444); }),
        Case("gkfile02.bat a folder", kCannotWrite, nullptr, 1).Setup([](const RowFolder &f) {
            f.Folder("gkfile02.bat");
        }),
        Case("GKFILE02.BAT a folder", kCannotWrite, nullptr, 1).Setup([](const RowFolder &f) {
            f.Remove("gkfile02.bat");
            f.Folder("GKFILE02.BAT");
        }),
        // Nothing can be created or removed there: the earlier script stays
        // whole, and the message says the choice was not recorded.
        Case("in a read-only folder", kCannotWrite, kPreviousScript, 1)
            .AsNobody()
            .Setup([](const RowFolder &f) { f.Mode(".", 0555); }),
        Case("in a read-only folder, without a marker", kSetupMessage + kCannotWrite, kPreviousScript, 1)
            .AsNobody()
            .Setup([](const RowFolder &f) {
                f.Remove("config.dta");
                f.Mode(".", 0555);
            }),
        Case("an existing GKFILE02.BAT", "", kOrderScript, 0)
            .Keys("2 Enter")
            .ScriptName("GKFILE02.BAT")
            .Setup([](const RowFolder &f) {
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
        // Spellings that differ only in letter case are one file to a DOS
        // program: the run writes over one and leaves no other behind, so
        // a case-blind reader finds only the new choice -- or, after a
        // failed write, no script at all.
        Case("GKFILE02.BAT and GkFile02.Bat both present", "", kOrderScript, 0)
            .Keys("2 Enter")
            .ScriptName("GKFILE02.BAT")
            .Setup([](const RowFolder &f) {
                f.Remove("gkfile02.bat");
                f.Write("GkFile02.Bat", kPreviousScript);
                f.Write("GKFILE02.BAT", kPreviousScript);
            }),
        Case("gkfile02.bat and GKFILE02.BAT both present", "", kOrderScript, 0)
            .Keys("2 Enter")
            .Setup([](const RowFolder &f) { f.Write("GKFILE02.BAT", kPreviousScript); }),
        // The limit holds for the console and the trace too: they are lost.
        Case("gkfile02.bat and GKFILE02.BAT, a file size limit of 0", "", nullptr, 1)
            .Limit(RLIMIT_FSIZE, 0)
            .TraceLost()
            .ErrorsByCheck()
            .Setup([](const RowFolder &f) { f.Write("GKFILE02.BAT", kPreviousScript); }),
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
        Case("gkfile02.bat a named pipe", "", kPlayScript, 0).Setup([](const RowFolder &f) {
            f.Fifo("gkfile02.bat");
        }),
        // What a run cut off between writing and renaming leaves behind,
        // and what someone else made of the old fixed scratch name: none of
        // it is the run's, so none of it is in its way or touched by it.
        Case("a gkfile02.tmp left over", "", kPlayScript, 0)
            .Planted({"gkfile02.tmp"})
            .Setup([](const RowFolder &f) {
                f.Write("gkfile02.tmp", std::string(kPreviousScript) + kPreviousScript);
            })
            .Check(Untouched("gkfile02.tmp", std::string(kPreviousScript) + kPreviousScript)),
        Case("a folder gkfile02.tmp", "", kPlayScript, 0)
            .Planted({"gkfile02.tmp"})
            .Setup([](const RowFolder &f) { f.Folder("gkfile02.tmp"); }),
        Case("a read-only gkfile02.tmp left over", "", kPlayScript, 0)
            .Planted({"gkfile02.tmp"})
            .AsNobody()
            .Setup([](const RowFolder &f) {
                f.Write("gkfile02.tmp", "");
                f.Mode("gkfile02.tmp", 0444);
            })
            .Check(Untouched("gkfile02.tmp", "")),
        Case("a named pipe gkfile02.tmp", "", kPlayScript, 0)
            .Planted({"gkfile02.tmp"})
            .Setup([](const RowFolder &f) { f.Fifo("gkfile02.tmp"); }),
        Case("gkfile02.bat a folder, without a marker", kSetupMessage + kCannotWrite, nullptr, 1)
            .Setup([](const RowFolder &f) {
                f.Remove("config.dta");
                f.Folder("gkfile02.bat");
            }),
    });
}

// ---- Odd hosts ---------------------------------------------------------------------------

// Standard output a pipe whose reader has gone (the calling script piped
// the program into a command that ended): the console lines are lost, the
// run is not, and the step script is written or its failure reported.
TEST_F(RobustnessTest, StandardOutputAClosedPipe) {
    stdout_closed_pipe_ = true;
    RunTable({
        Case("a whole run", "", kPlayScript, 0),
        Case("keyword refused", "", kPreviousScript, 0).Args({"zarn2"}),
        Case("without a marker", "", kNothingScript, 0).Setup([](const RowFolder &f) {
            f.Remove("config.dta");
        }),
        Case("gkfile02.bat a folder", "", nullptr, 1).Setup([](const RowFolder &f) {
            f.Folder("gkfile02.bat");
        }),
        Case("a break after the last key", "", kOrderScript, 255).Keys("@8000:2 @8000:Enter @8200:Break"),
    });
    stdout_closed_pipe_ = false;
}

// Started with standard descriptors closed (`>&-`, `2>&-`): the program's
// own files must not take their numbers, or console lines and messages
// land inside the trace or the recording.
TEST_F(RobustnessTest, ClosedStandardDescriptors) {
    const auto trace_alone = [](const std::string &name, const std::string &end) {
        return [name, end](const RowFolder &f, const Outcome &) {
            const std::string trace = ReadWholeFile(f.Path(name));
            ASSERT_FALSE(trace.empty());
            // Every line an event: its time, then its name.
            std::istringstream lines(trace);
            for (std::string line; std::getline(lines, line);) {
                const size_t digits = line.find_first_not_of("0123456789");
                EXPECT_TRUE(digits > 0 && digits != std::string::npos && line[digits] == ' ')
                    << "not an event: " << line;
            }
            ASSERT_GE(trace.size(), end.size());
            EXPECT_EQ(trace.substr(trace.size() - end.size()), end);
        };
    };
    const auto wav_alone = [](const RowFolder &f, const Outcome &) {
        const std::string wav = ReadWholeFile(f.Path("a.wav"));
        ASSERT_GT(wav.size(), 44u);
        const uint32_t data = uint32_t(uint8_t(wav[40])) | uint32_t(uint8_t(wav[41])) << 8 |
                              uint32_t(uint8_t(wav[42])) << 16 | uint32_t(uint8_t(wav[43])) << 24;
        EXPECT_EQ(wav.size(), 44u + data) << "bytes beyond the recording";
        EXPECT_EQ(wav.find("RIFF", 4), std::string::npos) << "a second header inside the recording";
        EXPECT_EQ(wav.find("gkmenu-sim:"), std::string::npos) << "a message inside the recording";
    };
    RunTable({
        Case("standard output closed, no marker, --trace t.txt", "", kNothingScript, 0)
            .Closed({1})
            .Options({"--trace", "t.txt"})
            .TraceLost()
            .Setup([](const RowFolder &f) { f.Remove("config.dta"); })
            .Check(trace_alone("t.txt", " exit 0\n")),
        Case("descriptors 0, 1 and 2 closed, --trace t.txt", "", kPlayScript, 0)
            .Closed({0, 1, 2})
            .Options({"--trace", "t.txt"})
            .TraceLost()
            .Check(trace_alone("t.txt", " exit 0\n")),
        // The frames are lost (status 5), and the message about them goes
        // nowhere rather than into the recording.
        Case("standard error closed, --wav a.wav, --frames a folder no one may write", "", kPlayScript, 5)
            .Closed({2})
            .AsNobody()
            .Options({"--wav", "a.wav", "--frames", "shut"})
            .Setup([](const RowFolder &f) {
                f.Folder("shut");
                f.Mode("shut", 0555);
            })
            .Check(wav_alone),
    });
}

// ---- Runs at once in one folder ----------------------------------------------------------

// Two, three or four runs started at the same moment in one folder, round
// after round: each writes its own scratch file and renames it into place,
// so after every round exactly one whole script is there, the choice of
// one of the runs, each of which says it succeeded. With one scratch name
// for all, the loser's rename found it gone, reported a failure and
// deleted the winner's script.
class SlowParallelRunsTest : public RobustnessTest {};

TEST_F(SlowParallelRunsTest, RunsAtOnceLeaveOneWholeScript) {
    const int kRounds = 200;
    const struct {
        const char *keys;
        const char *script;
    } kChoices[] = {
        {"Enter", kPlayScript}, {"2 Enter", kOrderScript}, {"Esc", kNothingScript}, {"Enter", kPlayScript}};
    const RowFolder f = NewRowFolder();
    int runs = 0, bad_rounds = 0;
    for (int round = 0; round < kRounds; ++round) {
        const int at_once = 2 + round % 3;
        ASSERT_EQ(pipe(start_gate_), 0);
        std::vector<pid_t> pids;
        std::vector<std::string> bases, scripts;
        for (int i = 0; i < at_once; ++i) {
            // Play and order in both orders of starting.
            const auto &choice = kChoices[round % 2 == 0 || i >= 2 ? i : 1 - i];
            std::string base;
            pids.push_back(StartProgramIn(f, sim_, {"--keys", choice.keys}, {"zarn"}, {}, false, base));
            bases.push_back(base);
            scripts.push_back(choice.script);
        }
        close(start_gate_[0]);
        close(start_gate_[1]);  // all start now
        start_gate_[0] = start_gate_[1] = -1;
        std::string wrong;
        for (size_t i = 0; i < pids.size(); ++i) {
            const Outcome o = FinishProgram(pids[i], bases[i]);
            ++runs;
            if (o.status != 0 || !o.abnormal.empty() || !o.console.empty() || !o.errors.empty()) {
                wrong += "run " + std::to_string(i) + ": status " + std::to_string(o.status) + " " +
                         o.abnormal + " console '" + o.console + "' errors '" + o.errors + "'; ";
            }
        }
        const std::vector<std::string> entries = EntriesOf(f.dir);
        const std::vector<std::string> expected_entries = {"config.dta", "gk-menu.dat", "gkfile02.bat",
                                                           "zarn.dat"};
        if (entries != expected_entries) {
            wrong += "the folder holds:";
            for (const std::string &e : entries) wrong += " " + e;
            wrong += "; ";
        }
        const std::string script = ReadWholeFile(f.Path("gkfile02.bat"));
        if (std::find(scripts.begin(), scripts.end(), script) == scripts.end()) {
            wrong += "the script is no run's: '" + script + "'";
        }
        if (!wrong.empty() && bad_rounds++ == 0) {
            ADD_FAILURE() << "round " << round << " (" << at_once << " runs at once): " << wrong;
        }
    }
    EXPECT_EQ(bad_rounds, 0) << "of " << kRounds << " rounds";
    RecordProperty("rounds", kRounds);
    RecordProperty("runs", runs);
}

// A run that cannot write its script (a file size limit of 0: every write
// fails) beside one that can, started at the same moment. Their step
// scripts are written one after the other (the folder is locked from the
// first write to the end of each run), and the failed run removes only the
// script it would have replaced: the previous one, or the other run's when
// that came first -- as if the runs had been one after the other, the last
// one failing. So the folder ends with the succeeding run's whole script
// or none, never the stale one of before and never a scratch file.
TEST_F(SlowParallelRunsTest, FailingRunBesideSucceedingOne) {
    const int kRounds = 100;
    const RowFolder f = NewRowFolder();
    int runs = 0, bad_rounds = 0, kept = 0;
    for (int round = 0; round < kRounds; ++round) {
        f.Write("gkfile02.bat", kPreviousScript);
        ASSERT_EQ(pipe(start_gate_), 0);
        std::string base[2];
        pid_t pids[2];
        for (int i = 0; i < 2; ++i) {
            const bool failing = (i + round) % 2 == 0;
            if (failing) {
                pids[i] = StartProgramIn(
                    f, "prlimit", {"--fsize=0", "--", sim_, "--keys", "2 Enter", "--trace", "/dev/null"},
                    {"zarn"}, {}, false, base[i]);
            } else {
                pids[i] = StartProgramIn(f, sim_, {"--keys", "Enter"}, {"zarn"}, {}, false, base[i]);
            }
        }
        close(start_gate_[0]);
        close(start_gate_[1]);
        start_gate_[0] = start_gate_[1] = -1;
        std::string wrong;
        for (int i = 0; i < 2; ++i) {
            const bool failing = (i + round) % 2 == 0;
            const Outcome o = FinishProgram(pids[i], base[i]);
            ++runs;
            const int status = failing ? 1 : 0;
            // The limit keeps the failing run's console file empty too.
            if (o.status != status || !o.abnormal.empty() || !o.console.empty() || !o.errors.empty()) {
                wrong += std::string(failing ? "failing" : "succeeding") + " run: status " +
                         std::to_string(o.status) + " " + o.abnormal + " console '" + o.console +
                         "' errors '" + o.errors + "'; ";
            }
        }
        const std::vector<std::string> entries = EntriesOf(f.dir);
        if (std::find(entries.begin(), entries.end(), "gkfile02.bat") != entries.end()) {
            ++kept;
            if (ReadWholeFile(f.Path("gkfile02.bat")) != kPlayScript) {
                wrong += "the script is not the succeeding run's: '" + ReadWholeFile(f.Path("gkfile02.bat")) +
                         "'; ";
            }
        }
        for (const std::string &e : entries) {
            if (e != "config.dta" && e != "gk-menu.dat" && e != "zarn.dat" && e != "gkfile02.bat") {
                wrong += "left in the folder: " + e + "; ";
            }
        }
        if (!wrong.empty() && bad_rounds++ == 0) ADD_FAILURE() << "round " << round << ": " << wrong;
    }
    EXPECT_EQ(bad_rounds, 0) << "of " << kRounds << " rounds";
    RecordProperty("rounds", kRounds);
    RecordProperty("rounds_ending_with_the_script", kept);
    printf("%d of %d rounds end with the succeeding run's script, the others with none\n", kept, kRounds);
}

// The folder lock that orders the step scripts of runs at once: a run waits
// while another holds it, and goes on without it when the holder keeps it
// for more than a few seconds (stuck, or hostile).
TEST_F(SlowParallelRunsTest, RunWaitsForTheFolderLock) {
    const RowFolder f = NewRowFolder();
    const int folder = open(f.dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(flock(folder, LOCK_EX), 0);
    std::string base;
    const pid_t pid = StartProgramIn(f, sim_, {"--keys", "2 Enter"}, {"zarn"}, {}, false, base);
    sleep(1);  // a run takes milliseconds; this one waits for the lock
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the run did not wait for the folder lock";
    EXPECT_EQ(ReadWholeFile(f.Path("gkfile02.bat")), kPreviousScript);
    for (const std::string &name : EntriesOf(f.dir)) {
        EXPECT_NE(name.rfind("gkfile02.tmp", 0), 0u) << "written before the lock was had: " << name;
    }
    const Outcome o = FinishProgram(pid, base);  // the lock still held
    close(folder);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.errors, "");
    EXPECT_EQ(ReadWholeFile(f.Path("gkfile02.bat")), kOrderScript);
}

TEST_F(FullDiskTest, StepScriptOnAFullDisk) {
    const std::vector<Row> rows = {
        Case("full disk", kCannotWrite, nullptr, 1),
        Case("full disk, without a marker", kSetupMessage + kCannotWrite, nullptr, 1)
            .Setup([](const RowFolder &f) { f.Remove("config.dta"); }),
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

std::string MsBetween(uint64_t from_us, uint64_t to_us) {
    return std::to_string((from_us + to_us) / 2 / 1000);
}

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
        return Case("during " + what + " (" + at_ms + " ms)", kBreakEcho, kPreviousScript, 255)
            .Keys("@" + at_ms + ":Break " + enter);
    };
    // After it: the script is written, and the break ends the run at the
    // very end, with status 255.
    const auto after = [&](const std::string &what, const std::string &at_ms) {
        return Case("during " + what + " (" + at_ms + " ms)", kBreakEcho, kPlayScript, 255)
            .Keys(enter + " @" + at_ms + ":Break");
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
        Case("before the SETUP message", kBreakEcho, kPreviousScript, 255)
            .Keys("Break")
            .Setup([](const RowFolder &f) { f.Remove("config.dta"); }),
        Case("twice in the menu", kBreakEcho, kPreviousScript, 255).Keys("@6500:Break @6501:Break " + enter),
    });
}

// ---- The machine's options ----------------------------------------------------------

// A number the machine cannot hold, or an output that would overwrite the
// program's own files, is refused before anything runs.
TEST_F(RobustnessTest, MachineOptions) {
    const std::string time_range = " is not a whole number from 0 to 9223372036854";
    const std::string own = "is one of the program's own files";
    // The longest folder for --frames: its name, "/frame-", up to 14 digits
    // of frame number, ".png" and the NUL fill PATH_MAX (4096) exactly.
    std::string deepest;
    for (int i = 0; i < 19; ++i) deepest += std::string(200, 'd') + "/";
    deepest += std::string(4070 - deepest.size(), 'e');
    // The folder's path is too long for the system calls as a whole, so
    // mkdir and ls take it relative to the row's folder.
    const auto run_in_row = [](const RowFolder &f, const std::vector<std::string> &argv) {
        ProcessSpec launch;
        launch.argv = argv;
        launch.dir = f.dir;
        launch.out_path = f.Path(".tool-out");
        std::string why;
        pid_t pid = StartProcess(launch, why);
        EXPECT_GT(pid, 0) << why;
        EXPECT_EQ(pid > 0 ? WaitProcess(pid, 30) : -1, 0) << argv[0];
        std::string out = ReadWholeFile(launch.out_path);
        unlink(launch.out_path.c_str());
        return out;
    };
    const auto make_deepest = [deepest, run_in_row](const RowFolder &f) {
        run_in_row(f, {"mkdir", "-p", deepest});
    };
    const auto frames_in_deepest = [deepest, run_in_row](const RowFolder &f, const Outcome &) {
        std::istringstream names(run_in_row(f, {"ls", deepest}));
        int frames = 0;
        for (std::string name; std::getline(names, name);) {
            frames += name.size() > 10 && name.rfind("frame-", 0) == 0 &&
                      name.find_first_not_of("0123456789", 6) == name.size() - 4 &&
                      name.compare(name.size() - 4, 4, ".png") == 0;
        }
        EXPECT_GT(frames, 100) << "the frames were not written";
    };
    const auto hard_link = [](const std::string &target, const std::string &name) {
        return [target, name](const RowFolder &f) {
            ASSERT_EQ(link(f.Path(target).c_str(), f.Path(name).c_str()), 0);
        };
    };
    RunTable({
        Refused("a press time past the clock's range", {"--keys", "@18446744073710:Enter"},
                "--keys: bad key or time '@18446744073710:Enter'"),
        Refused("--max-ms past the clock's range", {"--max-ms", "18446744073710"},
                "'18446744073710'" + time_range),
        Refused("--max-ms past 64 bits", {"--max-ms", "18446744073709551617"},
                "'18446744073709551617'" + time_range),
        Refused("--max-ms -1", {"--max-ms", "-1"}, "'-1'" + time_range),
        Refused("--max-ms with a unit", {"--max-ms", "60s"}, "'60s'" + time_range),
        Case("a bare @MS: the time of the next key", "", kOrderScript, 0)
            .Keys("@7000 Down @7500 Enter")
            .Check([](const RowFolder &, const Outcome &o) {
                const std::vector<TraceEvent> keys = EventsNamed(o.trace, "key");
                ASSERT_FALSE(keys.empty());
                EXPECT_GE(keys[0].time_us, 7000000u) << "Down was pressed at 0";
            }),
        Refused("--frames in a folder too long for the frame names", {"--frames", std::string(4071, 'f')},
                "--frames: the folder name is too long (4071 bytes; at most 4070)"),
        Case("--frames in the longest folder allowed", "", kPlayScript, 0)
            .Options({"--frames", deepest})
            .Setup(make_deepest)
            .Check(frames_in_deepest),
        Refused("--trace zarn.dat", {"--trace", "zarn.dat"}, own),
        Refused("--trace ./ZARN.DAT", {"--trace", "./ZARN.DAT"}, own),
        Refused("--trace gk-menu.dat by its whole path", {"--trace", "{folder}/gk-menu.dat"}, own),
        Refused("--wav gkfile02.bat", {"--wav", "gkfile02.bat"}, own),
        Refused("--wav GKFILE02.TMP, a scratch name", {"--wav", "GKFILE02.TMP"}, own),
        Refused("--wav gkfile02.Xq3vzA, any scratch name", {"--wav", "gkfile02.Xq3vzA"}, own),
        Refused("--trace config.dta", {"--trace", "config.dta"}, own),
        Refused("--frames Config.Dta, the marker a folder", {"--frames", "Config.Dta"}, own)
            .Setup([](const RowFolder &f) { f.Folder("config.dta"); }),
        Refused("--wav logs/../zarn.dat", {"--wav", "logs/../zarn.dat"}, own).Setup([](const RowFolder &f) {
            f.Folder("logs");
        }),
        Refused("--trace here/Zarn.Dat, here a link to the folder", {"--trace", "here/Zarn.Dat"}, own)
            .Setup([](const RowFolder &f) { f.Link(".", "here"); }),
        Refused("--trace a link to zarn.dat", {"--trace", "logo.lnk"}, own).Setup([](const RowFolder &f) {
            f.Link("zarn.dat", "logo.lnk");
        }),
        Refused("--wav a hard link to gkfile02.bat", {"--wav", "keep.bat"}, own)
            .Setup(hard_link("gkfile02.bat", "keep.bat")),
        Refused("--trace a dangling link that would create CONFIG.DTA", {"--trace", "log.txt"}, own)
            .Setup([](const RowFolder &f) {
                f.Remove("config.dta");
                f.Link("CONFIG.DTA", "log.txt");
            }),
        Refused("--trace out --wav out", {"--trace", "out", "--wav", "out"},
                "--wav: 'out' is the file --trace writes"),
        Refused("--wav out --trace logs/../out", {"--wav", "out", "--trace", "logs/../out"},
                "--trace: 'logs/../out' is the file --wav writes")
            .Setup([](const RowFolder &f) { f.Folder("logs"); }),
        Refused("--trace out --wav a link to it", {"--trace", "out", "--wav", "out.lnk"},
                "--wav: 'out.lnk' is the file --trace writes")
            .Setup([](const RowFolder &f) {
                f.Write("out", "an earlier trace\n");
                f.Link("out", "out.lnk");
            }),
        Refused("--trace out --wav a hard link to it", {"--trace", "out", "--wav", "out.hard"},
                "--wav: 'out.hard' is the file --trace writes")
            .Setup([](const RowFolder &f) {
                f.Write("out", "an earlier trace\n");
                ASSERT_EQ(link(f.Path("out").c_str(), f.Path("out.hard").c_str()), 0);
            }),
        Refused("--trace out --wav a dangling link to it", {"--trace", "out", "--wav", "out.lnk"},
                "--wav: 'out.lnk' is the file --trace writes")
            .Setup([](const RowFolder &f) { f.Link("out", "out.lnk"); }),
        Case("--wav logs/zarn.dat, in another folder", "", kPlayScript, 0)
            .Options({"--wav", "logs/zarn.dat"})
            .Setup([](const RowFolder &f) { f.Folder("logs"); })
            .Check([this](const RowFolder &f, const Outcome &) {
                EXPECT_EQ(ReadWholeFile(f.Path("logs/zarn.dat")).substr(0, 4), "RIFF");
                EXPECT_EQ(ReadWholeFile(f.Path("zarn.dat")), pictures_["zarn.dat"]);
            }),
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
        Case("1000 Downs before the menu", "", kNothingScript, 0)
            .Keys(RepeatKey("Down", 1000) + "@9000:Enter"),
        Case("1000 2s before the menu, then Esc", "", kNothingScript, 0)
            .Keys(RepeatKey("2", 1000) + "@9000:Esc"),
        Case("a key a millisecond for 10 s in the menu", "", kOrderScript, 0)
            .Keys(KeyFlood("x", 6500, 10000) + "@17000:2 @17100:Enter"),
        Case("Downs and Ups a millisecond apart for 5 s", "", kPlayScript, 0)
            .Keys(KeyFlood("Down", 6500, 2500) + KeyFlood("Up", 9000, 2500) + "@12000:Enter"),
        Case("5000 keys after the choice", "", kPlayScript, 0).Keys("Enter " + KeyFlood("3", 6500, 5000)),
    });
}

// ---- Machine outputs ------------------------------------------------------------------

// A trace, frame or recording that cannot be written completely is said
// once, naming the file, and status 0 becomes 5; the step script is
// written exactly as in any other run, and a status that says more (1, 255)
// stands.
std::string Lost(const std::string &file, const std::string &why) {
    return "gkmenu-sim: cannot write " + file + ": " + why + "; the output is lost\n";
}

TEST_F(RobustnessTest, LostMachineOutputs) {
    const std::string full = "No space left on device";
    // A frames folder whose name is too long is refused as a usage error
    // (MachineOptions).
    RunTable({
        Case("--trace /dev/full", "", kPlayScript, 5)
            .Options({"--trace", "/dev/full"})
            .Errors(Lost("/dev/full", full))
            .TraceLost(),
        Case("--wav /dev/full", "", kPlayScript, 5)
            .Options({"--wav", "/dev/full"})
            .Errors(Lost("/dev/full", full)),
        Case("--frames /dev/full", "", kPlayScript, 5)
            .Options({"--frames", "/dev/full"})
            .Errors(Lost("/dev/full/frame-000000.png", "Not a directory")),
        Case("--frames in a folder no one may write", "", kPlayScript, 5)
            .AsNobody()
            .Options({"--frames", "shut"})
            .Setup([](const RowFolder &f) {
                f.Folder("shut");
                f.Mode("shut", 0555);
            })
            .Errors(Lost("shut/frame-000000.png", "Permission denied")),
        Case("--trace /dev/full, no marker", kSetupMessage, kNothingScript, 5)
            .Options({"--trace", "/dev/full"})
            .Errors(Lost("/dev/full", full))
            .TraceLost()
            .Setup([](const RowFolder &f) { f.Remove("config.dta"); }),
        Case("--trace /dev/full, keyword refused", kKeywordMessage, kPreviousScript, 5)
            .Args({"zarn2"})
            .Options({"--trace", "/dev/full"})
            .Errors(Lost("/dev/full", full))
            .TraceLost(),
        Case("--wav /dev/full, gkfile02.bat a folder", kCannotWrite, nullptr, 1)
            .Options({"--wav", "/dev/full"})
            .Errors(Lost("/dev/full", full))
            .Setup([](const RowFolder &f) { f.Folder("gkfile02.bat"); }),
        Case("--wav /dev/full, Break in the menu", kBreakEcho, kPreviousScript, 255)
            .Keys("@8000:Break")
            .Options({"--wav", "/dev/full"})
            .Errors(Lost("/dev/full", full)),
    });
}

// The folders that outputs go to may be shared: whatever someone planted
// at an output's name is never written through. A frame's name is created
// exclusively; a trace or recording replaces a file of its own, but is not
// written through a symbolic link to a file or into a file with other
// names. Refused, the output is lost (status 5), said once.
TEST_F(RobustnessTest, PlantedAtTheOutputNames) {
    const std::string victim = "someone else's file\n";
    const auto plant = [victim](const std::string &how, const std::string &name) {
        return [victim, how, name](const RowFolder &f) {
            f.Folder("fr");
            f.Write("notes.txt", victim);
            if (how == "link") f.Link(f.Path("notes.txt"), name);
            if (how == "hard link") {
                ASSERT_EQ(link(f.Path("notes.txt").c_str(), f.Path(name).c_str()), 0);
            }
            if (how == "dangling") f.Link(f.Path("made.txt"), name);
        };
    };
    const auto kept = [this, victim](const RowFolder &f, const Outcome &) {
        EXPECT_EQ(ReadWholeFile(f.Path("notes.txt")), victim) << "written through a planted name";
        EXPECT_EQ(ReadWholeFile(f.Path("zarn.dat")), pictures_["zarn.dat"]);
        struct stat st;
        EXPECT_NE(lstat(f.Path("made.txt").c_str(), &st), 0) << "a file was made through a dangling link";
    };
    const std::string exists = "something of that name exists, not overwritten";
    const std::string to_file = "a symbolic link to a file, not written through";
    RunTable({
        Case("--frames, the first frame's name a link to zarn.dat", "", kPlayScript, 5)
            .Options({"--frames", "fr"})
            .Setup([victim](const RowFolder &f) {
                f.Folder("fr");
                f.Write("notes.txt", victim);
                f.Link("../zarn.dat", "fr/frame-000000.png");
            })
            .Errors(Lost("fr/frame-000000.png", exists))
            .Check(kept),
        Case("--frames, the first frame's name a hard link", "", kPlayScript, 5)
            .Options({"--frames", "fr"})
            .Setup(plant("hard link", "fr/frame-000000.png"))
            .Errors(Lost("fr/frame-000000.png", exists))
            .Check(kept),
        Case("--frames, the first frame's name a dangling link", "", kPlayScript, 5)
            .Options({"--frames", "fr"})
            .Setup(plant("dangling", "fr/frame-000000.png"))
            .Errors(Lost("fr/frame-000000.png", exists))
            .Check(kept),
        Case("--frames, a file at a later frame's name", "", kPlayScript, 5)
            .Options({"--frames", "fr"})
            .Setup([](const RowFolder &f) {
                f.Folder("fr");
                f.Write("fr/frame-000007.png", "left over\n");  // the logo's first fade step
            })
            .Errors(Lost("fr/frame-000007.png", exists))
            .Check([](const RowFolder &f, const Outcome &) {
                EXPECT_EQ(ReadWholeFile(f.Path("fr/frame-000007.png")), "left over\n");
            }),
        Case("--trace a link to another file", "", kPlayScript, 5)
            .Options({"--trace", "t.txt"})
            .TraceLost()
            .Setup(plant("link", "t.txt"))
            .Errors(Lost("t.txt", to_file))
            .Check(kept),
        Case("--wav a hard link to another file", "", kPlayScript, 5)
            .Options({"--wav", "a.wav"})
            .Setup(plant("hard link", "a.wav"))
            .Errors(Lost("a.wav", "the file has other names (a hard link), not written through"))
            .Check(kept),
        Case("--wav a dangling link", "", kPlayScript, 5)
            .Options({"--wav", "a.wav"})
            .Setup(plant("dangling", "a.wav"))
            .Errors(Lost("a.wav", "a symbolic link to nothing, not followed"))
            .Check(kept),
        // A file of the run's own is replaced, and a link to a device is
        // what the user asked for.
        Case("--wav over an earlier recording", "", kPlayScript, 0)
            .Options({"--wav", "a.wav"})
            .Setup([](const RowFolder &f) { f.Write("a.wav", std::string(10000000, 'w')); })
            .Check([](const RowFolder &f, const Outcome &) {
                const std::string wav = ReadWholeFile(f.Path("a.wav"));
                EXPECT_EQ(wav.substr(0, 4), "RIFF");
                EXPECT_LT(wav.size(), 10000000u) << "not truncated";
            }),
        Case("--trace a link to /dev/null", "", kPlayScript, 0)
            .Options({"--trace", "t.txt"})
            .TraceLost()
            .Setup([](const RowFolder &f) { f.Link("/dev/null", "t.txt"); }),
    });
}

// Tight limits: a small stack holds no output's blocks, and memory that
// runs out loses the outputs with a message (status 5), never aborts; the
// earlier script is then left as it was.
TEST_F(RobustnessTest, TightLimits) {
    std::vector<Row> rows;
    for (const rlim_t kib : {32, 64, 128, 256}) {
        rows.push_back(Case("a stack of " + std::to_string(kib) + " KiB, every output", "", kPlayScript, 0)
                           .Limit(RLIMIT_STACK, kib * 1024)
                           .Options({"--wav", "a.wav", "--frames", "fr"}));
    }
    RunTable(rows);
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer maps terabytes of shadow memory and cannot start
    // under an address-space limit: these runs are the release build's.
    // Across the limits where memory runs out at some point of the run:
    // the outputs are lost and said, or the run goes through.
    int lost = 0;
    for (rlim_t kb = 6000; kb <= 7400; kb += 200) {
        SCOPED_TRACE("an address space of " + std::to_string(kb) + " KB");
        RowFolder f = NewRowFolder();
        limits_ = {{RLIMIT_AS, kb * 1024}};
        const Outcome o = RunIn(f, {"zarn"}, "Enter", false, {"--wav", "a.wav", "--frames", "fr"});
        limits_.clear();
        EXPECT_EQ(o.abnormal, "");
        EXPECT_TRUE(o.status == 0 || o.status == 5) << o.status << "\n" << o.errors;
        const std::string script = ReadWholeFile(f.Path("gkfile02.bat"));
        EXPECT_TRUE(script == kPlayScript || script == kPreviousScript) << script;
        for (const std::string &name : EntriesOf(f.dir)) {
            EXPECT_NE(name.rfind("gkfile02.bat.", 0), 0u) << "a scratch file remains: " << name;
        }
        if (o.status == 5) {
            EXPECT_NE(o.errors.find("out of memory"), std::string::npos) << o.errors;
            ++lost;
        }
    }
    EXPECT_GT(lost, 0) << "memory never ran out: the limits no longer reach this program";
#endif
}

// The WAV format counts its bytes in 32 bits. At its limit the recording
// stops with a message and a header that tells the truth; the run goes on.
// The limit is lowered to a second here: 4 GiB would take 12 hours.
TEST_F(RobustnessTest, TheWavStopsAtTheFormatsLimit) {
    InstallGame();
    const uint64_t saved = WavSampleLimit;
    WavSampleLimit = 48000;
    SimOptions options;
    options.program_args = {"zarn"};
    options.echo_console = false;
    options.wav_path = Path("big.wav");
    std::string bad;
    ASSERT_TRUE(ParseKeyScript("Enter", options.keys, bad));
    const SimResult result = RunSimulatedPc(options);
    WavSampleLimit = saved;
    EXPECT_EQ(result.status, 5);
    EXPECT_TRUE(result.outputs_lost);
    const std::string wav = ReadFile("big.wav");
    ASSERT_EQ(wav.size(), 44u + 2 * 48000);
    const auto le32 = [&wav](size_t at) {
        return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8 |
               uint32_t(uint8_t(wav[at + 2])) << 16 | uint32_t(uint8_t(wav[at + 3])) << 24;
    };
    EXPECT_EQ(le32(4), 36u + 2 * 48000);
    EXPECT_EQ(le32(40), 2u * 48000);
    EXPECT_EQ(ReadFile("gkfile02.bat"), kPlayScript);
    EXPECT_EQ(kWavMaxSamples * 2 + 36, 0xFFFFFFFFull - 1)
        << "the largest even data size the RIFF size can count";
}

}  // namespace
