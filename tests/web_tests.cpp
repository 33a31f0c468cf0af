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
#include "menu/glow.h"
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
    // Each tone's start in the run's sample stream, with the samples played
    // between its arrival at the worklet (with its picture) and its own.
    std::vector<std::pair<long, long>> onsets;
    // Each underrun: where in the stream, and how many samples were queued
    // when playing started again (the margin rebuilt), -1 never.
    struct Gap {
        long at, margin;
        bool ended;  // what came after it was the run's last samples, played out
    };
    std::vector<Gap> gaps;
    std::map<std::string, std::pair<std::string, std::string>> sounds;  // label: state, the page's line
    std::string overlay;
    std::string meaning;                        // the outcome in words
    std::string announce;                       // the live region's last words
    std::map<std::string, long> memory_kb;      // label: Chromium's renderers' resident memory
    std::map<std::string, std::string> titles;  // label: the page's title
    std::map<std::string, std::string> caches;  // label: the page's caches' names, space-separated
    // label: the texts at 4.5:1 or more, and those under it or undecided
    // (each with axe-core's words for it)
    std::map<std::string, long> contrast_passes;
    std::map<std::string, std::vector<std::string>> contrast_faults, contrast_unsure;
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
            if (what == "onset") {
                long at, delay;
                fields >> at >> delay;
                o.onsets.push_back({at, delay});
            }
            if (what == "gap") {
                WebOutcome::Gap gap;
                int ended;
                fields >> gap.at >> gap.margin >> ended;
                gap.ended = ended != 0;
                o.gaps.push_back(gap);
            }
            if (what == "sound") {
                std::string label, state, hex;
                fields >> label >> state >> hex;
                o.sounds[label] = {state, Unhex(hex)};
            }
            if (what == "overlay" || what == "meaning" || what == "announce") {
                std::string hex;
                fields >> hex;
                (what == "overlay" ? o.overlay : what == "meaning" ? o.meaning : o.announce) = Unhex(hex);
            }
            if (what == "memory") {
                std::string label;
                fields >> label;
                fields >> o.memory_kb[label];
            }
            if (what == "title" || what == "caches") {
                std::string label, hex;
                fields >> label >> hex;
                (what == "title" ? o.titles : o.caches)[label] = Unhex(hex);
            }
            if (what == "contrast") {
                std::string label;
                fields >> label;
                fields >> o.contrast_passes[label];
            }
            if (what == "contrast_fault" || what == "contrast_unsure") {
                std::string label, hex;
                fields >> label >> hex;
                (what == "contrast_fault" ? o.contrast_faults : o.contrast_unsure)[label].push_back(
                    Unhex(hex));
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

// The canvas kept at the first refresh that shows frame n or later.
std::string ScreenAt(const char *label, uint64_t n) {
    return std::string("{\"screen\":\"") + label + "\",\"at\":" + std::to_string(n) + "}";
}

// The picture kept as the logo is one of its hold's, which ends 1.5 s
// after FindTitleFrames's logo frame: it is compared with the simulated
// PC's frame of the same number whatever that shows.
void ExpectInTheHold(const WebOutcome &web, uint64_t logo_frame) {
    const auto logo = web.screens.find("logo");
    ASSERT_NE(logo, web.screens.end());
    EXPECT_LT(logo->second.frame, logo_frame + 1500000000ull / kFrameNs) << "kept after the logo's hold";
}

TEST_F(WebPageTest, LooksAndSoundsAsTheSimulatedPc) {
    uint64_t logo_frame, menu_frame;
    ASSERT_NO_FATAL_FAILURE(FindTitleFrames(logo_frame, menu_frame));
    const WebOutcome web =
        Drive("[{\"start\":\"click\"}," + ScreenAt("logo", logo_frame) + "," + Frame(menu_frame) +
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
    ExpectInTheHold(web, logo_frame);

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
    const char *meaning;   // how the page's words for the outcome begin
    const char *announce;  // what the live region said last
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
    EXPECT_EQ(web.meaning.rfind(c.meaning, 0), 0u) << web.meaning;
    EXPECT_EQ(web.announce, c.announce);
    const SimResult sim = SimulatedRun({"zarn"}, web.keys, false, false);
    EXPECT_EQ(sim.status, web.status);
    EXPECT_EQ(sim_script_, web.script);
}

INSTANTIATE_TEST_SUITE_P(
    WebKeys, WebMenuKeysTest,
    ::testing::Values(
        WebKeysCase{"DownUpEnter", "[\"ArrowDown\",\"ArrowUp\",\"Enter\"]", kPlayScript, 97,
                    "You chose PLAY: the game's script would now start the game itself", "PLAY selected"},
        WebKeysCase{"TwoEnter", "[\"2\",\"Enter\"]", kOrderScript, 37,
                    "You chose ORDER: the game's script would now run the ordering program",
                    "ORDER selected"},
        WebKeysCase{"AltMIsOrder", "[\"Alt+KeyM\",\"Enter\"]", kOrderScript, 37, "You chose ORDER",
                    "ORDER selected"},
        WebKeysCase{"ThreeQuits", "[\"3\"]", kNothingScript, 11, "You chose QUIT", "QUIT selected"},
        WebKeysCase{"Esc", "[\"Escape\"]", kNothingScript, 11, "You left the menu with Esc",
                    "menu: PLAY selected"}),
    CaseName<WebKeysCase>);

// The centre of a menu item in the sample menu picture (a 320x200 PCX of
// gk-menu.dat): the middle of the box its palette colours cover
// (menu/glow.h), found by decoding the picture here.
void FindMenuItem(const std::string &pcx, int item, int &x, int &y) {
    const ItemColours colours = kMenuItemColours[item];
    int left = 320, right = -1, top = 200, bottom = -1;
    size_t in = 128;
    for (int out = 0; out < 320 * 200 && in < pcx.size();) {
        int count = 1;
        uint8_t value = static_cast<uint8_t>(pcx[in++]);
        if ((value & 0xC0) == 0xC0 && in < pcx.size()) {
            count = value & 0x3F;
            value = static_cast<uint8_t>(pcx[in++]);
        }
        for (; count > 0 && out < 320 * 200; --count, ++out) {
            if (value < colours.first || value >= colours.end) continue;
            left = std::min(left, out % 320);
            right = std::max(right, out % 320);
            top = std::min(top, out / 320);
            bottom = std::max(bottom, out / 320);
        }
    }
    x = (left + right) / 2;
    y = (top + bottom) / 2;
}

struct WebTouchCase {
    const char *name;
    int width, height;  // CSS px of a phone's window
    const char *steps;  // drive.mjs steps in the menu, taps only
    const char *script;
    size_t script_bytes;
};

void PrintTo(const WebTouchCase &c, std::ostream *os) { *os << c.name; }

class WebTouchTest : public WebPageTest, public ::testing::WithParamInterface<WebTouchCase> {};

// A phone with no keyboard: started by a tap, the menu worked by taps on
// the pad or on the items themselves, which reach the program as keys that
// the simulated PC, given them at the same times, answers the same way.
TEST_P(WebTouchTest, TapsAloneChooseEveryItem) {
    const WebTouchCase &c = GetParam();
    uint64_t logo_frame, menu_frame;
    ASSERT_NO_FATAL_FAILURE(FindTitleFrames(logo_frame, menu_frame));
    std::string steps = c.steps;
    for (int item = 1; item <= 3; ++item) {
        const std::string mark = "ITEM" + std::to_string(item);
        const size_t at = steps.find(mark);
        if (at == std::string::npos) continue;
        int x, y;
        FindMenuItem(ReadFile("gk-menu.dat"), item, x, y);
        ASSERT_GT(x, 0) << "no item " << item << " in gk-menu.dat";
        const std::string point = "[" + std::to_string(x) + "," + std::to_string(y) + "]";
        for (size_t p = at; p != std::string::npos; p = steps.find(mark))
            steps.replace(p, mark.size(), point);
    }
    const WebOutcome web = Drive("[{\"viewport\":[" + std::to_string(c.width) + "," +
                                 std::to_string(c.height) + "],\"touch\":true},{\"start\":\"tap\"}," +
                                 Frame(menu_frame) + "," + steps + ",{\"end\":true}]");
    ASSERT_TRUE(web.ran) << web.log;
    EXPECT_TRUE(web.errors.empty()) << web.errors.front();
    EXPECT_EQ(web.status, 0);
    EXPECT_EQ(web.script, c.script);
    EXPECT_EQ(web.script.size(), c.script_bytes);
    const SimResult sim = SimulatedRun({"zarn"}, web.keys, false, false);
    EXPECT_EQ(sim.status, web.status);
    EXPECT_EQ(sim_script_, web.script);
}

#define PAD(key) "{\"tap\":\"#pad [data-key=" key "]\"}"
#define ITEM(n) "{\"tap_picture\":ITEM" #n "}"
INSTANTIATE_TEST_SUITE_P(
    WebTouch, WebTouchTest,
    ::testing::Values(
        WebTouchCase{"PortraitPlay", 390, 844, PAD("enter"), kPlayScript, 97},
        WebTouchCase{"PortraitOrder", 390, 844, PAD("down") "," PAD("enter"), kOrderScript, 37},
        WebTouchCase{"PortraitQuit", 390, 844, PAD("down") "," PAD("down") "," PAD("enter"), kNothingScript,
                     11},
        WebTouchCase{"PortraitEsc", 390, 844, PAD("esc"), kNothingScript, 11},
        WebTouchCase{"LandscapeOrder", 844, 390, PAD("down") "," PAD("up") "," PAD("down") "," PAD("enter"),
                     kOrderScript, 37},
        WebTouchCase{"TapOrderItemTwice", 390, 844, ITEM(2) "," ITEM(2), kOrderScript, 37},
        WebTouchCase{"TapQuitItemTwice", 844, 390, ITEM(3) "," ITEM(3), kNothingScript, 11},
        WebTouchCase{"TapPlayAfterQuit", 390, 844, ITEM(3) "," ITEM(1) "," ITEM(1), kPlayScript, 97}),
    CaseName<WebTouchCase>);
#undef PAD
#undef ITEM

struct WebGamepadCase {
    const char *name;
    const char *steps;  // drive.mjs steps in the menu, the mocked gamepad's only
    const char *script;
    size_t script_bytes;
};

void PrintTo(const WebGamepadCase &c, std::ostream *os) { *os << c.name; }

class WebGamepadTest : public WebPageTest, public ::testing::WithParamInterface<WebGamepadCase> {};

// A gamepad the page reads through navigator.getGamepads (mocked, as no
// pad is there): its buttons and stick reach the program as keys, and the
// simulated PC given those keys at those times writes the same script.
TEST_P(WebGamepadTest, PadAloneChoosesEveryItem) {
    const WebGamepadCase &c = GetParam();
    uint64_t logo_frame, menu_frame;
    ASSERT_NO_FATAL_FAILURE(FindTitleFrames(logo_frame, menu_frame));
    const WebOutcome web = Drive(std::string("[{\"gamepad\":true},{\"start\":\"click\"},") +
                                 Frame(menu_frame) + "," + c.steps + ",{\"end\":true}]");
    ASSERT_TRUE(web.ran) << web.log;
    EXPECT_TRUE(web.errors.empty()) << web.errors.front();
    EXPECT_EQ(web.status, 0);
    EXPECT_EQ(web.script, c.script);
    EXPECT_EQ(web.script.size(), c.script_bytes);
    const SimResult sim = SimulatedRun({"zarn"}, web.keys, false, false);
    EXPECT_EQ(sim_script_, web.script);
}

INSTANTIATE_TEST_SUITE_P(
    WebGamepad, WebGamepadTest,
    ::testing::Values(WebGamepadCase{"SouthPlays", "{\"pad\":\"south\"}", kPlayScript, 97},
                      WebGamepadCase{"DownSouthOrders", "{\"pad\":\"down\"},{\"pad\":\"south\"}",
                                     kOrderScript, 37},
                      WebGamepadCase{"StickDownTwiceStartQuits",
                                     "{\"stick\":1},{\"stick\":0.9},{\"pad\":\"start\"}", kNothingScript, 11},
                      WebGamepadCase{"EastLeaves", "{\"pad\":\"east\"}", kNothingScript, 11},
                      // Unplugged, then plugged in mid-run, the pad works from then on.
                      WebGamepadCase{"PluggedInMidRun",
                                     "{\"plug\":false},{\"pad\":\"down\"},{\"plug\":true},{\"pad\":\"down\"},"
                                     "{\"pad\":\"up\"},{\"pad\":\"down\"},{\"pad\":\"south\"}",
                                     kOrderScript, 37}),
    CaseName<WebGamepadCase>);

struct WebSilentCase {
    const char *name;
    const char *setup;    // drive.mjs set-up steps
    const char *why;      // what the page's sound line says
    const char *refused;  // a file the server refuses, whose 404 the page reports
};

void PrintTo(const WebSilentCase &c, std::ostream *os) { *os << c.name; }

class WebSilentTest : public WebPageTest, public ::testing::WithParamInterface<WebSilentCase> {};

// Where the browser gives the page no AudioWorklet, the program runs all
// the same, silently, and the page says why in one line.
TEST_P(WebSilentTest, RunsWithoutSoundAndSaysWhy) {
    const WebSilentCase &c = GetParam();
    const WebOutcome web = Drive(std::string("[") + c.setup +
                                 ",{\"start\":\"click\"},{\"frame\":40},{\"sound\":\"run\"},"
                                 "{\"keys\":[\"ArrowDown\",\"Enter\"]},{\"end\":true}]");
    ASSERT_TRUE(web.ran) << web.log;
    for (const std::string &e : web.errors) {
        EXPECT_TRUE(c.refused != nullptr && e.find(c.refused) != std::string::npos) << e;
    }
    ASSERT_EQ(web.sounds.count("run"), 1u);
    EXPECT_EQ(web.sounds.at("run").first, "none");
    const std::string line = web.sounds.at("run").second;
    EXPECT_EQ(line.rfind(std::string("no sound: ") + c.why, 0), 0u) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(web.status, 0);
    EXPECT_EQ(web.script, kOrderScript);
    const SimResult sim = SimulatedRun({"zarn"}, web.keys, false, false);
    EXPECT_EQ(sim_script_, web.script);
}

INSTANTIATE_TEST_SUITE_P(
    WebSilent, WebSilentTest,
    ::testing::Values(WebSilentCase{"InsecureHost", "{\"host\":\"gkmenu.test\"}",
                                    "browsers give sound only to pages served over https", nullptr},
                      WebSilentCase{"RefusedWorklet", "{\"refuse\":[\"speaker-worklet.js\"]}",
                                    "the sound module speaker-worklet.js did not load",
                                    "speaker-worklet.js"}),
    CaseName<WebSilentCase>);

struct WebContrastCase {
    const char *name;
    const char *setup;  // drive.mjs set-up steps: the window
    const char *start;  // the start step
};

void PrintTo(const WebContrastCase &c, std::ostream *os) { *os << c.name; }

class WebContrastTest : public WebPageTest, public ::testing::WithParamInterface<WebContrastCase> {};

// Every text and link the page shows, at the start, in the menu and at the
// ending, is at least 4.5:1 against what lies behind it, as axe-core
// measures it in Chromium's layout and styles, at the window sizes the
// other tests use. The large window's case starts by a script, so that the sound
// line ("sound is off") shows in the menu.
TEST_P(WebContrastTest, EveryTextIsAtLeast4Point5To1) {
    const WebContrastCase &c = GetParam();
    uint64_t logo_frame, menu_frame;
    ASSERT_NO_FATAL_FAILURE(FindTitleFrames(logo_frame, menu_frame));
    WebOutcome web = Drive(std::string("[") + c.setup + ",{\"contrast\":\"start\"}," + c.start + "," +
                           Frame(menu_frame) + ",{\"contrast\":\"menu\"}," +
                           "{\"keys\":[\"ArrowDown\",\"Enter\"]},{\"end\":true},{\"contrast\":\"end\"}]");
    ASSERT_TRUE(web.ran) << web.log;
    EXPECT_EQ(web.script, kOrderScript);
    for (const char *label : {"start", "menu", "end"}) {
        EXPECT_GE(web.contrast_passes[label], 5) << label << ": axe-core judged too few texts";
        for (const std::string &fault : web.contrast_faults[label]) ADD_FAILURE() << label << ": " << fault;
        for (const std::string &unsure : web.contrast_unsure[label]) {
            ADD_FAILURE() << label << ": axe-core could not decide: " << unsure;
        }
    }
    printf("%s: %ld, %ld and %ld texts at 4.5:1 or more\n", c.name, web.contrast_passes["start"],
           web.contrast_passes["menu"], web.contrast_passes["end"]);
}

INSTANTIATE_TEST_SUITE_P(
    WebContrast, WebContrastTest,
    ::testing::Values(
        WebContrastCase{"LargeWindow", "{\"autoplay\":\"document-user-activation-required\"}",
                        "{\"start\":\"script\"}"},
        WebContrastCase{"PhonePortrait", "{\"viewport\":[390,844],\"touch\":true}", "{\"start\":\"tap\"}"},
        WebContrastCase{"PhoneLandscape", "{\"viewport\":[844,390],\"touch\":true}", "{\"start\":\"tap\"}"}),
    CaseName<WebContrastCase>);

// Opened as a file, the page cannot load its modules: it says how to serve it.
TEST_F(WebPageTest, FromAFileSaysHowToServeIt) {
    const WebOutcome web = Drive("[{\"from_file\":true}]");
    ASSERT_TRUE(web.ran) << web.log;
    EXPECT_NE(web.overlay.find("python3 -m http.server"), std::string::npos) << web.overlay;
}

// The worklet starts playing once 50 ms are queued; a tone heard within
// 100 ms of its picture is on time, one with seconds queued ahead of it is
// the stale sound that must never be played.
const long kOnTimeSamples = 48000 / 10;

// The first tone heard that starts at or after machine time `time_ns`, and
// how many samples were played between its arrival and its own; -1 none.
long DelayOfToneAfter(const WebOutcome &web, uint64_t time_ns) {
    const long at = static_cast<long>(time_ns * 48000 / 1000000000ull);
    for (const auto &onset : web.onsets) {
        if (onset.first >= at) return onset.second;
    }
    return -1;
}

struct WebSoundCase {
    const char *name;
    const char *setup;                       // drive.mjs set-up steps
    const char *start;                       // the start step
    const char *before;                      // steps in the menu before the key whose click is timed
    const char *state_before, *line_before;  // the page's sound before it
};

void PrintTo(const WebSoundCase &c, std::ostream *os) { *os << c.name; }

class WebSoundTest : public WebPageTest, public ::testing::WithParamInterface<WebSoundCase> {};

// A context the browser kept suspended: a start by a click that is no user
// activation (a script's), or a suspension in the menu. The page says the sound is off;
// the next real key brings it back, and the next click is heard at the
// worklet's designed latency, not behind seconds of stale sound. The same
// for the page's own rest in a silent menu, which says nothing. The delay
// counts from the click's picture, the time the page held the click
// while the context was resuming included. The whole stream still equals
// the simulated PC's, what was dropped included.
TEST_P(WebSoundTest, SoundComesBackOnTime) {
    const WebSoundCase &c = GetParam();
    uint64_t logo_frame, menu_frame;
    ASSERT_NO_FATAL_FAILURE(FindTitleFrames(logo_frame, menu_frame));
    const WebOutcome web =
        Drive(std::string("[") + c.setup + "," + c.start + "," + Frame(menu_frame) + "," + c.before +
              ",{\"sound\":\"before\"},{\"keys\":[\"ArrowDown\"]},{\"ms\":400}," +
              "{\"sound\":\"after\"},{\"keys\":[\"ArrowUp\"],\"gap_ms\":400}," +
              "{\"keys\":[\"Escape\"]},{\"end\":true},{\"ms\":700},{\"audio\":true}]");
    ASSERT_TRUE(web.ran) << web.log;
    EXPECT_TRUE(web.errors.empty()) << web.errors.front();
    ASSERT_EQ(web.sounds.count("before"), 1u);
    EXPECT_EQ(web.sounds.at("before").first, c.state_before);
    EXPECT_EQ(web.sounds.at("before").second, c.line_before);
    EXPECT_EQ(web.sounds.at("after").first, "running");
    EXPECT_EQ(web.sounds.at("after").second, "");
    ASSERT_EQ(web.keys.size(), 3u);
    EXPECT_EQ(web.script, kNothingScript);
    for (int i = 0; i < 2; ++i) {
        const long ahead = DelayOfToneAfter(web, web.keys[i].at_ns);
        EXPECT_GE(ahead, 0) << "no click after key " << i;
        EXPECT_LT(ahead, kOnTimeSamples)
            << "key " << i << "'s click is heard " << ahead * 1000 / 48000 << " ms after its picture";
    }
    const SimResult sim = SimulatedRun({"zarn"}, web.keys, false, true);
    EXPECT_TRUE(sim.wav == web.audio) << FirstDifference(sim.wav, web.audio, "sample");
    printf("clicks heard %ld and %ld ms after their pictures were posted; %ld samples dropped\n",
           DelayOfToneAfter(web, web.keys[0].at_ns) * 1000 / 48000,
           DelayOfToneAfter(web, web.keys[1].at_ns) * 1000 / 48000, web.dropped);
}

INSTANTIATE_TEST_SUITE_P(
    WebSound, WebSoundTest,
    ::testing::Values(WebSoundCase{"StartedByScript", "{\"autoplay\":\"document-user-activation-required\"}",
                                   "{\"start\":\"script\"}", "{\"ms\":100}", "suspended",
                                   "sound is off: tap or press a key to enable"},
                      WebSoundCase{"SuspendedFiveSeconds", "{\"args\":\"zarn\"}", "{\"start\":\"click\"}",
                                   "{\"suspend\":true},{\"ms\":5000},{\"resume\":true},{\"ms\":200}",
                                   "running", ""},
                      // Silent since the start: the page has suspended the context itself.
                      WebSoundCase{"RestingInTheMenu", "{\"args\":\"zarn\"}", "{\"start\":\"click\"}",
                                   "{\"ms\":1500}", "resting", ""}),
    CaseName<WebSoundCase>);

// A slow device (DevTools' CPU throttling, 6x) in the menu, then Enter: the
// exit sweep is played whole, or where the page fell behind, the underrun
// is counted and playing waits for the start margin again rather than
// stuttering on an empty queue (but for the run's last samples, which play
// out once the program has ended). The stream stays the simulated PC's.
TEST_F(WebPageTest, SlowDeviceSweepIsWholeOrRebuildsItsMargin) {
    const int kRuns = 10;
    const long kStartMarginSamples = 2400;
    uint64_t logo_frame, menu_frame;
    ASSERT_NO_FATAL_FAILURE(FindTitleFrames(logo_frame, menu_frame));
    int runs_with_gaps = 0;
    long gaps_in_sweep = 0;
    for (int run = 0; run < kRuns; ++run) {
        const WebOutcome web = Drive("[{\"start\":\"click\"}," + Frame(menu_frame) +
                                     ",{\"throttle\":6},{\"ms\":300},{\"keys\":[\"Enter\"]},{\"end\":true}," +
                                     "{\"ms\":700},{\"audio\":true}]");
        ASSERT_TRUE(web.ran) << web.log;
        ASSERT_EQ(web.keys.size(), 1u);
        EXPECT_EQ(web.script, kPlayScript);
        EXPECT_EQ(web.underruns, static_cast<long>(web.gaps.size()));
        const long sweep_from = static_cast<long>(web.keys[0].at_ns * 48000 / 1000000000ull);
        for (const auto &gap : web.gaps) {
            // At the run's end the last samples play out: nothing more comes.
            if (gap.ended || gap.margin < 0) continue;
            EXPECT_GE(gap.margin, kStartMarginSamples)
                << "run " << run << ": playing went on at sample " << gap.at << " with no margin rebuilt";
            if (gap.at >= sweep_from) ++gaps_in_sweep;
        }
        if (!web.gaps.empty()) ++runs_with_gaps;
        const SimResult sim = SimulatedRun({"zarn"}, web.keys, false, true);
        EXPECT_TRUE(sim.wav == web.audio)
            << "run " << run << ": " << FirstDifference(sim.wav, web.audio, "sample");
    }
    printf(
        "6x throttled: %d of %d runs with an underrun, %ld underruns from Enter on (margin rebuilt each "
        "time)\n",
        runs_with_gaps, kRuns, gaps_in_sweep);
}

struct WebMessageCase {
    const char *name;
    const char *args;
    const char *no_config;  // the drive.mjs step that leaves config.dta out, or nullptr
    const std::string *console;
    bool script;
};

void PrintTo(const WebMessageCase &c, std::ostream *os) { *os << c.name; }

class WebMessageTest : public WebPageTest, public ::testing::WithParamInterface<WebMessageCase> {};

TEST_P(WebMessageTest, TextScreenAndScriptAsTheSimulatedPc) {
    const WebMessageCase &c = GetParam();
    const std::string config = c.no_config == nullptr ? "" : std::string(c.no_config) + ",";
    const WebOutcome web = Drive(std::string("[{\"args\":\"") + c.args + "\"}," + config +
                                 "{\"start\":\"click\"},{\"end\":true}]");
    ASSERT_TRUE(web.ran) << web.log;
    if (c.no_config != nullptr) unlink(Path("config.dta").c_str());
    const SimResult sim = SimulatedRun({c.args}, {}, false, false);
    EXPECT_EQ(web.status, 0);
    EXPECT_EQ(web.console, *c.console);
    EXPECT_EQ(web.text, *c.console);
    EXPECT_EQ(sim.console, web.console);
    EXPECT_EQ(web.has_script, c.script);
    EXPECT_EQ(sim_has_script_, web.has_script);
    EXPECT_EQ(sim_script_, web.script);
}

INSTANTIATE_TEST_SUITE_P(
    WebMessages, WebMessageTest,
    ::testing::Values(WebMessageCase{"NoKeyword", "", nullptr, &kKeywordMessage, false},
                      WebMessageCase{"OtherWord", "gravlok", nullptr, &kKeywordMessage, false},
                      WebMessageCase{"NoMarker", "zarn", "{\"config\":false}", &kSetupMessage, true},
                      // A shared address keeps the setting.
                      WebMessageCase{"NoMarkerFromTheAddress", "zarn", "{\"query\":\"config=0\"}",
                                     &kSetupMessage, true}),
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

// After one visit the page's service worker has kept it: with the network
// gone (and the server too), a reload loads the page and runs the program
// to its script.
TEST_F(WebPageTest, RunsOfflineAfterOneVisit) {
    const WebOutcome web = Drive(
        "[{\"offline_ready\":true},{\"offline\":true},{\"reload\":true},{\"start\":\"click\"},{\"frame\":40},"
        "{\"keys\":[\"ArrowDown\",\"Enter\"]},{\"end\":true}]");
    ASSERT_TRUE(web.ran) << web.log;
    EXPECT_EQ(web.status, 0);
    EXPECT_EQ(web.script, kOrderScript);
    const SimResult sim = SimulatedRun({"zarn"}, web.keys, false, false);
    EXPECT_EQ(sim_script_, web.script);
}

// A new version of the page served after a visit (a changed page, so a
// new cache version, as a new build writes them): the tab open on the old
// version keeps it, a reload too, so no page mixes the files of two
// versions; the next visit runs the new one, and the old version's cache
// is gone. The server lets browsers keep its files an hour, as many
// servers do, so the new version's files must come from the server and not
// from the browser's copies of the old ones.
TEST_F(WebPageTest, UpdateTakesEffectAtTheNextVisit) {
    const std::string next = Path("next");
    ASSERT_EQ(RunTool({"cp", "-r", kSite, next}, {}), 0);
    std::string html = ReadWholeFile(next + "/index.html");
    const size_t title_at = html.find("<title>");
    ASSERT_NE(title_at, std::string::npos);
    html.insert(title_at + 7, "Next: ");
    std::string worker = ReadWholeFile(next + "/service-worker.js");
    const size_t version_at = worker.find("'gkmenu-");
    ASSERT_NE(version_at, std::string::npos);
    worker.insert(version_at + 8, "next-");
    std::string why;
    ASSERT_TRUE(WriteWholeFile(next + "/index.html", html, why)) << why;
    ASSERT_TRUE(WriteWholeFile(next + "/service-worker.js", worker, why)) << why;

    WebOutcome web = Drive(
        "[{\"max_age\":3600},{\"offline_ready\":true},{\"title\":\"first\"},{\"caches\":\"first\"},"
        "{\"serve\":\"" +
        next +
        "\"},{\"reload\":true},{\"update_waiting\":true},{\"title\":\"reloaded\"},{\"next_visit\":true},"
        "{\"title\":\"next\"},{\"caches\":\"next\"},{\"start\":\"click\"},{\"frame\":40},"
        "{\"keys\":[\"ArrowDown\",\"Enter\"]},{\"end\":true}]");
    ASSERT_TRUE(web.ran) << web.log;
    EXPECT_TRUE(web.errors.empty()) << web.errors.front();
    const std::string title = web.titles["first"];
    ASSERT_FALSE(title.empty());
    EXPECT_EQ(web.titles["reloaded"], title);
    EXPECT_EQ(web.titles["next"], "Next: " + title);
    const std::string first_cache = web.caches["first"];
    ASSERT_EQ(first_cache.rfind("gkmenu-", 0), 0u) << first_cache;
    EXPECT_EQ(first_cache.find(' '), std::string::npos) << first_cache;
    EXPECT_EQ(web.caches["next"], "gkmenu-next-" + first_cache.substr(7));
    EXPECT_EQ(web.status, 0);
    EXPECT_EQ(web.script, kOrderScript);
}

// A picture of 500 MB picked in the page: only what the loader reads is
// read, so the renderer's memory does not grow with the file.
TEST_F(WebPageTest, HugePictureCostsNoMemory) {
    const long long kFileBytes = 500ll << 20;
    mkdir(Path("huge").c_str(), 0755);
    const std::string huge = Path("huge/zarn.dat");
    const std::string logo = ReadFile("zarn.dat");
    {
        FILE *f = fopen(huge.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The sample logo's pixels at the start, its palette at the end,
        // nothing (a hole) in between.
        ASSERT_EQ(fwrite(logo.data(), 1, logo.size() - 769, f), logo.size() - 769);
        ASSERT_EQ(fseeko(f, kFileBytes - 769, SEEK_SET), 0);
        ASSERT_EQ(fwrite(logo.data() + logo.size() - 769, 1, 769, f), 769u);
        ASSERT_EQ(fclose(f), 0);
    }
    uint64_t logo_frame, menu_frame;
    ASSERT_NO_FATAL_FAILURE(FindTitleFrames(logo_frame, menu_frame));
    const WebOutcome web = Drive(
        "[{\"start\":\"click\"},{\"frame\":40},{\"keys\":[\"Escape\"]},{\"end\":true},{\"ms\":500},"
        "{\"memory\":\"before\"},{\"file\":\"" +
        huge + "\",\"name\":\"zarn.dat\"},{\"click\":\"#again\"}," + Frame(logo_frame) +
        ",{\"screen\":\"logo\"},{\"keys\":[\"Escape\"]},{\"end\":true},{\"ms\":500}," +
        "{\"memory\":\"after\"}]");
    ASSERT_TRUE(web.ran) << web.log;
    EXPECT_TRUE(web.errors.empty()) << web.errors.front();
    EXPECT_EQ(web.script, kNothingScript);
    ASSERT_EQ(web.memory_kb.count("before"), 1u);
    const long grown_kb = web.memory_kb.at("after") - web.memory_kb.at("before");
    EXPECT_LT(grown_kb, 10 * 1024) << "the renderers grew by " << grown_kb << " KB for a 500 MB picture";
    printf("renderers' memory grew by %ld KB over a run with a 500 MB picture\n", grown_kb);
    // Its pixels and palette are the sample logo's: the logo frame is the
    // simulated PC's with the sample pictures.
    SimulatedRun({"zarn"}, web.keys, true, false);
    ExpectScreenAsSimulated(web, "logo");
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
              ScreenAt("logo", logo_frame) + "," + Frame(menu_frame) +
              ",{\"screen\":\"menu\"},{\"keys\":[\"Escape\"]},{\"end\":true}]");
    ASSERT_TRUE(web.ran) << web.log;
    WriteFile("zarn.dat", logo.substr(0, 3000));
    const SimResult sim = SimulatedRun({"zarn"}, web.keys, true, false);
    EXPECT_EQ(web.status, sim.status);
    EXPECT_EQ(web.script, sim_script_);
    EXPECT_EQ(web.script, kNothingScript);
    for (const char *label : {"logo", "menu"}) ExpectScreenAsSimulated(web, label);
    ExpectInTheHold(web, logo_frame);
}

// The page's code, as a web server would send it compressed: HTML, scripts
// and WebAssembly, without the game's pictures.
// Every file of the folder but the game's counts, so a module added to the
// page is never left out.
TEST_F(WebPageTest, CodeIsUnder100KbCompressed) {
    long total = 0;
    int files = 0;
    DIR *dir = opendir(kSite.c_str());
    ASSERT_NE(dir, nullptr) << kSite;
    while (const dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name == "game" || name == "icons") continue;
        std::string compressed;
        EXPECT_EQ(RunTool({"gzip", "-9c", kSite + "/" + name}, {}, &compressed), 0) << name;
        const long bytes = static_cast<long>(compressed.size());
        EXPECT_GT(bytes, 0) << name;
        total += bytes;
        ++files;
    }
    closedir(dir);
    EXPECT_GE(files, 5);  // the page, its scripts, the worklet, the program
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
