// The web page (platform/web) in headless Chromium, driven through the
// DevTools protocol by tests/web/drive.mjs: real clicks and key events,
// the canvas, the speaker worklet's samples, the text screen and the step
// script, each against the simulated PC given the same keys at the same
// machine times.
//
// Needs the page built (cmake --preset web && cmake --build --preset web)
// and the driver installed (tools/setup-debian.sh): without them the tests
// fail and say so.
#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>

#include <map>
#include <sstream>

#include "dos/dosbox_session.h"  // RgbImage, ReadPng
#include "platform/pc/video_model.h"
#include "support/files.h"
#include "support/game_folder.h"
#include "support/process.h"
#include "support/release.h"

namespace {

const std::string kSite = std::string(GKMENU_SOURCE_DIR) + "/build-web/web";
const std::string kDriver = std::string(GKMENU_SOURCE_DIR) + "/tests/web/drive.mjs";
const int kBreakKey = 0x10000;

struct WebScreen {
    uint64_t frame = 0;
    std::vector<uint8_t> rgb;
};

// What the page's test mode reported (drive.mjs's result.txt).
struct WebOutcome {
    bool ran = false;
    std::string log;  // the driver's output when it failed
    int status = -1;  // -1: the program had not ended
    bool has_script = false;
    std::string script, console, text;
    std::vector<SimKey> keys;
    std::map<std::string, WebScreen> screens;
    bool has_audio = false;
    std::vector<int16_t> audio;
    long underruns = 0, dropped = 0;
    double first_picture_ms = -1;
    std::vector<std::string> errors;
};

std::string Unhex(const std::string &hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// The first difference between two byte strings, for a failure message.
template <typename T>
std::string FirstDifference(const std::vector<T> &expected, const std::vector<T> &got, const char *unit) {
    const size_t n = std::min(expected.size(), got.size());
    for (size_t i = 0; i < n; ++i) {
        if (expected[i] != got[i]) {
            std::ostringstream s;
            s << "first difference at " << unit << " " << i << ": expected " << +expected[i] << ", got "
              << +got[i];
            return s.str();
        }
    }
    if (expected.size() != got.size()) {
        std::ostringstream s;
        s << "lengths differ: expected " << expected.size() << ", got " << got.size();
        return s.str();
    }
    return "equal";
}

class WebPageTest : public GameFolderTest {
protected:
    void SetUp() override {
        GameFolderTest::SetUp();
        InstallGame();
        struct stat st;
        ASSERT_EQ(stat((kSite + "/gkmenu.wasm").c_str(), &st), 0)
            << "the web page is not built in " << kSite
            << ": cmake --preset web && cmake --build --preset web";
        ASSERT_EQ(
            stat((std::string(GKMENU_SOURCE_DIR) + "/tests/web/node_modules/puppeteer-core").c_str(), &st), 0)
            << "the browser driver is not installed: tools/setup-debian.sh";
    }

    // Runs a drive.mjs scenario (a JSON list of steps) in headless Chromium,
    // on the page in `site` as a static server serves it.
    WebOutcome Drive(const std::string &scenario, const std::string &site = kSite) {
        WebOutcome o;
        const std::string out = Path("web");
        ProcessSpec launch;
        launch.argv = {"node", kDriver, site, scenario, out};
        launch.dir = std::string(GKMENU_SOURCE_DIR) + "/tests/web";
        launch.out_path = Path("drive.log");
        launch.err_path = launch.out_path;
        std::string why;
        pid_t pid = StartProcess(launch, why);
        if (pid < 0) {
            o.log = why;
            return o;
        }
        const int status = WaitProcess(pid, 300);
        o.log = ReadWholeFile(launch.out_path);
        if (status != 0) return o;
        o.ran = true;
        std::istringstream lines(ReadWholeFile(out + "/result.txt"));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string what;
            fields >> what;
            if (what == "status") fields >> o.status;
            if (what == "script") {
                std::string hex;
                fields >> hex;
                o.has_script = true;
                o.script = Unhex(hex);
            }
            if (what == "console" || what == "text") {
                std::string hex;
                fields >> hex;
                (what == "console" ? o.console : o.text) = Unhex(hex);
            }
            if (what == "key") {
                int key;
                double time_ns;
                fields >> key >> time_ns;
                SimKey k = {static_cast<uint64_t>(time_ns), static_cast<uint16_t>(key == kBreakKey ? 0 : key),
                            key == kBreakKey};
                o.keys.push_back(k);
            }
            if (what == "screen") {
                std::string label;
                WebScreen screen;
                fields >> label >> screen.frame;
                const std::string rgb = ReadWholeFile(out + "/" + label + ".rgb");
                screen.rgb.assign(rgb.begin(), rgb.end());
                o.screens[label] = screen;
            }
            if (what == "audio") {
                fields >> o.underruns >> o.dropped;
                const std::string raw = ReadWholeFile(out + "/audio.raw");
                o.audio.resize(raw.size() / 2);
                memcpy(o.audio.data(), raw.data(), o.audio.size() * 2);
                o.has_audio = true;
            }
            if (what == "first_picture_ms") fields >> o.first_picture_ms;
            if (what == "error") o.errors.push_back(line.substr(6));
        }
        return o;
    }

    // The simulated PC in a folder of its own with the game folder's files,
    // given the keys the page's program took, at the same machine times.
    SimResult SimulatedRun(const std::vector<std::string> &args, const std::vector<SimKey> &keys, bool frames,
                           bool wav) {
        const std::string sim = Path("sim");
        mkdir(sim.c_str(), 0755);
        mkdir((sim + "/frames").c_str(), 0755);
        for (const char *name : {"config.dta", "zarn.dat", "gk-menu.dat"}) {
            std::string why;
            if (Exists(name)) {
                EXPECT_TRUE(CopyWholeFile(Path(name), sim + "/" + name, 0644, why)) << why;
            }
        }
        EXPECT_EQ(chdir(sim.c_str()), 0);
        SimOptions options;
        options.program_args = args;
        options.keys = keys;
        options.echo_console = false;
        options.capture_trace = true;
        if (frames) options.frames_dir = sim + "/frames";
        if (wav) options.wav_path = sim + "/speaker.wav";
        options.capture_wav = wav;
        const SimResult result = RunSimulatedPc(options);
        EXPECT_EQ(chdir(dir_.c_str()), 0);
        sim_script_ = ReadWholeFile(sim + "/gkfile02.bat");
        sim_has_script_ = access((sim + "/gkfile02.bat").c_str(), F_OK) == 0;
        return result;
    }

    // The simulated PC's picture at frame `frame`: the last one it wrote at
    // or before it (it writes a frame only when the picture changed).
    RgbImage SimFrame(uint64_t frame) {
        RgbImage image;
        long best = -1;
        DIR *dir = opendir(Path("sim/frames").c_str());
        if (dir == nullptr) return image;
        while (const dirent *e = readdir(dir)) {
            long n;
            if (sscanf(e->d_name, "frame-%ld.png", &n) == 1 && n <= static_cast<long>(frame) && n > best)
                best = n;
        }
        closedir(dir);
        char name[64];
        snprintf(name, sizeof(name), "/frame-%06ld.png", best);
        if (best >= 0) ReadPng(Path("sim/frames") + name, image);
        return image;
    }

    void ExpectScreenAsSimulated(const WebOutcome &web, const std::string &label) {
        ASSERT_EQ(web.screens.count(label), 1u) << label;
        const WebScreen &screen = web.screens.at(label);
        const RgbImage sim = SimFrame(screen.frame);
        ASSERT_EQ(sim.rgb.size(), 320u * 200 * 3)
            << label << ": no simulated frame at or before " << screen.frame;
        EXPECT_TRUE(sim.rgb == screen.rgb)
            << label << " (frame " << screen.frame << "): " << FirstDifference(sim.rgb, screen.rgb, "byte");
    }

    // Frames of the sample game's title: one in the logo's three-second
    // hold, one well into the menu (the menu fades in within 2.5 s of the
    // hold's end).
    void FindTitleFrames(uint64_t &logo_frame, uint64_t &menu_frame) {
        const SimResult run = SimulatedRun({"zarn"}, {}, false, false);
        uint64_t hold_us = 0;
        for (const TraceEvent &e : ParseTrace(run.trace)) {
            if (e.name == "pause" && e.args == "3000") hold_us = e.time_us;
        }
        ASSERT_GT(hold_us, 0u) << "no logo hold in the simulated run";
        logo_frame = (hold_us * 1000 + 1500000000ull) / kFrameNs;
        menu_frame = (hold_us * 1000 + 6000000000ull) / kFrameNs;
    }

    std::string sim_script_;
    bool sim_has_script_ = false;
};

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case> &c) {
    return c.param.name;
}

std::string Frame(uint64_t n) { return "{\"frame\":" + std::to_string(n) + "}"; }

TEST_F(WebPageTest, LooksAndSoundsAsTheSimulatedPc) {
    uint64_t logo_frame, menu_frame;
    ASSERT_NO_FATAL_FAILURE(FindTitleFrames(logo_frame, menu_frame));
    const WebOutcome web =
        Drive("[{\"start\":\"click\"}," + Frame(logo_frame) + ",{\"screen\":\"logo\"}," + Frame(menu_frame) +
              ",{\"screen\":\"menu\"},{\"keys\":[\"ArrowDown\"]}," + Frame(menu_frame + 40) +
              ",{\"screen\":\"down\"}," +
              "{\"keys\":[\"ArrowUp\",\"Enter\"]},{\"end\":true},{\"ms\":700},{\"audio\":true}]");
    ASSERT_TRUE(web.ran) << web.log;
    EXPECT_TRUE(web.errors.empty()) << web.errors.front();
    EXPECT_EQ(web.status, 0);
    EXPECT_EQ(web.script, kPlayScript);
    ASSERT_EQ(web.keys.size(), 3u);

    const SimResult sim = SimulatedRun({"zarn"}, web.keys, true, true);
    EXPECT_EQ(sim.status, 0);
    EXPECT_EQ(sim_script_, web.script);
    for (const char *label : {"logo", "menu", "down"}) ExpectScreenAsSimulated(web, label);

    ASSERT_TRUE(web.has_audio);
    EXPECT_GT(sim.wav.size(), 48000u * 7);
    EXPECT_TRUE(sim.wav == web.audio) << FirstDifference(sim.wav, web.audio, "sample") << " (underruns "
                                      << web.underruns << ", silent samples dropped " << web.dropped << ")";
    printf(
        "web run: %zu samples equal to the simulated PC's; first picture %.1f ms after the click; "
        "%ld silent samples dropped to keep time\n",
        web.audio.size(), web.first_picture_ms, web.dropped);
}

struct WebKeysCase {
    const char *name;
    const char *keys;  // puppeteer's key names, JSON
    const char *script;
    size_t script_bytes;
};

void PrintTo(const WebKeysCase &c, std::ostream *os) { *os << c.name; }

class WebMenuKeysTest : public WebPageTest, public ::testing::WithParamInterface<WebKeysCase> {};

// A run started by a key, with `keys` (puppeteer's names, JSON) pressed
// during the logo: they wait in the BIOS queue for the menu.
std::string KeysScenario(const std::string &keys) {
    return "[{\"start\":\"key\"},{\"frame\":40},{\"keys\":" + keys + "},{\"end\":true}]";
}

TEST_P(WebMenuKeysTest, RealKeyEventsWriteTheStepScript) {
    const WebKeysCase &c = GetParam();
    const WebOutcome web = Drive(KeysScenario(c.keys));
    ASSERT_TRUE(web.ran) << web.log;
    EXPECT_EQ(web.status, 0);
    EXPECT_EQ(web.script, c.script);
    EXPECT_EQ(web.script.size(), c.script_bytes);
    const SimResult sim = SimulatedRun({"zarn"}, web.keys, false, false);
    EXPECT_EQ(sim.status, web.status);
    EXPECT_EQ(sim_script_, web.script);
}

INSTANTIATE_TEST_SUITE_P(
    WebKeys, WebMenuKeysTest,
    ::testing::Values(WebKeysCase{"DownUpEnter", "[\"ArrowDown\",\"ArrowUp\",\"Enter\"]", kPlayScript, 97},
                      WebKeysCase{"TwoEnter", "[\"2\",\"Enter\"]", kOrderScript, 37},
                      WebKeysCase{"AltMIsOrder", "[\"Alt+KeyM\",\"Enter\"]", kOrderScript, 37},
                      WebKeysCase{"Esc", "[\"Escape\"]", kNothingScript, 11}),
    CaseName<WebKeysCase>);

struct WebMessageCase {
    const char *name;
    const char *args;
    bool config;
    const std::string *console;
    bool script;
};

void PrintTo(const WebMessageCase &c, std::ostream *os) { *os << c.name; }

class WebMessageTest : public WebPageTest, public ::testing::WithParamInterface<WebMessageCase> {};

TEST_P(WebMessageTest, TextScreenAndScriptAsTheSimulatedPc) {
    const WebMessageCase &c = GetParam();
    const std::string config = c.config ? "" : "{\"config\":false},";
    const WebOutcome web = Drive(std::string("[{\"args\":\"") + c.args + "\"}," + config +
                                 "{\"start\":\"click\"},{\"end\":true}]");
    ASSERT_TRUE(web.ran) << web.log;
    if (!c.config) unlink(Path("config.dta").c_str());
    const SimResult sim = SimulatedRun({c.args}, {}, false, false);
    EXPECT_EQ(web.status, 0);
    EXPECT_EQ(web.console, *c.console);
    EXPECT_EQ(web.text, *c.console);
    EXPECT_EQ(sim.console, web.console);
    EXPECT_EQ(web.has_script, c.script);
    EXPECT_EQ(sim_has_script_, web.has_script);
    EXPECT_EQ(sim_script_, web.script);
}

INSTANTIATE_TEST_SUITE_P(WebMessages, WebMessageTest,
                         ::testing::Values(WebMessageCase{"NoKeyword", "", true, &kKeywordMessage, false},
                                           WebMessageCase{"OtherWord", "gravlok", true, &kKeywordMessage,
                                                          false},
                                           WebMessageCase{"NoMarker", "zarn", false, &kSetupMessage, true}),
                         CaseName<WebMessageCase>);

struct WebBreakCase {
    const char *name;
    const char *step;  // the drive.mjs step that asks for the break
};

void PrintTo(const WebBreakCase &c, std::ostream *os) { *os << c.name; }

class WebBreakTest : public WebPageTest, public ::testing::WithParamInterface<WebBreakCase> {};

TEST_P(WebBreakTest, BreakInTheMenuEndsWith255AndCaretC) {
    uint64_t logo_frame, menu_frame;
    ASSERT_NO_FATAL_FAILURE(FindTitleFrames(logo_frame, menu_frame));
    const WebOutcome web =
        Drive("[{\"start\":\"click\"}," + Frame(menu_frame) + "," + GetParam().step + ",{\"end\":true}]");
    ASSERT_TRUE(web.ran) << web.log;
    EXPECT_EQ(web.status, 255);
    EXPECT_FALSE(web.has_script);
    EXPECT_EQ(web.text, "^C\n");
    ASSERT_EQ(web.keys.size(), 1u);
    EXPECT_TRUE(web.keys[0].is_break);
    const SimResult sim = SimulatedRun({"zarn"}, web.keys, false, false);
    EXPECT_EQ(sim.status, 255);
    EXPECT_EQ(sim.console, "^C\n");
}

INSTANTIATE_TEST_SUITE_P(WebBreaks, WebBreakTest,
                         ::testing::Values(WebBreakCase{"CtrlPause", "{\"keys\":[\"Break\"]}"},
                                           WebBreakCase{"BreakControl", "{\"click\":\"#break\"}"}),
                         CaseName<WebBreakCase>);

// "Run again" starts a fresh program over a fresh game folder: the first
// run's step script must not outlive it when the second writes none.
TEST_F(WebPageTest, RunAgainStartsAFreshProgram) {
    const WebOutcome web = Drive(
        "[{\"start\":\"click\"},{\"frame\":40},{\"keys\":[\"Escape\"]},{\"end\":true},"
        "{\"click\":\"#again\"},{\"frame\":40},{\"keys\":[\"Break\"]},{\"end\":true}]");
    ASSERT_TRUE(web.ran) << web.log;
    EXPECT_EQ(web.status, 255);
    EXPECT_FALSE(web.has_script) << web.script;
    EXPECT_EQ(web.text, "^C\n");
    ASSERT_EQ(web.keys.size(), 1u);  // the second run's only
    EXPECT_TRUE(web.keys[0].is_break);
}

// A picture of the player's own, cut short: the page's program reads it as
// the simulated PC does.
TEST_F(WebPageTest, BrokenPictureAsOnTheSimulatedPc) {
    const std::string logo = ReadFile("zarn.dat");
    WriteFile("broken.dat", logo.substr(0, 3000));
    uint64_t logo_frame, menu_frame;
    ASSERT_NO_FATAL_FAILURE(FindTitleFrames(logo_frame, menu_frame));
    const WebOutcome web =
        Drive("[{\"file\":\"" + Path("broken.dat") + "\",\"name\":\"zarn.dat\"}," + "{\"start\":\"click\"}," +
              Frame(logo_frame) + ",{\"screen\":\"logo\"}," + Frame(menu_frame) +
              ",{\"screen\":\"menu\"},{\"keys\":[\"Escape\"]},{\"end\":true}]");
    ASSERT_TRUE(web.ran) << web.log;
    WriteFile("zarn.dat", logo.substr(0, 3000));
    const SimResult sim = SimulatedRun({"zarn"}, web.keys, true, false);
    EXPECT_EQ(web.status, sim.status);
    EXPECT_EQ(web.script, sim_script_);
    EXPECT_EQ(web.script, kNothingScript);
    for (const char *label : {"logo", "menu"}) ExpectScreenAsSimulated(web, label);
}

// The page's code, as a web server would send it compressed: HTML, scripts
// and WebAssembly, without the game's pictures.
TEST_F(WebPageTest, CodeIsUnder100KbCompressed) {
    long total = 0;
    for (const char *name : {"index.html", "page.js", "speaker-worklet.js", "gkmenu.js", "gkmenu.wasm"}) {
        std::string compressed;
        ASSERT_EQ(RunTool({"gzip", "-9c", kSite + "/" + name}, {}, &compressed), 0) << name;
        const long bytes = static_cast<long>(compressed.size());
        EXPECT_GT(bytes, 0) << name;
        total += bytes;
    }
    EXPECT_LT(total, 100 * 1024);
}

// ---- The web download: gkmenu-<version>-web.zip ---------------------------------------------

class ReleaseWebTest : public WebPageTest {};

// Unzipped and served as it stands by a plain static server: Down Up Enter
// gives the 97-byte step script. Beside the page lie the licence, the
// notices of emscripten's runtime and libraries built into it, and the
// README that says what a server must send.
TEST_F(ReleaseWebTest, UnzippedAndServedWritesThePlayScript) {
    const std::string zip = DistPath(ReleaseName("-web.zip"));
    ASSERT_EQ(MissingDownload(zip), "");
    std::string why;
    ASSERT_TRUE(Unzip(zip, Path("unzipped"), why)) << why;
    const std::string site = Path("unzipped/" + ReleaseName("-web"));
    EXPECT_TRUE(ReadWholeFile(site + "/LICENSE") == ReadWholeFile(SourcePath("LICENSE")));
    EXPECT_NE(ReadWholeFile(site + "/NOTICES-emscripten").find("License:"), std::string::npos);
    EXPECT_NE(ReadWholeFile(site + "/README.txt").find("What a server must send"), std::string::npos);

    const WebOutcome web = Drive(KeysScenario("[\"ArrowDown\",\"ArrowUp\",\"Enter\"]"), site);
    ASSERT_TRUE(web.ran) << web.log;
    EXPECT_EQ(web.status, 0);
    EXPECT_EQ(web.script, kPlayScript);
    EXPECT_EQ(web.script.size(), 97u);
    EXPECT_TRUE(web.errors.empty()) << web.errors.front();
}

}  // namespace
