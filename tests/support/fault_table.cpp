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

#include <algorithm>
#include <sstream>

namespace {

// Virtual time a run may take; a whole run with a key at 8 s ends near 8.6 s.
const char kMaxMs[] = "60000";
// Wall time after which a run counts as hung and is killed: a guard only.
const int kHangGuardSeconds = 300;

bool IsRoot() { return geteuid() == 0; }

// The regular files of dir whose names equal name but for letter case.
std::vector<std::string> RegularFilesNamedLike(const std::string &dir, const std::string &name) {
    // A folder that cannot be opened gives an empty list.
    std::vector<std::string> found;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return found;
    while (const dirent *e = readdir(d)) {
        struct stat st;
        // The comparison ignores letter case, and lstat does not follow links, so links and
        // folders with a matching name are left out. Names come back as the folder stores them.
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
    // ASSERT in a void helper returns from the helper only; the test goes on with the failure
    // recorded.
    ASSERT_TRUE(WriteWholeFile(Path(name), bytes, why)) << why;
}

void RowFolder::Remove(const std::string &name) const {
    std::string why;
    ASSERT_TRUE(RemoveTree(Path(name), why)) << why;
}

void RowFolder::Folder(const std::string &name) const {
    // Removing first lets Folder, Link, Fifo and Sparse replace whatever entry had that name.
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
    // Extending an empty file with ftruncate leaves a hole, so the bytes read as zeros and take no
    // room.
    EXPECT_EQ(ftruncate(fd, bytes), 0) << name;
    close(fd);
}

// ---- Rows ----------------------------------------------------------------------------

bool HasFileError(const Outcome &o, const std::string &args) {
    for (const TraceEvent &e : o.trace) {
        // The arguments must match exactly, not just by prefix.
        if (e.name == "file-error" && e.args == args) return true;
    }
    return false;
}

bool HasAnyFileError(const Outcome &o) { return !EventsNamed(o.trace, "file-error").empty(); }

Row Refused(std::string what, std::vector<std::string> options, std::string message) {
    // A refused row expects empty console text, the previous script left as it was, and status 2.
    return Case(std::move(what), "", kPreviousScript, 2)
        .Options(std::move(options))
        .UsageError(std::move(message));
}

// Files larger than this are described by size and time, not by content.
const off_t kLargestHashedBytes = 1 << 20;

std::string DescribeFolder(const std::string &dir) {
    std::vector<std::string> lines;
    if (DIR *d = opendir(dir.c_str())) {
        while (const dirent *e = readdir(d)) {
            const std::string name = e->d_name, path = dir + "/" + name;
            struct stat st;
            if (name == "." || name == ".." || lstat(path.c_str(), &st) != 0) continue;
            std::string line = name;
            if (S_ISLNK(st.st_mode)) {
                char target[4096];
                const ssize_t n = readlink(path.c_str(), target, sizeof(target));
                // readlink does not terminate its result, so only its n bytes are used; a failure
                // gives an empty target, and a longer target is cut at 4096 bytes.
                line += " -> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
            } else if (S_ISDIR(st.st_mode)) {
                line += "/";
            } else if (S_ISREG(st.st_mode) && st.st_size > kLargestHashedBytes) {
                // The rows' huge sparse pictures: reading them whole for
                // every run would cost far more than the run itself.
                line += ": " + std::to_string(st.st_size) + " bytes, modified " + std::to_string(st.st_mtime);
            } else if (S_ISREG(st.st_mode)) {
                // std::hash is only meant for comparing descriptions made within the same process.
                const std::string bytes = ReadWholeFile(path);
                line += ": " + std::to_string(bytes.size()) + " bytes, hash " +
                        std::to_string(std::hash<std::string>()(bytes));
            } else {
                // Fifos and other special files are described by their mode alone.
                line += ": mode " + std::to_string(st.st_mode);
            }
            lines.push_back(line);
        }
        closedir(d);
    }
    // readdir's order is unspecified, so sorting makes two descriptions of the same folder
    // comparable as text.
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const std::string &line : lines) all += line + "\n";
    return all;
}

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
    // The chmod after mkdir restores bits that the umask may have cleared, so that runs as nobody
    // can write their traces.
    ASSERT_EQ(chmod(Path("traces").c_str(), 0777), 0);
    // A copy of the program where nobody may run it, wherever the
    // build tree lies.
    sim_ = Path("bin/gkmenu-sim");
    std::string why;
    ASSERT_TRUE(CopyWholeFile(GKMENU_SIM_EXE, sim_, 0755, why)) << why;
    for (const char *name : {"zarn.dat", "gk-menu.dat"}) {
        pictures_[name] = ReadWholeFile(SourcePath(std::string("game/") + name));
        // The size check fails setup early if a sample picture is missing or empty.
        ASSERT_GT(pictures_[name].size(), 1000u) << name;
    }
}

RowFolder RobustnessTest::NewRowFolder() {
    // The counter gives every row folder of a test its own name.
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
                              const std::string &keys, bool as_nobody,
                              const std::vector<std::string> &more_options) {
    // "{folder}" in an option stands for the row's folder.
    std::vector<std::string> options = more_options;
    for (std::string &o : options) {
        const size_t at = o.find("{folder}");
        // Only the first "{folder}" in each option is replaced; 8 is the length of "{folder}".
        if (at != std::string::npos) o.replace(at, 8, f.dir);
    }
    // The table's own options follow the row's.
    options.insert(options.end(), {"--max-ms", kMaxMs, "--keys", keys});
    return RunProgramIn(f, sim_, options, program_args, {}, as_nobody);
}

Outcome RobustnessTest::RunProgramIn(const RowFolder &f, const std::string &exe,
                                     const std::vector<std::string> &options,
                                     const std::vector<std::string> &program_args,
                                     const std::vector<std::string> &env, bool as_nobody,
                                     const std::function<void(pid_t)> &drive) {
    // Taken before the run starts, so ExpectRow can check that a refused run changed nothing.
    const std::string folder_before = DescribeFolder(f.dir);
    std::string base;
    const pid_t pid = StartProgramIn(f, exe, options, program_args, env, as_nobody, base);
    // `drive` is called only when the fork succeeded.
    if (drive && pid > 0) drive(pid);
    Outcome o = FinishProgram(pid, base);
    o.folder_before = folder_before;
    return o;
}

pid_t RobustnessTest::StartProgramIn(const RowFolder &f, const std::string &exe,
                                     const std::vector<std::string> &options,
                                     const std::vector<std::string> &program_args,
                                     const std::vector<std::string> &env, bool as_nobody, std::string &base) {
    // The run counter keeps each run's .out, .err and .trace files apart.
    base = Path("traces/run-" + std::to_string(++runs_));
    std::vector<std::string> argv;
    // setpriv is used only when running as root; otherwise the run keeps the test's user even when
    // `as_nobody` is set.
    if (as_nobody && IsRoot()) argv = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    argv.push_back(exe);
    argv.insert(argv.end(), options.begin(), options.end());
    // An option list that names its own --trace keeps it, and no second --trace is added.
    if (std::find(options.begin(), options.end(), "--trace") == options.end()) {
        argv.insert(argv.end(), {"--trace", base + ".trace"});
    }
    // "--" separates the machine's options from the program's arguments.
    argv.push_back("--");
    argv.insert(argv.end(), program_args.begin(), program_args.end());
    if (as_nobody && IsRoot()) {
        // -h changes the owner of links themselves rather than their targets.
        EXPECT_EQ(RunTool({"chown", "-hR", "nobody:nogroup", f.dir}, {}), 0) << f.dir;
    }

    const std::string out_path = base + ".out", err_path = base + ".err";
    const pid_t pid = fork();
    if (pid == 0) {
        // The environment changes happen in the child only, so the test process keeps its own.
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
        // Standard input reads from /dev/null and output goes to the run's files. Any failure
        // here, including chdir into the row folder, ends the child with status 120 before exec.
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(f.dir.c_str()) != 0) {
            _exit(120);
        }
        if (stdout_closed_pipe_) {
            int ends[2];
            // Both pipe ends are closed once the write end is on descriptor 1, so the pipe has no
            // reader and every write to standard output fails.
            if (pipe(ends) != 0 || dup2(ends[1], 1) < 0) _exit(122);
            close(ends[0]);
            close(ends[1]);
        }
        // This comes after the dup2 calls, so a listed standard descriptor really starts closed.
        for (const int fd : closed_descriptors_) close(fd);
        for (const auto &limit : limits_) {
            // The soft and hard limits are set to the same value.
            const rlimit value = {limit.second, limit.second};
            if (setrlimit(limit.first, &value) != 0) _exit(123);
        }
        if (start_gate_[0] >= 0) {
            // The child closes its copy of the write end, so the read returns end of file only
            // once the parent closes its own; interrupted reads are retried.
            close(start_gate_[1]);
            char c;
            while (read(start_gate_[0], &c, 1) < 0 && errno == EINTR) {
            }
            close(start_gate_[0]);
        }
        execvp(cargv[0], cargv.data());
        // Status 121 marks an exec that failed.
        _exit(121);
    }
    EXPECT_GT(pid, 0);
    return pid;
}

Outcome RobustnessTest::FinishProgram(pid_t pid, const std::string &base) {
    Outcome o;
    int raw = 0;
    const time_t give_up = time(nullptr) + kHangGuardSeconds;
    // Polls every 2 ms; past the guard the child is killed with SIGKILL and reaped.
    while (pid > 0 && waitpid(pid, &raw, WNOHANG) == 0) {
        if (time(nullptr) > give_up) {
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
            o.abnormal = "hung";
            break;
        }
        usleep(2000);
    }
    // A hung run keeps "hung" rather than being described by the SIGKILL that ended it.
    if (o.abnormal.empty() && WIFSIGNALED(raw))
        o.abnormal = "killed by signal " + std::to_string(WTERMSIG(raw));
    // A run ended by a signal keeps status -1.
    if (WIFEXITED(raw)) o.status = WEXITSTATUS(raw);
    o.console = ReadWholeFile(base + ".out");
    o.errors = ReadWholeFile(base + ".err");
    o.trace = ParseTrace(ReadWholeFile(base + ".trace"));
    return o;
}

Outcome RobustnessTest::RunRow(const Row &row) {
    SCOPED_TRACE(row.what);
    RowFolder f = NewRowFolder();
    if (row.setup) row.setup(f);
    // The descriptors and limits apply only to this row's run and are cleared before the next row.
    closed_descriptors_ = row.closed;
    limits_ = row.limits;
    const Outcome o = RunIn(f, row.args, row.keys, row.as_nobody, row.options);
    closed_descriptors_.clear();
    limits_.clear();
    ExpectRow(row, f, o);
    return o;
}

void RobustnessTest::ExpectRow(const Row &row, const RowFolder &f, const Outcome &o) {
    EXPECT_EQ(o.abnormal, "");
    EXPECT_EQ(o.status, row.status);
    EXPECT_EQ(o.console, row.console);
    if (!row.usage_error.empty()) {
        // Refused before anything ran: one message, no trace, and the
        // folder exactly as the row left it.
        EXPECT_NE(o.errors.find(row.usage_error), std::string::npos) << o.errors;
        // A refused run must write exactly two newlines to standard error.
        EXPECT_EQ(std::count(o.errors.begin(), o.errors.end(), '\n'), 2) << o.errors;
        EXPECT_TRUE(o.trace.empty());
        EXPECT_EQ(DescribeFolder(f.dir), o.folder_before);
        if (row.check) row.check(f, o);
        return;
    }
    if (!row.errors_by_check) {
        EXPECT_EQ(o.errors, row.errors);
    }

    // The script: whole and right, the previous one untouched, or none.
    const std::vector<std::string> scripts = RegularFilesNamedLike(f.dir, "gkfile02.bat");
    if (row.script == nullptr) {
        EXPECT_TRUE(scripts.empty()) << "a step script remains: " << ReadWholeFile(f.Path(scripts[0]));
    } else {
        ASSERT_EQ(scripts.size(), 1u);
        EXPECT_EQ(scripts[0], row.script_name);
        EXPECT_EQ(ReadWholeFile(f.Path(scripts[0])), row.script);
    }
    if (row.script != nullptr) {
        struct stat st;
        ASSERT_EQ(lstat(f.Path(row.script_name).c_str(), &st), 0);
        // A link count other than 1 means the script is a hard link shared with another name.
        EXPECT_EQ(st.st_nlink, 1u) << "the step script shares its contents with another name";
    }
    // No scratch file of this run remains; what the row planted stays.
    for (const std::string &name : EntriesOf(f.dir)) {
        // Only names starting with "gkfile02.tmp" in any case are checked, and those the row
        // planted are allowed to stay.
        if (strncasecmp(name.c_str(), "gkfile02.tmp", 12) != 0) continue;
        EXPECT_NE(std::find(row.planted.begin(), row.planted.end(), name), row.planted.end())
            << "a scratch file remains: " << name;
    }

    // The end: the exit is the trace's last event, and the player is
    // left in text mode with the speaker silent.
    if (row.trace_lost) {
        // Rows whose trace is lost skip the trace checks but still run their own check.
        if (row.check) row.check(f, o);
        return;
    }
    ASSERT_FALSE(o.trace.empty());
    EXPECT_EQ(o.trace.back().name, "exit");
    // The program's own status; a lost output turns 0 into 5 on the way out.
    EXPECT_EQ(o.trace.back().args, std::to_string(row.status == 5 ? 0 : row.status));
    // Before any event the player counts as in mode 3 with the speaker off; the last event of each
    // kind decides.
    std::string mode = "3", speaker = "tone-off";
    for (const TraceEvent &e : o.trace) {
        if (e.name == "mode") mode = e.args;
        if (e.name == "tone" || e.name == "tone-off") speaker = e.name;
    }
    EXPECT_EQ(mode, "3") << "left in graphics mode";
    EXPECT_EQ(speaker, "tone-off") << "left sounding";
    if (row.same_timeline) {
        // The run must end at the same virtual time as a sound game's run with the same keys.
        EXPECT_EQ(o.trace.back().time_us, SoundRunEndUs(row.keys));
    }
    if (row.check) row.check(f, o);
}

uint64_t RobustnessTest::SoundRunEndUs(const std::string &keys) {
    // The time is measured once per key string, in a fresh row folder, and reused; an empty trace
    // is recorded as 0.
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
    // MNT_DETACH detaches each tmpfs even while something still uses it, before the base class's
    // teardown runs.
    for (const std::string &dir : mounted_) umount2(dir.c_str(), MNT_DETACH);
    RobustnessTest::TearDown();
}
bool FullDiskTest::NewFullFolder(RowFolder &f) {
    f.dir = Path("full-" + std::to_string(++rows_));
    EXPECT_EQ(mkdir(f.dir.c_str(), 0755), 0);
    // Without permission to mount, the folder stays an ordinary empty directory and the caller
    // gets false.
    if (mount("tmpfs", f.dir.c_str(), "tmpfs", 0, "size=512k,mode=0755") != 0) return false;
    mounted_.push_back(f.dir);
    FillGame(f);
    // The game files are written first, so that they fit; the filler then takes 4096-byte writes
    // until one fails, which must be for lack of space.
    const int fd = open(f.Path("filler").c_str(), O_WRONLY | O_CREAT, 0644);
    EXPECT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    close(fd);
    return true;
}
