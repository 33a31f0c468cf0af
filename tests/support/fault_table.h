// Test support: tables of bad inputs and faults, each row a whole run of
// the program in a game folder broken one way.
//
// Every row starts from the sample game and a previous step script, then
// breaks one thing, runs the program (gkmenu-sim, or the desktop program)
// in a process of its own and checks its console text, exit status and
// step script: whole and right, the previous one untouched, or none at all.
// Rows about permissions run as the user nobody when the tests run as root,
// since root ignores mode bits; the full disk is a small tmpfs, which only
// root can mount.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/game_folder.h"

// An earlier run's script, longer than any the program writes, so that a
// write over it that stopped half-way would show.
constexpr char kPreviousScript[] =
    "@echo off\r\nrem the choice of an earlier run, longer than any script the program writes\r\n"
    "if exist gk.dat ren gk.dat gk.exe\r\ngk %1 %2 %3\r\nren gk.exe gk.dat\r\ngkfile00 %1 %2 %3\r\n";

// Console text as the program's standard output carries it.
const std::string kCannotWrite = "Cannot write gkfile02.bat.\n";
const std::string kBreakEcho = "^C\n";

// A row's game folder and the ways to break it.
struct RowFolder {
    std::string dir;

    std::string Path(const std::string &name) const { return dir + "/" + name; }
    void Write(const std::string &name, const std::string &bytes) const;
    void Remove(const std::string &name) const;
    void Folder(const std::string &name) const;
    void Link(const std::string &target, const std::string &name) const;
    void Mode(const std::string &name, mode_t mode) const;
    void Fifo(const std::string &name) const;
    // A file of that many bytes that takes no room: a hole, read as zeros.
    void Sparse(const std::string &name, off_t bytes) const;
};

// How a run ended.
struct Outcome {
    int status = -1;       // the exit status; -1 when it did not exit
    std::string abnormal;  // "" or how it ended otherwise (signal, hang)
    std::string console;   // standard output: the console lines
    std::string errors;    // standard error: sanitizer reports and the like
    std::vector<TraceEvent> trace;
    std::string folder_before;  // DescribeFolder of the row's folder as the run began
};

// Every entry of a folder and what it is (a file and its bytes' hash, a
// link and its target, a folder), one line each in name order.
std::string DescribeFolder(const std::string &dir);

bool HasFileError(const Outcome &o, const std::string &args);
bool HasAnyFileError(const Outcome &o);

struct Row {
    std::string what;
    std::string console;  // the console text expected
    std::string errors;   // standard error expected
    const char *script;   // the step script's bytes expected; nullptr: none
    int status;           // the exit status expected

    std::vector<std::string> args{"zarn"};
    std::vector<std::string> options;  // machine options, before the table's own (a row's
                                       // --trace replaces the table's); "{folder}" stands
                                       // for the row's folder
    std::string usage_error;           // "": none; else what standard error must say
    std::string keys = "Enter";
    bool errors_by_check = false;                  // the row's check judges standard error instead
    bool trace_lost = false;                       // the row's options send the trace where it is lost
    std::function<void(const RowFolder &)> setup;  // breaks the game folder
    bool as_nobody = false;
    std::string script_name = "gkfile02.bat";    // where the script is expected
    std::vector<std::string> planted;            // names like the scratch file's that the row put there
    bool same_timeline = false;                  // the run takes exactly as long as a sound one
    std::vector<int> closed;                     // standard descriptors the run starts without
    std::vector<std::pair<int, rlim_t>> limits;  // resource limits the run starts under (setrlimit)
    std::function<void(const RowFolder &, const Outcome &)> check;  // anything more

    Row &Args(std::vector<std::string> a) {
        args = std::move(a);
        return *this;
    }
    Row &Options(std::vector<std::string> o) {
        options = std::move(o);
        return *this;
    }
    // The run stops at its command line (status 2) and changes nothing.
    Row &UsageError(std::string message) {
        usage_error = std::move(message);
        return *this;
    }
    Row &Keys(std::string k) {
        keys = std::move(k);
        return *this;
    }
    Row &Errors(std::string e) {
        errors = std::move(e);
        return *this;
    }
    Row &TraceLost() {
        trace_lost = true;
        return *this;
    }
    Row &ErrorsByCheck() {
        errors_by_check = true;
        return *this;
    }
    Row &Setup(std::function<void(const RowFolder &)> s) {
        setup = std::move(s);
        return *this;
    }
    Row &AsNobody() {
        as_nobody = true;
        return *this;
    }
    Row &ScriptName(std::string n) {
        script_name = std::move(n);
        return *this;
    }
    Row &Planted(std::vector<std::string> names) {
        planted = std::move(names);
        return *this;
    }
    Row &Closed(std::vector<int> descriptors) {
        closed = std::move(descriptors);
        return *this;
    }
    Row &Limit(int resource, rlim_t value) {
        limits.emplace_back(resource, value);
        return *this;
    }
    Row &SameTimeline() {
        same_timeline = true;
        return *this;
    }
    Row &Check(std::function<void(const RowFolder &, const Outcome &)> c) {
        check = std::move(c);
        return *this;
    }
};

// A row: what it is, and the console text, step script (nullptr: none)
// and exit status it must end with.
Row Case(std::string what, std::string console, const char *script, int status);
// A row whose machine options are refused: status 2, nothing run, the
// folder as it was.
Row Refused(std::string what, std::vector<std::string> options, std::string message);

class RobustnessTest : public GameFolderTest {
protected:
    void SetUp() override;

    // A fresh folder holding the sample game and a previous step script.
    RowFolder NewRowFolder();
    void FillGame(const RowFolder &f);

    // Runs gkmenu-sim in the folder, as nobody when asked and running as
    // root, and gathers how it ended.
    Outcome RunIn(const RowFolder &f, const std::vector<std::string> &program_args, const std::string &keys,
                  bool as_nobody, const std::vector<std::string> &more_options = {});
    // Runs `exe options --trace FILE -- program_args` (options may name a
    // trace of their own) in the folder with
    // these changes to the environment (NAME=VALUE sets, NAME alone unsets),
    // calls `drive` with its process while it runs, and gathers how it ended.
    Outcome RunProgramIn(const RowFolder &f, const std::string &exe, const std::vector<std::string> &options,
                         const std::vector<std::string> &program_args, const std::vector<std::string> &env,
                         bool as_nobody, const std::function<void(pid_t)> &drive = nullptr);
    // The same in two steps, for runs at once: starts it (the files of its
    // outcome are named by `base`), then waits for it to end.
    pid_t StartProgramIn(const RowFolder &f, const std::string &exe, const std::vector<std::string> &options,
                         const std::vector<std::string> &program_args, const std::vector<std::string> &env,
                         bool as_nobody, std::string &base);
    Outcome FinishProgram(pid_t pid, const std::string &base);

    void ExpectRow(const Row &row, const RowFolder &f, const Outcome &o);
    Outcome RunRow(const Row &row);
    void RunTable(const std::vector<Row> &rows);

    // When a sound game's run with these keys ends, in virtual microseconds.
    uint64_t SoundRunEndUs(const std::string &keys);

    // While set, started runs wait at the gate (its read end) until its
    // write end is closed, so that several start at the same moment.
    int start_gate_[2] = {-1, -1};
    // While set, started runs get as standard output a pipe whose reader
    // has gone: every write to it fails (EPIPE, and SIGPIPE).
    bool stdout_closed_pipe_ = false;
    // Standard descriptors that started runs find closed (as `2>&-`).
    std::vector<int> closed_descriptors_;
    // Resource limits that started runs get, as prlimit gives them.
    std::vector<std::pair<int, rlim_t>> limits_;

    std::string sim_;
    std::map<std::string, std::string> pictures_;
    std::map<std::string, uint64_t> sound_end_us_;
    int rows_ = 0;
    int runs_ = 0;
};

// The full disk: the row's folder is a tmpfs filled up to its last page.
// Creating the temporary script still works (tmpfs needs no page for an
// empty file); writing its first line fails.
class FullDiskTest : public RobustnessTest {
protected:
    void TearDown() override;
    // A row folder on a small tmpfs, holding the game and a previous script,
    // with no room left. False when this process may not mount.
    bool NewFullFolder(RowFolder &f);

    std::vector<std::string> mounted_;
};

#define GKMENU_SKIP_WITHOUT_MOUNT \
    GKMENU_SKIP("mounting a tmpfs needs root (CAP_SYS_ADMIN): the full disk is not proven here")
