// Test support: a fresh game folder per test, files in it, and the trace of
// a simulated run read back as events.
#pragma once

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "support/files.h"
#include "support/skips.h"

// The step scripts the program writes.
constexpr char kPlayScript[] =
    "@echo off\r\nif exist gk.dat ren gk.dat gk.exe\r\ngk %1 %2 %3\r\nren gk.exe gk.dat\r\ngkfile00 %1 %2 "
    "%3\r\n";
constexpr char kOrderScript[] = "@echo off\r\norder\r\ngkfile00 %1 %2 %3\r\n";
constexpr char kNothingScript[] = "@echo off\r\n";

// Console text as the program's standard output carries it.
const std::string kKeywordMessage = "\nPlease type GRAVLOK to begin.\n\n";
const std::string kSetupMessage = "\nPlease run SETUP to configure this game.\n\n";

// Each test runs in a temporary folder of its own, made current for the
// test and removed afterwards.
class GameFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string &name) const { return dir_ + "/" + name; }
    void WriteFile(const std::string &name, const std::string &bytes) const;
    std::string ReadFile(const std::string &name) const;
    bool Exists(const std::string &name) const;
    // The names in the folder, sorted.
    std::vector<std::string> FolderEntries() const;
    // config.dta plus the two sample pictures of the project's game folder.
    void InstallGame() const;

    // Runs another program in the folder to its end (at most `seconds`),
    // its standard output and error read back into `out` and `err`; its
    // exit status, or -1 (with a test failure) when it could not start or
    // took too long.
    int RunInFolder(const std::vector<std::string> &argv, const std::vector<std::string> &env, double seconds,
                    std::string *out = nullptr, std::string *err = nullptr);

    // Runs the whole program with these arguments and keys (a --keys script).
    SimResult RunProgram(const std::vector<std::string> &args, const std::string &keys = "",
                         uint8_t display_code = 8, const std::string &wav_path = "");
    // The same in the subfolder `folder` of the test's folder, current for
    // the run, with the speaker recorded to `wav_path` when one is given.
    SimResult RunProgramIn(const std::string &folder, const std::vector<std::string> &args,
                           const std::string &keys, const std::string &wav_path = "");

    std::string dir_;
    std::string old_dir_;
};

// A trace line: time, event and the rest.
struct TraceEvent {
    uint64_t time_us;
    std::string name;
    std::string args;
};
std::vector<TraceEvent> ParseTrace(const std::string &trace);

// Where two texts first differ, as "line N: expected ..., got ..."; ""
// when they are the same.
std::string FirstLineDifference(const std::string &expected, const std::string &got);
std::vector<TraceEvent> EventsNamed(const std::vector<TraceEvent> &events, const std::string &name);

// How many palette uploads the trace holds, counted by their starts: each
// upload begins with SetDacWriteIndex(0) ("dac-index 0"). The data bytes
// after it are not looked at (UploadedPalettes reads them).
int CountUploads(const std::vector<TraceEvent> &events);

// A PCX picture: 128-byte header, the given pixel stream, 0x0C and the
// palette (768 bytes, 8-bit components).
std::string MakePcx(const std::string &pixel_stream, const std::string &palette_rgb8);
// A well-formed 320x200 picture whose pixel at offset i is pixel(i), with
// runs coded PCX style.
std::string EncodePixels(const std::vector<uint8_t> &pixels);

// The names in a folder but "." and "..", sorted.
std::vector<std::string> EntriesOf(const std::string &dir);

// The palettes sent by each upload in the trace: the data bytes that follow
// each "dac-index 0", 768 of them for a whole upload.
std::vector<std::vector<uint8_t>> UploadedPalettes(const std::vector<TraceEvent> &events);
