// The simulated PC as a program: its command line, key scripts, the BIOS
// queue, virtual time, and the files it writes.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <dirent.h>
#include <png.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/game_folder.h"
#include "support/process.h"

namespace {

TEST(KeyScriptTest, NamesBecomeBiosKeys) {
    const struct {
        const char *token;
        uint16_t bios_key;
        uint64_t at_ms;
        bool is_break;
    } cases[] = {
        {"Up", 0x4800, 0, false},
        {"Down", 0x5000, 0, false},
        {"Left", 0x4B00, 0, false},
        {"Right", 0x4D00, 0, false},
        {"PgUp", 0x4900, 0, false},
        {"PgDn", 0x5100, 0, false},
        {"Home", 0x4700, 0, false},
        {"End", 0x4F00, 0, false},
        {"Enter", 0x1C0D, 0, false},
        {"Space", 0x3920, 0, false},
        {"Esc", 0x011B, 0, false},
        {"Tab", 0x0F09, 0, false},
        {"Backspace", 0x0E08, 0, false},
        {"1", '1', 0, false},
        {"H", 'H', 0, false},
        {"q", 'q', 0, false},
        {"Alt+N", 0x3100, 0, false},
        {"Alt+M", 0x3200, 0, false},
        {"Alt+D", 0x2000, 0, false},
        {"Alt+1", 0x7800, 0, false},
        {"Alt+0", 0x8100, 0, false},
        {"scan:0x3B", 0x3B00, 0, false},
        {"Break", 0, 0, true},
        {"@1500Enter", 0x1C0D, 1500, false},
        {"@250:3", '3', 250, false},
        {"@7:Break", 0, 7, true},
    };
    for (const auto &c : cases) {
        std::vector<SimKey> keys;
        std::string bad;
        ASSERT_TRUE(ParseKeyScript(c.token, keys, bad)) << c.token;
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0].bios_key, c.bios_key) << c.token;
        EXPECT_EQ(keys[0].at_ns, c.at_ms * 1000000) << c.token;
        EXPECT_EQ(keys[0].is_break, c.is_break) << c.token;
    }
}

TEST(KeyScriptTest, BadTokensAreNamed) {
    for (const char *token : {"Enterr", "Alt+", "Alt+!", "scan:", "scan:0x100", "@100:", "F13"}) {
        std::vector<SimKey> keys;
        std::string bad;
        EXPECT_FALSE(ParseKeyScript(std::string("Down ") + token + " Up", keys, bad)) << token;
        EXPECT_EQ(bad, token);
    }
}

// A time as a word of its own is the time of the next key; a time that
// nothing follows, or whose milliseconds would not fit the machine clock's
// nanoseconds, is refused by name rather than wrapped round.
TEST(KeyScriptTest, PressTimes) {
    const struct {
        const char *script;
        const char *bad;  // nullptr: parses
        std::vector<uint64_t> at_ms;
    } cases[] = {
        {"@300 Down Up", nullptr, {300, 0}},
        {"@300  Down @400:Up", nullptr, {300, 400}},
        {"@9223372036854:Enter", nullptr, {9223372036854ull}},
        {"@0 Esc", nullptr, {0}},
        {"Down @100", "@100", {}},
        {"@100 @200 Up", "@100", {}},
        {"@100 @200:Up", "@100", {}},
        {"@100 Bogus", "Bogus", {}},
        {"@9223372036855:Enter", "@9223372036855:Enter", {}},
        {"@18446744073710:Enter", "@18446744073710:Enter", {}},
        {"@99999999999999999999999 Enter", "@99999999999999999999999", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        std::vector<SimKey> keys;
        std::string bad;
        EXPECT_EQ(ParseKeyScript(c.script, keys, bad), c.bad == nullptr);
        if (c.bad != nullptr) {
            EXPECT_EQ(bad, c.bad);
            continue;
        }
        ASSERT_EQ(keys.size(), c.at_ms.size());
        for (size_t i = 0; i < keys.size(); ++i)
            EXPECT_EQ(keys[i].at_ns, c.at_ms[i] * 1000000) << "key " << i;
    }
}

// ---- The program gkmenu-sim ---------------------------------------------------------

class SimProgramTest : public GameFolderTest {
protected:
    struct Outcome {
        int status;
        std::string out, err;
    };
    // Runs gkmenu-sim with this command line: words split at spaces, a
    // word in single quotes kept whole.
    Outcome Sim(const std::string &args) {
        ProcessSpec launch;
        launch.argv = {GKMENU_SIM_EXE};
        bool quoted = false, in_word = false;
        for (const char c : args) {
            if (c == '\'') {
                quoted = !quoted;
                if (!in_word) launch.argv.emplace_back();
                in_word = true;
            } else if (c == ' ' && !quoted) {
                in_word = false;
            } else {
                if (!in_word) launch.argv.emplace_back();
                in_word = true;
                launch.argv.back() += c;
            }
        }
        launch.out_path = Path(".out");
        launch.err_path = Path(".err");
        std::string why;
        pid_t pid = StartProcess(launch, why);
        EXPECT_GT(pid, 0) << why;
        Outcome o{WaitProcess(pid, 300), ReadFile(".out"), ReadFile(".err")};
        unlink(Path(".out").c_str());
        unlink(Path(".err").c_str());
        return o;
    }
};

TEST_F(SimProgramTest, UsageErrors) {
    for (const char *args : {"--colour red -- zarn", "--keys 'Down Bogus' -- zarn", "--display cga -- zarn",
                             "--max-ms soon -- zarn", "--trace -- zarn"}) {
        const Outcome o = Sim(args);
        EXPECT_EQ(o.status, 2) << args;
        EXPECT_NE(o.err.find("gkmenu-sim: "), std::string::npos) << args;
        EXPECT_FALSE(Exists("gkfile02.bat"));
    }
    EXPECT_NE(Sim("--keys 'Down Bogus' -- zarn").err.find("'Bogus'"), std::string::npos);
}

// Options end at the program's first word: what follows is its command
// line, options or not, as after "--".
TEST_F(SimProgramTest, OptionsEndAtTheProgramsFirstWord) {
    Outcome o = Sim("");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "\nPlease type GRAVLOK to begin.\n\n");
    o = Sim("zarn --keys");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, "\nPlease run SETUP to configure this game.\n\n");
    EXPECT_EQ(ReadFile("gkfile02.bat"), "@echo off\r\n");
    o = Sim("-- --keys");  // not an option here: the program's first word
    EXPECT_EQ(o.out, "\nPlease type GRAVLOK to begin.\n\n");
}

TEST_F(SimProgramTest, WaitingPastMaxMsEndsWithStatusThree) {
    InstallGame();
    WriteFile("gkfile02.bat", "previous");
    const Outcome o = Sim("--max-ms 20000 -- zarn");
    EXPECT_EQ(o.status, 3);
    EXPECT_NE(o.err.find("20000 ms"), std::string::npos);
    EXPECT_EQ(ReadFile("gkfile02.bat"), "previous");
}

TEST_F(SimProgramTest, TheBiosQueueHoldsFifteenKeys) {
    InstallGame();
    // Fifteen keys wait for the menu; a sixteenth is dropped.
    std::string fifteen;
    for (int i = 0; i < 14; ++i) fifteen += "x ";
    EXPECT_EQ(Sim("--keys '" + fifteen + "3' -- zarn").status, 0);
    EXPECT_EQ(ReadFile("gkfile02.bat"), "@echo off\r\n");
    unlink(Path("gkfile02.bat").c_str());
    EXPECT_EQ(Sim("--max-ms 30000 --keys '" + fifteen + "x 3' -- zarn").status, 3);
    EXPECT_FALSE(Exists("gkfile02.bat"));
    // Keys pressed later, once the menu has room again, are taken.
    EXPECT_EQ(Sim("--keys '" + fifteen + "x @9000:2 @9500:Enter' -- zarn").status, 0);
    EXPECT_EQ(ReadFile("gkfile02.bat").size(), 37u);
}

TEST_F(SimProgramTest, TraceFramesAndSpeakerFiles) {
    InstallGame();
    const Outcome o =
        Sim("--keys 'Down Up Enter' --trace trace.txt --frames frames --wav speaker.wav -- zarn");
    ASSERT_EQ(o.status, 0);
    EXPECT_EQ(ReadFile("gkfile02.bat").size(), 97u);
    const auto events = ParseTrace(ReadFile("trace.txt"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().name, "exit");
    EXPECT_EQ(events.back().args, "0");

    // One PNG for every frame line, named by the frame number.
    const auto frames = EventsNamed(events, "frame");
    EXPECT_GT(frames.size(), 100u);
    for (const TraceEvent &f : frames) {
        char name[64];
        snprintf(name, sizeof(name), "frames/frame-%06d.png", std::stoi(f.args));
        ASSERT_TRUE(Exists(name)) << name;
        EXPECT_EQ(ReadFile(name).substr(1, 3), "PNG");
    }
    EXPECT_EQ(EntriesOf(Path("frames")).size(), frames.size());

    // The WAV: 48 kHz 16-bit mono, as long as the run.
    const std::string wav = ReadFile("speaker.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    const auto le32 = [&](size_t at) {
        return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8 |
               uint32_t(uint8_t(wav[at + 2])) << 16 | uint32_t(uint8_t(wav[at + 3])) << 24;
    };
    EXPECT_EQ(le32(24), 48000u);
    EXPECT_EQ(le32(40), wav.size() - 44);
    const double seconds = (wav.size() - 44) / 2 / 48000.0;
    EXPECT_NEAR(seconds, events.back().time_us / 1e6, 0.01);
}

TEST_F(SimProgramTest, TraceToStandardOutputWithConsole) {
    const Outcome o = Sim("--trace - -- zarn");
    EXPECT_NE(o.out.find("0 console Please run SETUP to configure this game.\n"), std::string::npos);
    EXPECT_NE(o.out.find("\nPlease run SETUP to configure this game.\n"), std::string::npos);
    EXPECT_NE(o.out.find(" exit 0\n"), std::string::npos);
}

// The whole run of Down, Up, Enter against the recorded trace, with each
// run of DAC data cut to its count (the bytes are the pictures' business).
// GKMENU_UPDATE_GOLDEN=1 rewrites the recording.
TEST_F(SimProgramTest, DownUpEnterMatchesTheRecordedTrace) {
    InstallGame();
    const SimResult r = RunProgram({"zarn"}, "Down Up Enter");
    std::ostringstream reduced;
    for (const TraceEvent &e : ParseTrace(r.trace)) {
        reduced << e.time_us << ' ' << e.name;
        if (e.name == "dac-data") {
            reduced << ' ' << e.args.substr(0, e.args.find(' '));
        } else if (!e.args.empty()) {
            reduced << ' ' << e.args;
        }
        reduced << '\n';
    }
    const std::string golden_path = SourcePath("tests/data/down-up-enter.trace");
    if (getenv("GKMENU_UPDATE_GOLDEN") != nullptr) {
        std::string why;
        ASSERT_TRUE(WriteWholeFile(golden_path, reduced.str(), why)) << why;
    }
    const std::string golden = ReadWholeFile(golden_path);
    ASSERT_FALSE(golden.empty()) << "no recording at " << golden_path;
    EXPECT_EQ(FirstLineDifference(golden, reduced.str()), "") << "the run differs from " << golden_path;
}

// The machine outputs of a whole run, as the program wrote them before they
// were reworked for speed: the trace and the WAV byte for byte, every
// frame pixel for pixel (decoded to RGB, so that how the PNG is coded does
// not matter). tests/data/down-up-enter.digests holds their FNV-1a digests.
uint64_t Fnv1a(const std::string &bytes, uint64_t h = 14695981039346656037ull) {
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

std::string DecodedRgb(const std::string &path) {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return "";
    image.format = PNG_FORMAT_RGB;
    std::string rgb(PNG_IMAGE_SIZE(image), '\0');
    if (!png_image_finish_read(&image, nullptr, &rgb[0], 0, nullptr)) return "";
    return rgb;
}

TEST_F(SimProgramTest, OutputsEqualTheRecordedOnes) {
    InstallGame();
    SimOptions options;
    options.program_args = {"zarn"};
    std::string bad;
    ASSERT_TRUE(ParseKeyScript("Down Up Enter", options.keys, bad));
    options.echo_console = false;
    options.trace_path = Path("trace.txt");
    options.wav_path = Path("speaker.wav");
    options.frames_dir = Path("frames");
    ASSERT_EQ(mkdir(options.frames_dir.c_str(), 0755), 0);
    ASSERT_EQ(RunSimulatedPc(options).status, 0);

    std::vector<std::string> names;
    DIR *dir = opendir(options.frames_dir.c_str());
    ASSERT_NE(dir, nullptr);
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    uint64_t frames = 14695981039346656037ull;
    for (const std::string &name : names) {
        const std::string rgb = DecodedRgb(options.frames_dir + "/" + name);
        ASSERT_EQ(rgb.size(), 320u * 200 * 3) << name << " does not decode";
        frames = Fnv1a(name + rgb, frames);
    }
    std::ostringstream got;
    got << "trace " << std::hex << Fnv1a(ReadFile("trace.txt")) << "\n"
        << "wav " << Fnv1a(ReadFile("speaker.wav")) << "\n"
        << "frames " << std::dec << names.size() << ' ' << std::hex << frames << "\n";
    std::ifstream in(SourcePath("tests/data/down-up-enter.digests"));
    std::string line, want;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') want += line + "\n";
    }
    ASSERT_FALSE(want.empty()) << "no digests recorded; these are this run's:\n" << got.str();
    std::istringstream a(want), b(got.str());
    std::string wl, gl;
    for (int n = 1; std::getline(a, wl); ++n) {
        std::getline(b, gl);
        EXPECT_EQ(gl, wl) << "line " << n << " of the digests";
    }
}

}  // namespace
