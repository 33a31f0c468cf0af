// Bad inputs and faults, end to end: the gkmenu-sim program run in a game
// folder that is broken one way per row. Whatever the row, the program
// must not crash or hang, and must leave the step script either complete
// and right or -- after "Cannot write gkfile02.bat." and status 1 --
// absent; a previous script is never half-overwritten.
//
// Every row starts from the sample game and a previous step script, then
// breaks one thing. Rows about permissions run as the user nobody when the
// tests run as root, since root ignores mode bits; the full disk is a small
// tmpfs, which only root can mount.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <strings.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "launcher/gkmenu.h"
#include "platform/pc/pc.h"
#include "support/game_folder.h"

namespace {

const char kPlay[] =
    "@echo off\r\nif exist gk.dat ren gk.dat gk.exe\r\ngk %1 %2 %3\r\nren gk.exe gk.dat\r\ngkfile00 %1 %2 %3\r\n";
const char kOrder[] = "@echo off\r\norder\r\ngkfile00 %1 %2 %3\r\n";
const char kNothing[] = "@echo off\r\n";
// An earlier run's script, longer than any the program writes, so that a
// write over it that stopped half-way would show.
const char kPrevious[] =
    "@echo off\r\nrem the choice of an earlier run, longer than any script the program writes\r\n"
    "if exist gk.dat ren gk.dat gk.exe\r\ngk %1 %2 %3\r\nren gk.exe gk.dat\r\ngkfile00 %1 %2 %3\r\n";

const std::string kKeywordMessage = "\nPlease type GRAVLOK to begin.\n\n";
const std::string kSetupMessage = "\nPlease run SETUP to configure this game.\n\n";
const std::string kCannotWrite = "Cannot write gkfile02.bat.\n";
const std::string kBreakEcho = "^C\n";

// Virtual time a run may take; a whole run with a key at 8 s ends near 8.6 s.
const char kMaxMs[] = "60000";
// Wall time after which a run counts as hung and is killed: a guard only.
const int kHangGuardSeconds = 300;

bool IsRoot() { return geteuid() == 0; }

std::string SlurpFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- A row's game folder ------------------------------------------------------

struct RowFolder {
    std::string dir;

    std::string Path(const std::string &name) const { return dir + "/" + name; }
    void Write(const std::string &name, const std::string &bytes) const {
        std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
        out << bytes;
        ASSERT_TRUE(out.good()) << name;
    }
    void Remove(const std::string &name) const {
        ASSERT_EQ(system(("rm -rf '" + Path(name) + "'").c_str()), 0) << name;
    }
    void Folder(const std::string &name) const {
        Remove(name);
        ASSERT_EQ(mkdir(Path(name).c_str(), 0755), 0) << name;
    }
    void Link(const std::string &target, const std::string &name) const {
        Remove(name);
        ASSERT_EQ(symlink(target.c_str(), Path(name).c_str()), 0) << name;
    }
    void Mode(const std::string &name, mode_t mode) const {
        ASSERT_EQ(chmod(Path(name).c_str(), mode), 0) << name;
    }
    void Fifo(const std::string &name) const {
        Remove(name);
        ASSERT_EQ(mkfifo(Path(name).c_str(), 0644), 0) << name;
    }
    // A file of that many bytes that takes no room: a hole, read as zeros.
    void Sparse(const std::string &name, off_t bytes) const {
        Remove(name);
        const int fd = open(Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << name;
        EXPECT_EQ(ftruncate(fd, bytes), 0) << name;
        close(fd);
    }
};

// The regular files of dir whose names equal name but for letter case.
std::vector<std::string> RegularFilesNamedLike(const std::string &dir, const std::string &name) {
    std::vector<std::string> found;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return found;
    while (const dirent *e = readdir(d)) {
        struct stat st;
        if (strcasecmp(e->d_name, name.c_str()) == 0 && lstat((dir + "/" + e->d_name).c_str(), &st) == 0 &&
            S_ISREG(st.st_mode)) {
            found.push_back(e->d_name);
        }
    }
    closedir(d);
    return found;
}

// ---- Rows -------------------------------------------------------------------------

struct Outcome;

struct Row {
    std::string what;
    std::string console;  // the console text expected
    const char *script;   // the step script's bytes expected; nullptr: none
    int status;           // the exit status expected

    std::vector<std::string> args{"zarn"};
    std::string keys = "Enter";
    std::function<void(const RowFolder &)> setup;  // breaks the game folder
    bool as_nobody = false;
    std::string script_name = "gkfile02.bat";  // where the script is expected
    bool folder_at_temp = false;                // the row put a folder at gkfile02.tmp
    bool same_timeline = false;  // the run takes exactly as long as a sound one
    std::function<void(const RowFolder &, const Outcome &)> check;  // anything more

    Row &Args(std::vector<std::string> a) { args = std::move(a); return *this; }
    Row &Keys(std::string k) { keys = std::move(k); return *this; }
    Row &Setup(std::function<void(const RowFolder &)> s) { setup = std::move(s); return *this; }
    Row &AsNobody() { as_nobody = true; return *this; }
    Row &ScriptName(std::string n) { script_name = std::move(n); return *this; }
    Row &FolderAtTemp() { folder_at_temp = true; return *this; }
    Row &SameTimeline() { same_timeline = true; return *this; }
    Row &Check(std::function<void(const RowFolder &, const Outcome &)> c) { check = std::move(c); return *this; }
};

Row Case(std::string what, std::string console, const char *script, int status) {
    Row row;
    row.what = std::move(what);
    row.console = std::move(console);
    row.script = script;
    row.status = status;
    return row;
}

struct Outcome {
    int status = -1;        // the exit status; -1 when it did not exit
    std::string abnormal;   // "" or how it ended otherwise (signal, hang)
    std::string console;    // standard output: the console lines
    std::string errors;     // standard error: sanitizer reports and the like
    std::vector<TraceEvent> trace;
};

bool HasFileError(const Outcome &o, const std::string &args) {
    for (const TraceEvent &e : o.trace) {
        if (e.name == "file-error" && e.args == args) return true;
    }
    return false;
}

bool HasAnyFileError(const Outcome &o) { return !EventsNamed(o.trace, "file-error").empty(); }

class RobustnessTest : public GameFolderTest {
protected:
    void SetUp() override {
        GameFolderTest::SetUp();
        // nobody must reach the row folders, the program and the traces.
        ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(Path("bin").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(Path("traces").c_str(), 0777), 0);
        ASSERT_EQ(chmod(Path("traces").c_str(), 0777), 0);
        // A copy of the program where nobody may run it, wherever the
        // build tree lies.
        sim_ = Path("bin/gkmenu-sim");
        ASSERT_EQ(system(("cp '" GKMENU_SIM_EXE "' '" + sim_ + "' && chmod 755 '" + sim_ + "'").c_str()), 0);
        for (const char *name : {"zarn.dat", "gk-menu.dat"}) {
            pictures_[name] = SlurpFile(SourcePath(std::string("game/") + name));
            ASSERT_GT(pictures_[name].size(), 1000u) << name;
        }
    }

    // A fresh folder holding the sample game and a previous step script.
    RowFolder NewRowFolder() {
        RowFolder f{Path("row-" + std::to_string(++rows_))};
        EXPECT_EQ(mkdir(f.dir.c_str(), 0755), 0);
        FillGame(f);
        return f;
    }
    void FillGame(const RowFolder &f) {
        f.Write("config.dta", "");
        f.Write("zarn.dat", pictures_["zarn.dat"]);
        f.Write("gk-menu.dat", pictures_["gk-menu.dat"]);
        f.Write("gkfile02.bat", kPrevious);
    }

    // Runs gkmenu-sim in the folder, as nobody when asked and running as
    // root, and gathers how it ended.
    Outcome RunIn(const RowFolder &f, const std::vector<std::string> &program_args, const std::string &keys,
                  bool as_nobody) {
        std::vector<std::string> options = {"--max-ms", kMaxMs, "--keys", keys};
        return RunProgramIn(f, sim_, options, program_args, {}, as_nobody);
    }

    // Runs `exe options --trace FILE -- program_args` in the folder with
    // these changes to the environment (NAME=VALUE sets, NAME alone unsets),
    // calls `drive` with its process while it runs, and gathers how it ended.
    Outcome RunProgramIn(const RowFolder &f, const std::string &exe, const std::vector<std::string> &options,
                         const std::vector<std::string> &program_args, const std::vector<std::string> &env,
                         bool as_nobody, const std::function<void(pid_t)> &drive = nullptr) {
        const std::string base = Path("traces/run-" + std::to_string(++runs_));
        std::vector<std::string> argv;
        if (as_nobody && IsRoot()) argv = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        argv.push_back(exe);
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"--trace", base + ".trace", "--"});
        argv.insert(argv.end(), program_args.begin(), program_args.end());
        if (as_nobody && IsRoot()) {
            EXPECT_EQ(system(("chown -hR nobody:nogroup '" + f.dir + "'").c_str()), 0);
        }

        Outcome o;
        const pid_t pid = fork();
        if (pid == 0) {
            for (const std::string &e : env) {
                const size_t eq = e.find('=');
                if (eq == std::string::npos) {
                    unsetenv(e.c_str());
                } else {
                    setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
                }
            }
            std::vector<char *> cargv;
            for (std::string &a : argv) cargv.push_back(&a[0]);
            cargv.push_back(nullptr);
            const int in = open("/dev/null", O_RDONLY);
            const int out = open((base + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open((base + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
                chdir(f.dir.c_str()) != 0) {
                _exit(120);
            }
            execvp(cargv[0], cargv.data());
            _exit(121);
        }
        EXPECT_GT(pid, 0);
        if (drive) drive(pid);
        int raw = 0;
        const time_t give_up = time(nullptr) + kHangGuardSeconds;
        while (waitpid(pid, &raw, WNOHANG) == 0) {
            if (time(nullptr) > give_up) {
                kill(pid, SIGKILL);
                waitpid(pid, &raw, 0);
                o.abnormal = "hung";
                break;
            }
            usleep(2000);
        }
        if (o.abnormal.empty() && WIFSIGNALED(raw)) o.abnormal = "killed by signal " + std::to_string(WTERMSIG(raw));
        if (WIFEXITED(raw)) o.status = WEXITSTATUS(raw);
        o.console = SlurpFile(base + ".out");
        o.errors = SlurpFile(base + ".err");
        o.trace = ParseTrace(SlurpFile(base + ".trace"));
        return o;
    }

    Outcome RunRow(const Row &row) {
        SCOPED_TRACE(row.what);
        RowFolder f = NewRowFolder();
        if (row.setup) row.setup(f);
        const Outcome o = RunIn(f, row.args, row.keys, row.as_nobody);
        ExpectRow(row, f, o);
        return o;
    }

    void ExpectRow(const Row &row, const RowFolder &f, const Outcome &o) {
        EXPECT_EQ(o.abnormal, "");
        EXPECT_EQ(o.errors, "");
        EXPECT_EQ(o.status, row.status);
        EXPECT_EQ(o.console, row.console);

        // The script: whole and right, the previous one untouched, or none.
        const std::vector<std::string> scripts = RegularFilesNamedLike(f.dir, "gkfile02.bat");
        if (row.script == nullptr) {
            EXPECT_TRUE(scripts.empty()) << "a step script remains: " << SlurpFile(f.Path(scripts[0]));
        } else {
            ASSERT_EQ(scripts.size(), 1u);
            EXPECT_EQ(scripts[0], row.script_name);
            EXPECT_EQ(SlurpFile(f.Path(scripts[0])), row.script);
        }
        if (!row.folder_at_temp) {
            EXPECT_TRUE(RegularFilesNamedLike(f.dir, "gkfile02.tmp").empty());
        }

        // The end: the exit is the trace's last event, and the player is
        // left in text mode with the speaker silent.
        ASSERT_FALSE(o.trace.empty());
        EXPECT_EQ(o.trace.back().name, "exit");
        EXPECT_EQ(o.trace.back().args, std::to_string(row.status));
        std::string mode = "3", speaker = "tone-off";
        for (const TraceEvent &e : o.trace) {
            if (e.name == "mode") mode = e.args;
            if (e.name == "tone" || e.name == "tone-off") speaker = e.name;
        }
        EXPECT_EQ(mode, "3") << "left in graphics mode";
        EXPECT_EQ(speaker, "tone-off") << "left sounding";
        if (row.same_timeline) {
            EXPECT_EQ(o.trace.back().time_us, SoundRunEndUs(row.keys));
        }
        if (row.check) row.check(f, o);
    }

    // When a sound game's run with these keys ends, in virtual microseconds.
    uint64_t SoundRunEndUs(const std::string &keys) {
        if (sound_end_us_.count(keys) == 0) {
            const Outcome o = RunIn(NewRowFolder(), {"zarn"}, keys, false);
            sound_end_us_[keys] = o.trace.empty() ? 0 : o.trace.back().time_us;
        }
        return sound_end_us_[keys];
    }

    void RunTable(const std::vector<Row> &rows) {
        for (const Row &row : rows) RunRow(row);
        RecordProperty("rows", static_cast<int>(rows.size()));
    }

    std::string sim_;
    std::map<std::string, std::string> pictures_;
    std::map<std::string, uint64_t> sound_end_us_;
    int rows_ = 0;
    int runs_ = 0;
};

// ---- The command line ---------------------------------------------------------------

TEST_F(RobustnessTest, CommandLines) {
    const std::string long_word = "zarn" + std::string(296, 'x');
    const std::string long_line_tail(295, 'y');
    RunTable({
        Case("no parameter", kKeywordMessage, kPrevious, 0).Args({}),
        Case("an empty parameter", kKeywordMessage, kPrevious, 0).Args({""}),
        Case("blanks only", kKeywordMessage, kPrevious, 0).Args({" \t "}),
        Case("ZARN", kKeywordMessage, kPrevious, 0).Args({"ZARN"}),
        Case("zarn2", kKeywordMessage, kPrevious, 0).Args({"zarn2"}),
        Case("a 300-character word starting zarn", kKeywordMessage, kPrevious, 0).Args({long_word}),
        Case("zarn, then 300 characters more", "", kPlay, 0).Args({"zarn", long_line_tail}),
        Case("zarn among control characters", "", kPlay, 0).Args({"\x01\x1b\x07zarn\x1f\x02junk"}),
        Case("zarn with DEL appended", kKeywordMessage, kPrevious, 0).Args({"zarn\x7f"}),
        Case("zarn with a byte above 127 appended", kKeywordMessage, kPrevious, 0).Args({"zarn\xe9"}),
        Case("bytes above 127 only", kKeywordMessage, kPrevious, 0).Args({"\xff\xfe\x80"}),
        Case("zarn in UTF-8 look-alike letters", kKeywordMessage, kPrevious, 0).Args({"z\xc3\xa1rn"}),
    });
}

// ---- The configuration marker -------------------------------------------------------

TEST_F(RobustnessTest, ConfigurationMarkers) {
    RunTable({
        Case("missing", kSetupMessage, kNothing, 0).Setup([](const RowFolder &f) { f.Remove("config.dta"); }),
        Case("a file with contents", "", kPlay, 0).Setup([](const RowFolder &f) { f.Write("config.dta", "sb=220\r\n"); }),
        Case("an empty file", "", kPlay, 0),
        Case("a folder", "", kPlay, 0).Setup([](const RowFolder &f) { f.Folder("config.dta"); }),
        // DOS's hidden attribute has no host counterpart; the nearest is a
        // file nobody may read, which is still there to be found.
        Case("a file no one may read (mode 000)", "", kPlay, 0).AsNobody().Setup([](const RowFolder &f) {
            f.Mode("config.dta", 0);
        }),
        Case("a folder no one may enter (mode 000)", "", kPlay, 0).AsNobody().Setup([](const RowFolder &f) {
            f.Folder("config.dta");
            f.Mode("config.dta", 0);
        }),
        Case("only a dot file .config.dta", kSetupMessage, kNothing, 0).Setup([](const RowFolder &f) {
            f.Remove("config.dta");
            f.Write(".config.dta", "");
        }),
        Case("a symbolic link to a file", "", kPlay, 0).Setup([](const RowFolder &f) {
            f.Write("setup.ini", "");
            f.Link("setup.ini", "config.dta");
        }),
        Case("a symbolic link to a folder", "", kPlay, 0).Setup([](const RowFolder &f) {
            f.Folder("conf");
            f.Link("conf", "config.dta");
        }),
        Case("a dangling link", kSetupMessage, kNothing, 0).Setup([](const RowFolder &f) { f.Link("gone", "config.dta"); }),
        Case("a link to itself", kSetupMessage, kNothing, 0).Setup([](const RowFolder &f) {
            f.Link("config.dta", "config.dta");
        }),
        Case("a named pipe", "", kPlay, 0).Setup([](const RowFolder &f) { f.Fifo("config.dta"); }),
        Case("CONFIG.DTA", "", kPlay, 0).Setup([](const RowFolder &f) {
            f.Remove("config.dta");
            f.Write("CONFIG.DTA", "");
        }),
        Case("Config.Dta, a folder", "", kPlay, 0).Setup([](const RowFolder &f) {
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
        Case("missing", "", kPlay, 0).Setup([name](const RowFolder &f) { f.Remove(name); }).Check(open_fails),
        Case("empty", "", kPlay, 0).Setup(replace("")),
        Case("1 byte", "", kPlay, 0).Setup(replace("\x0a")),
        Case("127 bytes", "", kPlay, 0).Setup(replace(good.substr(0, 127))),
        Case("128 bytes: the header alone", "", kPlay, 0).Setup(replace(good.substr(0, 128))),
        Case("895 bytes", "", kPlay, 0).Setup(replace(good.substr(0, 895))),
        Case("truncated in its pixel data", "", kPlay, 0).Setup(replace(good.substr(0, good.size() / 2))),
        Case("without a palette", "", kPlay, 0).Setup(replace(good.substr(0, good.size() - 769))),
        Case("all 0xC0 bytes", "", kPlay, 0).Setup(replace(std::string(100000, '\xc0'))),
        Case("all 0xFF bytes", "", kPlay, 0).Setup(replace(std::string(100000, '\xff'))),
        Case("a folder", "", kPlay, 0).Setup([name](const RowFolder &f) { f.Folder(name); }).Check(open_fails),
        Case("unreadable (mode 000)", "", kPlay, 0).AsNobody().Setup([name](const RowFolder &f) {
            f.Mode(name, 0);
        }).Check(open_fails),
        Case("read-only (mode 444)", "", kPlay, 0).AsNobody().Setup([name](const RowFolder &f) {
            f.Mode(name, 0444);
        }).Check(is_clean),
        Case("in other letter case", "", kPlay, 0).Setup([name](const RowFolder &f) {
            std::string upper = name;
            for (char &c : upper) c = static_cast<char>(toupper(c));
            EXPECT_EQ(rename(f.Path(name).c_str(), f.Path(upper).c_str()), 0);
        }).Check(is_clean),
        Case("a 100 MB sparse file", "", kPlay, 0).Setup(sparse(100 * kMegabyte)),
        Case("a sparse file just over 2 GB", "", kPlay, 0).Setup(sparse(2048 * kMegabyte + 64)),
        Case("a sparse file over 4 GB", "", kPlay, 0).Setup(sparse(4096 * kMegabyte + 1)),
        Case("a named pipe", "", kPlay, 0).Setup([name](const RowFolder &f) { f.Fifo(name); }).Check(open_fails),
        Case("a link to /dev/zero", "", kPlay, 0).Setup([name](const RowFolder &f) {
            f.Link("/dev/zero", name);
        }).Check(open_fails),
        Case("a link to itself", "", kPlay, 0).Setup([name](const RowFolder &f) { f.Link(name, name); }).Check(open_fails),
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
        static bool s_released;
        const SimResult r = RunOnSimulatedPc([] {
            ClearPalette(CurrentPalette);
            ClearPalette(TargetPalette);
            LoadPicture("p.dat");
            s_released = Pc.open_file < 0 && Pc.heap_used == 0;
        }, options);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        EXPECT_EQ(r.status, -1) << "LoadPicture must return";
        EXPECT_TRUE(s_released) << "the file or the read buffer was kept";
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
        Case("gkfile02.bat read-only", "", kOrder, 0).Keys("2 Enter").AsNobody().Setup([](const RowFolder &f) {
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
        Case("in a read-only folder", kCannotWrite, kPrevious, 1).AsNobody().Setup([](const RowFolder &f) {
            f.Mode(".", 0555);
        }),
        Case("in a read-only folder, without a marker", kSetupMessage + kCannotWrite, kPrevious, 1)
            .AsNobody()
            .Setup([](const RowFolder &f) {
                f.Remove("config.dta");
                f.Mode(".", 0555);
            }),
        Case("an existing GKFILE02.BAT", "", kOrder, 0).Keys("2 Enter").ScriptName("GKFILE02.BAT").Setup(
            [](const RowFolder &f) {
                f.Remove("gkfile02.bat");
                f.Write("GKFILE02.BAT", kPrevious);
            }),
        Case("an existing GkFile02.Bat, keyword refused", kKeywordMessage, kPrevious, 0)
            .Args({"Zarn"})
            .ScriptName("GkFile02.Bat")
            .Setup([](const RowFolder &f) {
                f.Remove("gkfile02.bat");
                f.Write("GkFile02.Bat", kPrevious);
            }),
        Case("gkfile02.bat a dangling link", "", kPlay, 0).Setup([](const RowFolder &f) {
            f.Link("gone.bat", "gkfile02.bat");
        }),
        // The link is replaced; what it pointed to is left alone.
        Case("gkfile02.bat a link to another file", "", kPlay, 0)
            .Setup([](const RowFolder &f) {
                f.Write("autoexec.bat", "@echo off\r\n");
                f.Link("autoexec.bat", "gkfile02.bat");
            })
            .Check([](const RowFolder &f, const Outcome &) {
                EXPECT_EQ(SlurpFile(f.Path("autoexec.bat")), "@echo off\r\n");
            }),
        Case("gkfile02.bat a named pipe", "", kPlay, 0).Setup([](const RowFolder &f) { f.Fifo("gkfile02.bat"); }),
        // What a run cut off between writing and renaming leaves behind.
        Case("a gkfile02.tmp left over", "", kPlay, 0).Setup([](const RowFolder &f) {
            f.Write("gkfile02.tmp", std::string(kPrevious) + kPrevious);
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

// The full disk: the game folder is a tmpfs filled up to its last page.
// Creating the temporary script still works (tmpfs needs no page for an
// empty file); writing its first line fails.
class FullDiskTest : public RobustnessTest {
protected:
    void TearDown() override {
        for (const std::string &dir : mounted_) umount2(dir.c_str(), MNT_DETACH);
        RobustnessTest::TearDown();
    }
    // A row folder on a small tmpfs, holding the game and a previous script,
    // with no room left. False when this process may not mount.
    bool NewFullFolder(RowFolder &f) {
        f.dir = Path("full-" + std::to_string(++rows_));
        EXPECT_EQ(mkdir(f.dir.c_str(), 0755), 0);
        if (mount("tmpfs", f.dir.c_str(), "tmpfs", 0, "size=512k,mode=0755") != 0) return false;
        mounted_.push_back(f.dir);
        FillGame(f);
        const int fd = open(f.Path("filler").c_str(), O_WRONLY | O_CREAT, 0644);
        EXPECT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        close(fd);
        return true;
    }
    std::vector<std::string> mounted_;
};

TEST_F(FullDiskTest, StepScriptOnAFullDisk) {
    const std::vector<Row> rows = {
        Case("full disk", kCannotWrite, nullptr, 1),
        Case("full disk, without a marker", kSetupMessage + kCannotWrite, nullptr, 1).Setup([](const RowFolder &f) {
            f.Remove("config.dta");
        }),
        Case("full disk, keyword refused", kKeywordMessage, kPrevious, 0).Args({"zarn2"}),
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        RowFolder f;
        if (!NewFullFolder(f)) GTEST_SKIP() << "mounting a tmpfs needs root (CAP_SYS_ADMIN): the full disk is not proven here";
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
        return Case("during " + what + " (" + at_ms + " ms)", kBreakEcho, kPrevious, 255).Keys("@" + at_ms + ":Break " + enter);
    };
    // After it: the script is written, and the break ends the run at the
    // very end, with status 255.
    const auto after = [&](const std::string &what, const std::string &at_ms) {
        return Case("during " + what + " (" + at_ms + " ms)", kBreakEcho, kPlay, 255).Keys(enter + " @" + at_ms + ":Break");
    };
    RunTable({
        Case("as the first key", kBreakEcho, kPrevious, 255).Keys("Break Enter"),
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
        Case("before the keyword message", kBreakEcho, kPrevious, 255).Args({"ZARN"}).Keys("Break"),
        Case("before the SETUP message", kBreakEcho, kPrevious, 255).Keys("Break").Setup([](const RowFolder &f) {
            f.Remove("config.dta");
        }),
        Case("twice in the menu", kBreakEcho, kPrevious, 255).Keys("@6500:Break @6501:Break " + enter),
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
        Case("1000 Downs before the menu", "", kNothing, 0).Keys(RepeatKey("Down", 1000) + "@9000:Enter"),
        Case("1000 2s before the menu, then Esc", "", kNothing, 0).Keys(RepeatKey("2", 1000) + "@9000:Esc"),
        Case("a key a millisecond for 10 s in the menu", "", kOrder, 0)
            .Keys(KeyFlood("x", 6500, 10000) + "@17000:2 @17100:Enter"),
        Case("Downs and Ups a millisecond apart for 5 s", "", kPlay, 0)
            .Keys(KeyFlood("Down", 6500, 2500) + KeyFlood("Up", 9000, 2500) + "@12000:Enter"),
        Case("5000 keys after the choice", "", kPlay, 0).Keys("Enter " + KeyFlood("3", 6500, 5000)),
    });
}

// ---- The desktop program -------------------------------------------------------------------

#ifdef GKMENU_DESKTOP_EXE
// The faults that concern the desktop program, gkmenu: it writes the step
// script through the same emulated DOS files, and its window can be closed.
// Runs that show no window (keyword refused, no marker) need no display;
// the others get an Xvfb of their own, with openbox so that the window can
// be closed as a player closes it.
class DesktopFaultsTest : public FullDiskTest {
protected:
    void SetUp() override {
        FullDiskTest::SetUp();
        desktop_ = Path("bin/gkmenu");
        ASSERT_EQ(system(("cp '" GKMENU_DESKTOP_EXE "' '" + desktop_ + "' && chmod 755 '" + desktop_ + "'").c_str()), 0);
    }
    void TearDown() override {
        for (pid_t pid : {window_manager_, xvfb_}) {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
        FullDiskTest::TearDown();
    }

    // An X server and a window manager; false (with the reason) when the
    // tools are missing.
    bool StartX(std::string &why_not) {
        for (const char *tool : {"Xvfb", "openbox", "wmctrl", "xdotool"}) {
            if (system(("command -v " + std::string(tool) + " >/dev/null").c_str()) != 0) {
                why_not = std::string(tool) + " is not installed (tools/setup-debian.sh installs it)";
                return false;
            }
        }
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        xvfb_ = fork();
        if (xvfb_ == 0) {
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0), dup2(null, 1), dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", std::to_string(fds[1]).c_str(), "-screen", "0", "1024x768x24",
                   "-nolisten", "tcp", static_cast<char *>(nullptr));
            _exit(121);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            why_not = "Xvfb did not start";
            return false;
        }
        display_ = ":" + number;
        window_manager_ = fork();
        if (window_manager_ == 0) {
            setenv("DISPLAY", display_.c_str(), 1);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0), dup2(null, 1), dup2(null, 2);
            execlp("openbox", "openbox", "--sm-disable", static_cast<char *>(nullptr));
            _exit(121);
        }
        for (int i = 0; i < 200 && X("wmctrl -m") != 0; ++i) usleep(50000);
        return X("wmctrl -m") == 0;
    }

    // Runs an X tool's command line on our display; its status.
    int X(const std::string &command) const {
        return system(("DISPLAY=" + display_ + " timeout 60 " + command + " >/dev/null 2>&1").c_str());
    }
    // Waits for the program's window and gives it the keyboard.
    void FocusWindow() const {
        ASSERT_EQ(X("xdotool search --sync --onlyvisible --name '^GRAVLOK$' windowfocus --sync"), 0)
            << "the window did not show";
    }

    Outcome RunDesktop(const RowFolder &f, const Row &row, const std::function<void(pid_t)> &drive = nullptr) {
        std::vector<std::string> env = {"SDL_AUDIODRIVER", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY",
                                        "LSAN_OPTIONS=suppressions=" + SourcePath("tools/lsan-suppressions.txt") +
                                            ":print_suppressions=0"};
        env.push_back(display_.empty() ? "DISPLAY" : "DISPLAY=" + display_);
        return RunProgramIn(f, desktop_, {"--mute"}, row.args, env, row.as_nobody, drive);
    }

    std::string desktop_;
    std::string display_;
    pid_t xvfb_ = -1;
    pid_t window_manager_ = -1;
};

// No window opens on these paths: the step script is all there is to it.
TEST_F(DesktopFaultsTest, StepScriptFaultsWithoutAWindow) {
    const auto no_marker = [](const RowFolder &f) { f.Remove("config.dta"); };
    const std::vector<Row> rows = {
        Case("no marker, gkfile02.bat a folder", kSetupMessage + kCannotWrite, nullptr, 1).Setup([](const RowFolder &f) {
            f.Remove("config.dta");
            f.Folder("gkfile02.bat");
        }),
        Case("no marker, in a read-only folder", kSetupMessage + kCannotWrite, kPrevious, 1)
            .AsNobody()
            .Setup([](const RowFolder &f) {
                f.Remove("config.dta");
                f.Mode(".", 0555);
            }),
        Case("no marker, gkfile02.bat read-only", kSetupMessage, kNothing, 0).AsNobody().Setup([](const RowFolder &f) {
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
    if (!NewFullFolder(f)) GTEST_SKIP() << "mounting a tmpfs needs root (CAP_SYS_ADMIN): the full disk is not proven here";
    no_marker(f);
    ExpectRow(full, f, RunDesktop(f, full));
    RecordProperty("rows", static_cast<int>(rows.size() + 1));
}

TEST_F(DesktopFaultsTest, FaultsInTheWindow) {
    std::string why_not;
    if (!StartX(why_not)) GTEST_SKIP() << why_not;
    const auto press = [this](const std::string &keys) {
        return [this, keys](pid_t) {
            FocusWindow();
            EXPECT_EQ(X("xdotool key --delay 150 " + keys), 0);
        };
    };
    // Long enough after the window shows for the menu to be up (logo three
    // seconds and the fades, some 6 s); a slower machine closes it in a
    // fade instead, with the same outcome.
    const auto close_in_menu = [this](pid_t) {
        FocusWindow();
        sleep(8);
        EXPECT_EQ(X("wmctrl -c GRAVLOK"), 0);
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
        {Case("Down Enter, gk-menu.dat missing", "", kOrder, 0).Setup([](const RowFolder &f) {
             f.Remove("gk-menu.dat");
         }),
         press("Down Return")},
        {Case("Enter, zarn.dat all 0xC0 bytes", "", kPlay, 0).Setup([](const RowFolder &f) {
             f.Write("zarn.dat", std::string(100000, '\xc0'));
         }),
         press("Return")},
        {Case("the window closed in the menu", kBreakEcho, kPrevious, 255), close_in_menu},
        {Case("SIGTERM in the menu", kBreakEcho, kPrevious, 255), terminate_in_menu},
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
    const Row play = Case("", "", kPlay, 0);
    const Outcome o = RunDesktop(f, play, [this](pid_t) {
        FocusWindow();
        EXPECT_EQ(X("xdotool key Return"), 0);
        EXPECT_EQ(X("wmctrl -c GRAVLOK"), 0);
    });
    if (o.status == 255) {
        ExpectRow(Case("", kBreakEcho, kPrevious, 255), f, o);
    } else {
        ExpectRow(play, f, o);
    }
    RecordProperty("rows", static_cast<int>(sizeof(rows) / sizeof(rows[0]) + 1));
}
#endif

}  // namespace
