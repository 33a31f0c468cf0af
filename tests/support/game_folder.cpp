/*
 * Gives each test a fresh temporary folder, made current by SetUp and removed by TearDown, with
 * helpers that write, read and list files in it and run either the simulated program or another
 * process inside it. Path, and so every helper, builds on dir_, so SetUp must have run first.
 * TearDown goes back to the old working folder before removing the tree, so the process is not
 * left inside the folder it deletes. The free functions turn the simulated run's trace text into
 * TraceEvent records, pick palette uploads out of them, and build PCX pictures for tests to feed
 * the program.
 */
#include "support/game_folder.h"

#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "support/process.h"

void GameFolderTest::SetUp() {
    // mkdtemp replaces the six X's in place, so the template must be a writable array. When it
    // fails, dir_ stays empty, which TearDown checks.
    char tmpl[] = "/tmp/gkmenu-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    old_dir_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
}

void GameFolderTest::TearDown() {
    // An empty dir_ means SetUp stopped before making the folder, so there is nothing to remove
    // and no old folder to return to.
    if (dir_.empty()) return;
    ASSERT_EQ(chdir(old_dir_.c_str()), 0) << old_dir_;
    std::string why;
    EXPECT_TRUE(RemoveTree(dir_, why)) << why;
}

// An ASSERT here returns only from this helper. The calling test goes on unless it checks for a
// fatal failure.
void GameFolderTest::WriteFile(const std::string &name, const std::string &bytes) const {
    std::string why;
    ASSERT_TRUE(WriteWholeFile(Path(name), bytes, why)) << why;
}

std::string GameFolderTest::ReadFile(const std::string &name) const { return ReadWholeFile(Path(name)); }

// Output and error go to hidden files in the test folder. They are read back and then unlinked, so
// FolderEntries after the run does not see them.
int GameFolderTest::RunInFolder(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                                double seconds, std::string *out, std::string *err) {
    ProcessSpec launch;
    launch.argv = argv;
    launch.env = env;
    launch.dir = dir_;
    launch.out_path = Path(".run-out");
    launch.err_path = Path(".run-err");
    std::string why;
    pid_t pid = StartProcess(launch, why);
    EXPECT_GT(pid, 0) << why;
    // Without a started process there is nothing to wait for, and -1 is returned. WaitProcess also
    // gives -1 when it had to kill the process.
    const int status = pid > 0 ? WaitProcess(pid, seconds) : -1;
    EXPECT_GE(status, 0) << argv[0] << " did not end within " << seconds << " s";
    // The files are read even after a timeout, since they may hold partial output. A file that was
    // never created reads as "".
    if (out != nullptr) *out = ReadFile(".run-out");
    if (err != nullptr) *err = ReadFile(".run-err");
    unlink(launch.out_path.c_str());
    unlink(launch.err_path.c_str());
    return status;
}

// lstat, so a dangling link still counts as existing.
bool GameFolderTest::Exists(const std::string &name) const {
    struct stat st;
    return lstat(Path(name).c_str(), &st) == 0;
}

std::vector<std::string> GameFolderTest::FolderEntries() const { return EntriesOf(dir_); }

// A folder that cannot be opened gives the same empty list as an empty one. Sorting makes the
// result independent of readdir's order.
std::vector<std::string> EntriesOf(const std::string &dir) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// ReadWholeFile gives "" for a missing sample and for an empty one alike. Either makes the ASSERT
// return from InstallGame before the remaining files are written.
void GameFolderTest::InstallGame() const {
    WriteFile("config.dta", "");
    for (const char *name : {"zarn.dat", "gk-menu.dat"}) {
        const std::string bytes = ReadWholeFile(SourcePath(std::string("game/") + name));
        ASSERT_FALSE(bytes.empty()) << "the sample game folder lacks " << name;
        WriteFile(name, bytes);
    }
}

// The key script check is only an expectation, so the run goes ahead even when the script does not
// parse. The trace is always captured so ParseTrace has something to read, and a WAV is recorded
// only when a path is given.
SimResult GameFolderTest::RunProgram(const std::vector<std::string> &args, const std::string &keys,
                                     uint8_t display_code, const std::string &wav_path) {
    SimOptions options;
    options.program_args = args;
    std::string bad;
    EXPECT_TRUE(ParseKeyScript(keys, options.keys, bad)) << bad;
    options.display_code = display_code;
    options.echo_console = false;
    options.capture_trace = true;
    options.wav_path = wav_path;
    options.capture_wav = !wav_path.empty();
    return RunSimulatedPc(options);
}

SimResult GameFolderTest::RunProgramIn(const std::string &folder, const std::vector<std::string> &args,
                                       const std::string &keys, const std::string &wav_path) {
    // When this chdir fails, the run takes place in the test folder itself. Afterwards the current
    // folder is dir_ again, whatever it was before the run.
    EXPECT_EQ(chdir(Path(folder).c_str()), 0) << folder;
    const SimResult result = RunProgram(args, keys, 8, wav_path);
    EXPECT_EQ(chdir(dir_.c_str()), 0);
    return result;
}

// Splits each line at its first two spaces: "1500 dac-index 0" gives time 1500, name "dac-index"
// and args "0", while "1500 tick" gives args "". Every line must begin with a decimal time, or
// std::stoull throws.
std::vector<TraceEvent> ParseTrace(const std::string &trace) {
    std::vector<TraceEvent> events;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        TraceEvent e;
        const size_t a = line.find(' ');
        const size_t b = line.find(' ', a + 1);
        e.time_us = std::stoull(line.substr(0, a));
        e.name = line.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
        e.args = b == std::string::npos ? "" : line.substr(b + 1);
        events.push_back(e);
    }
    return events;
}

std::string FirstLineDifference(const std::string &expected, const std::string &got) {
    std::istringstream a(expected), b(got);
    std::string x, y;
    for (int line = 1;; ++line) {
        const bool more_a = static_cast<bool>(std::getline(a, x));
        const bool more_b = static_cast<bool>(std::getline(b, y));
        if (!more_a && !more_b)
            return expected == got ? "" : "the texts differ only in their last line's end";
        if (!more_a) x = "(the end)";
        if (!more_b) y = "(the end)";
        if (!more_a || !more_b || x != y) {
            return "line " + std::to_string(line) + ": expected \"" + x + "\", got \"" + y + "\"";
        }
    }
}

// Keeps the events' order.
std::vector<TraceEvent> EventsNamed(const std::vector<TraceEvent> &events, const std::string &name) {
    std::vector<TraceEvent> out;
    for (const TraceEvent &e : events) {
        if (e.name == name) out.push_back(e);
    }
    return out;
}

int CountUploads(const std::vector<TraceEvent> &events) {
    int uploads = 0;
    for (const TraceEvent &e : events) {
        if (e.name == "dac-index" && e.args == "0") ++uploads;
    }
    return uploads;
}

// Uses the PCX header layout: bytes 8–9 and 10–11 hold the largest x (319) and y (199)
// little-endian, with the smallest left at 0, and bytes 66–67 hold the bytes per line (320). The
// 0x0C byte marks the palette that follows.
std::string MakePcx(const std::string &pixel_stream, const std::string &palette_rgb8) {
    std::string header(128, '\0');
    header[0] = 0x0A;  // PCX
    header[1] = 5;     // version
    header[2] = 1;     // run-length coded
    header[3] = 8;     // bits a pixel
    header[8] = static_cast<char>(319 & 0xFF);
    header[9] = static_cast<char>(319 >> 8);
    header[10] = static_cast<char>(199);
    header[65] = 1;  // planes
    header[66] = static_cast<char>(320 & 0xFF);
    header[67] = static_cast<char>(320 >> 8);
    return header + pixel_stream + '\x0C' + palette_rgb8;
}

// pixels must hold at least 320×200 = 64000 values. Runs stop at each row's end and at 63, the
// most a count byte 0xC0|n can hold. A lone value of 0xC0 or more still gets a count byte (0xC1),
// so it is not read as a count. For example, a row of 320 zeros becomes five 0xFF 0x00 pairs and
// one 0xC5 0x00 pair, 12 bytes in all.
std::string EncodePixels(const std::vector<uint8_t> &pixels) {
    std::string out;
    for (size_t y = 0; y < 200; ++y) {
        size_t x = 0;
        while (x < 320) {
            const uint8_t v = pixels[y * 320 + x];
            size_t n = 1;
            while (x + n < 320 && n < 63 && pixels[y * 320 + x + n] == v) ++n;
            if (n > 1 || v >= 0xC0) {
                out += static_cast<char>(0xC0 | n);
            }
            out += static_cast<char>(v);
            x += n;
        }
    }
    return out;
}

// Each "dac-index 0" starts a new palette, and "dac-data" events before the first one are dropped.
// The hex after the first space of args is read two digits per byte, so "x 0A1B" gives 0x0A, 0x1B.
// Args without a space are read whole, and an odd last digit is ignored.
std::vector<std::vector<uint8_t>> UploadedPalettes(const std::vector<TraceEvent> &events) {
    std::vector<std::vector<uint8_t>> uploads;
    for (const TraceEvent &e : events) {
        if (e.name == "dac-index" && e.args == "0") uploads.emplace_back();
        if (e.name != "dac-data" || uploads.empty()) continue;
        const std::string hex = e.args.substr(e.args.find(' ') + 1);
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            uploads.back().push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        }
    }
    return uploads;
}
