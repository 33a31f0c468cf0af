// Test support: tables of bad inputs and faults (fault_table.h).
#include "support/fault_table.h"

#include "support/process.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>


namespace {

// Virtual time a run may take; a whole run with a key at 8 s ends near 8.6 s.
const char kMaxMs[] = "60000";
// Wall time after which a run counts as hung and is killed: a guard only.
const int kHangGuardSeconds = 300;

bool IsRoot() { return geteuid() == 0; }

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

}  // namespace

// ---- A row's game folder ---------------------------------------------------------

void RowFolder::Write(const std::string &name, const std::string &bytes) const {
    std::string why;
    ASSERT_TRUE(WriteWholeFile(Path(name), bytes, why)) << why;
}

void RowFolder::Remove(const std::string &name) const {
    std::string why;
    ASSERT_TRUE(RemoveTree(Path(name), why)) << why;
}

void RowFolder::Folder(const std::string &name) const {
    Remove(name);
    ASSERT_EQ(mkdir(Path(name).c_str(), 0755), 0) << name;
}

void RowFolder::Link(const std::string &target, const std::string &name) const {
    Remove(name);
    ASSERT_EQ(symlink(target.c_str(), Path(name).c_str()), 0) << name;
}

void RowFolder::Mode(const std::string &name, mode_t mode) const {
    ASSERT_EQ(chmod(Path(name).c_str(), mode), 0) << name;
}

void RowFolder::Fifo(const std::string &name) const {
    Remove(name);
    ASSERT_EQ(mkfifo(Path(name).c_str(), 0644), 0) << name;
}

void RowFolder::Sparse(const std::string &name, off_t bytes) const {
    Remove(name);
    const int fd = open(Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << name;
    EXPECT_EQ(ftruncate(fd, bytes), 0) << name;
    close(fd);
}

// ---- Rows ----------------------------------------------------------------------------

bool HasFileError(const Outcome &o, const std::string &args) {
    for (const TraceEvent &e : o.trace) {
        if (e.name == "file-error" && e.args == args) return true;
    }
    return false;
}

bool HasAnyFileError(const Outcome &o) { return !EventsNamed(o.trace, "file-error").empty(); }

Row Case(std::string what, std::string console, const char *script, int status) {
    Row row;
    row.what = std::move(what);
    row.console = std::move(console);
    row.script = script;
    row.status = status;
    return row;
}

// ---- Running rows ---------------------------------------------------------------------

void RobustnessTest::SetUp() {
    GameFolderTest::SetUp();
    // nobody must reach the row folders, the program and the traces.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("bin").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("traces").c_str(), 0777), 0);
    ASSERT_EQ(chmod(Path("traces").c_str(), 0777), 0);
    // A copy of the program where nobody may run it, wherever the
    // build tree lies.
    sim_ = Path("bin/gkmenu-sim");
    std::string why;
    ASSERT_TRUE(CopyWholeFile(GKMENU_SIM_EXE, sim_, 0755, why)) << why;
    for (const char *name : {"zarn.dat", "gk-menu.dat"}) {
        pictures_[name] = ReadWholeFile(SourcePath(std::string("game/") + name));
        ASSERT_GT(pictures_[name].size(), 1000u) << name;
    }
}

RowFolder RobustnessTest::NewRowFolder() {
    RowFolder f{Path("row-" + std::to_string(++rows_))};
    EXPECT_EQ(mkdir(f.dir.c_str(), 0755), 0);
    FillGame(f);
    return f;
}

void RobustnessTest::FillGame(const RowFolder &f) {
    f.Write("config.dta", "");
    f.Write("zarn.dat", pictures_["zarn.dat"]);
    f.Write("gk-menu.dat", pictures_["gk-menu.dat"]);
    f.Write("gkfile02.bat", kPreviousScript);
}

Outcome RobustnessTest::RunIn(const RowFolder &f, const std::vector<std::string> &program_args,
                              const std::string &keys, bool as_nobody) {
    std::vector<std::string> options = {"--max-ms", kMaxMs, "--keys", keys};
    return RunProgramIn(f, sim_, options, program_args, {}, as_nobody);
}

Outcome RobustnessTest::RunProgramIn(const RowFolder &f, const std::string &exe,
                                     const std::vector<std::string> &options,
                                     const std::vector<std::string> &program_args,
                                     const std::vector<std::string> &env, bool as_nobody,
                                     const std::function<void(pid_t)> &drive) {
    const std::string base = Path("traces/run-" + std::to_string(++runs_));
    std::vector<std::string> argv;
    if (as_nobody && IsRoot()) argv = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    argv.push_back(exe);
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"--trace", base + ".trace", "--"});
    argv.insert(argv.end(), program_args.begin(), program_args.end());
    if (as_nobody && IsRoot()) {
        EXPECT_EQ(RunTool({"chown", "-hR", "nobody:nogroup", f.dir}, {}), 0) << f.dir;
    }

    Outcome o;
    ProcessSpec spec;
    spec.argv = argv;
    spec.env = env;
    spec.dir = f.dir;
    spec.out_path = base + ".out";
    spec.err_path = base + ".err";
    std::string why;
    pid_t pid = StartProcess(spec, why);
    EXPECT_GT(pid, 0) << why;
    if (drive) drive(pid);
    int signal = 0;
    o.status = WaitProcess(pid, kHangGuardSeconds, &signal);
    if (o.status < 0) o.abnormal = "hung";
    if (signal != 0) {
        o.abnormal = "killed by signal " + std::to_string(signal);
        o.status = -1;
    }
    o.console = ReadWholeFile(base + ".out");
    o.errors = ReadWholeFile(base + ".err");
    o.trace = ParseTrace(ReadWholeFile(base + ".trace"));
    return o;
}

Outcome RobustnessTest::RunRow(const Row &row) {
    SCOPED_TRACE(row.what);
    RowFolder f = NewRowFolder();
    if (row.setup) row.setup(f);
    const Outcome o = RunIn(f, row.args, row.keys, row.as_nobody);
    ExpectRow(row, f, o);
    return o;
}

void RobustnessTest::ExpectRow(const Row &row, const RowFolder &f, const Outcome &o) {
    EXPECT_EQ(o.abnormal, "");
    EXPECT_EQ(o.errors, "");
    EXPECT_EQ(o.status, row.status);
    EXPECT_EQ(o.console, row.console);

    // The script: whole and right, the previous one untouched, or none.
    const std::vector<std::string> scripts = RegularFilesNamedLike(f.dir, "gkfile02.bat");
    if (row.script == nullptr) {
        EXPECT_TRUE(scripts.empty()) << "a step script remains: " << ReadWholeFile(f.Path(scripts[0]));
    } else {
        ASSERT_EQ(scripts.size(), 1u);
        EXPECT_EQ(scripts[0], row.script_name);
        EXPECT_EQ(ReadWholeFile(f.Path(scripts[0])), row.script);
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

uint64_t RobustnessTest::SoundRunEndUs(const std::string &keys) {
    if (sound_end_us_.count(keys) == 0) {
        const Outcome o = RunIn(NewRowFolder(), {"zarn"}, keys, false);
        sound_end_us_[keys] = o.trace.empty() ? 0 : o.trace.back().time_us;
    }
    return sound_end_us_[keys];
}

void RobustnessTest::RunTable(const std::vector<Row> &rows) {
    for (const Row &row : rows) RunRow(row);
    RecordProperty("rows", static_cast<int>(rows.size()));
}

// ---- The full disk ----------------------------------------------------------------------

void FullDiskTest::TearDown() {
    for (const std::string &dir : mounted_) umount2(dir.c_str(), MNT_DETACH);
    RobustnessTest::TearDown();
}
bool FullDiskTest::NewFullFolder(RowFolder &f) {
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
