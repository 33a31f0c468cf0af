// The menu loop: keys, clicks, the glow; and the title sequence around it.
#include <string.h>

#include "launcher/gkmenu.h"
#include "support/game_folder.h"

namespace {

// Runs RunMenu alone on a fresh machine with these keys and returns how it
// ended: the trace, and MenuChoice as the status (or 255 after a break).
SimResult RunMenuWithKeys(const std::string &keys) {
    SimOptions options;
    options.echo_console = false;
    options.capture_trace = true;
    std::string bad;
    EXPECT_TRUE(ParseKeyScript(keys, options.keys, bad)) << bad;
    options.max_ms = 60000;
    return RunOnSimulatedPc(
        [] {
            memset(TargetPalette.bytes, 0, sizeof(TargetPalette.bytes));
            MenuChoice = 1;
            RunMenu();
            ExitProgram(static_cast<uint8_t>(MenuChoice));
        },
        options);
}

int CountClicks(const std::vector<TraceEvent> &events) {
    int clicks = 0;
    for (const TraceEvent &e : events) {
        if (e.name == "tone" && e.args.rfind("5000 ", 0) == 0) ++clicks;
    }
    return clicks;
}

TEST(MenuTest, KeyTable) {
    const struct {
        const char *keys;
        int choice;
        int clicks;
    } cases[] = {
        // Leaving keys.
        {"Enter", 1, 1},
        {"Space", 1, 1},
        {"3", 3, 1},
        {"Esc", 0, 1},
        // Moving, with its ends.
        {"Down Enter", 2, 1},
        {"Down Down Enter", 3, 2},
        {"Down Down Down Enter", 3, 2},
        {"Up Enter", 1, 1},
        {"Up Up Enter", 1, 1},
        {"PgDn PgDn PgUp Enter", 2, 3},
        {"Right Right Left Enter", 2, 3},
        {"Down Up Enter", 1, 2},
        {"Down Down Esc", 0, 3},
        // Digits select; only '3' leaves.
        {"1 Enter", 1, 1},
        {"2 Enter", 2, 1},
        {"2 1 Enter", 1, 2},
        {"2 3", 3, 2},
        // Capital letters share the arrows' codes.
        {"P P H Enter", 2, 3},
        {"Q M K I Enter", 1, 4},
        // Extended keys whose scan codes are characters of the table.
        {"Alt+M Enter", 2, 1},
        {"Alt+N Enter", 1, 1},
        {"Down Alt+N Enter", 1, 2},
        {"Down Alt+D", 2, 1},
        {"scan:0x33", 3, 1},
        {"scan:0x1B", 0, 1},
        {"scan:0x0D", 1, 1},
        // Keys outside the table are taken and ignored; the first key
        // pressed still clicks.
        {"x Home End Tab Backspace h p Enter", 1, 1},
        {"Alt+X scan:0x3B Down Enter", 2, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        const SimResult r = RunMenuWithKeys(c.keys);
        EXPECT_EQ(r.status, c.choice);
        EXPECT_EQ(CountClicks(ParseTrace(r.trace)), c.clicks);
    }
}

TEST(MenuTest, ClickIsTwoOneMillisecondTonesThenSilence) {
    const auto events = ParseTrace(RunMenuWithKeys("Enter").trace);
    std::vector<std::string> sound;
    for (const TraceEvent &e : events) {
        if (e.name == "tone" || e.name == "tone-off" || e.name == "pause")
            sound.push_back(e.name + " " + e.args);
    }
    const std::vector<std::string> expected = {"tone 5000 238", "pause 1", "tone 10000 119", "pause 1",
                                               "tone-off "};
    EXPECT_EQ(sound, expected);
}

TEST(MenuTest, OneKeyPerFrameAndOneUploadPerFrame) {
    const auto events = ParseTrace(RunMenuWithKeys("Down Down Up Enter").trace);
    // Each key is read after its own upload.
    int uploads_before_key = 0;
    std::vector<int> uploads_at_key;
    for (const TraceEvent &e : events) {
        if (e.name == "dac-index") ++uploads_before_key;
        if (e.name == "key" && e.args != "0") uploads_at_key.push_back(uploads_before_key);
    }
    EXPECT_EQ(uploads_at_key, (std::vector<int>{1, 2, 3, 4}));
}

TEST(MenuTest, GlowOfALevelZeroOverSixteenFrames) {
    // No key for a while: the selected item's colour 2 pulses; colour 4 and
    // 6..7 (not selected) stay at the picture's level; a 63 stays 63.
    SimOptions options;
    options.echo_console = false;
    options.capture_trace = true;
    std::string bad;
    ASSERT_TRUE(ParseKeyScript("@2000:Esc", options.keys, bad));
    const SimResult r = RunOnSimulatedPc(
        [] {
            memset(TargetPalette.bytes, 0, sizeof(TargetPalette.bytes));
            TargetPalette.bytes[3 * 2 + 2] = 63;  // colour 2's blue
            TargetPalette.bytes[3 * 4] = 20;      // colour 4's red
            MenuChoice = 1;
            RunMenu();
        },
        options);
    const auto uploads = UploadedPalettes(ParseTrace(r.trace));
    ASSERT_GE(uploads.size(), 32u);
    const uint8_t expected[16] = {50, 47, 44, 40, 37, 34, 31, 28, 25, 28, 31, 34, 37, 40, 44, 47};
    for (size_t f = 0; f < 32; ++f) {
        EXPECT_EQ(uploads[f][3 * 2], expected[f % 16]) << "frame " << f;
        EXPECT_EQ(uploads[f][3 * 2 + 1], expected[f % 16]) << "frame " << f;
        EXPECT_EQ(uploads[f][3 * 2 + 2], 63);
        EXPECT_EQ(uploads[f][3 * 4], 20);
        EXPECT_EQ(uploads[f][3 * 6], 0);
        EXPECT_EQ(uploads[f][3 * 9], 0) << "nothing beyond the items changes";
    }
}

TEST(MenuTest, GlowFollowsTheSelection) {
    const struct {
        const char *keys;
        int lit_first, lit_end;
    } cases[] = {{"2 @3000:Enter", 4, 5}, {"Down Down @3000:Enter", 6, 8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        const auto uploads = UploadedPalettes(ParseTrace(RunMenuWithKeys(c.keys).trace));
        const auto &last = uploads.back();
        for (int colour = 1; colour < 10; ++colour) {
            const bool lit = colour >= c.lit_first && colour < c.lit_end;
            EXPECT_EQ(last[3 * colour] > 0, lit) << "colour " << colour;
        }
    }
}

TEST(MenuTest, BreakInTheMenuEndsAtOnceWithoutAChoice) {
    const SimResult r = RunMenuWithKeys("Down @1000:Break @2000:Enter");
    EXPECT_EQ(r.status, 255);
    const auto events = ParseTrace(r.trace);
    ASSERT_FALSE(EventsNamed(events, "break").empty());
    EXPECT_EQ(r.console, "^C\n");
    EXPECT_EQ(EventsNamed(events, "key").size(), 2u) << "Down, then the break ends the next read";
}

// ---- The title sequence and the exit sweep ----------------------------------

class TitleTest : public GameFolderTest {};

std::vector<int> UploadGroups(const std::vector<TraceEvent> &events) {
    // Uploads between the landmarks: mode 13, the logo's pause, the
    // menu's first key.
    std::vector<int> groups(1, 0);
    for (const TraceEvent &e : events) {
        if (e.name == "dac-index") ++groups.back();
        if (e.name == "pause" && e.args == "3000") groups.push_back(0);
        if (e.name == "key") break;
    }
    return groups;
}

TEST_F(TitleTest, UploadsBeforeTheMenu) {
    InstallGame();
    // Enter pressed during the logo ends the menu in its first frame.
    const SimResult r = RunProgram({"zarn"}, "@100:Enter");
    const auto events = ParseTrace(r.trace);
    // Black, logo fade-in | through white, black, black, menu fade-in, then
    // the menu's first frame.
    EXPECT_EQ(UploadGroups(events), (std::vector<int>{1 + 17, 33 + 1 + 1 + 17 + 1}));
    EXPECT_EQ(EventsNamed(events, "key").size(), 1u);
    // After the key: click, sweep, fade through white, text mode.
    EXPECT_EQ(CountUploads(events), 1 + 17 + 33 + 2 + 17 + 1 + 33);
    EXPECT_EQ(EventsNamed(events, "mode").back().args, "3");
    EXPECT_EQ(ReadFile("gkfile02.bat").size(), 97u);
}

TEST_F(TitleTest, ExitSweepTones) {
    const SimResult r = RunOnSimulatedPc(PlayExitSweep, [] {
        SimOptions o;
        o.echo_console = false;
        o.capture_trace = true;
        return o;
    }());
    const auto events = ParseTrace(r.trace);
    std::vector<int> tones_hz;
    for (const TraceEvent &e : events) {
        if (e.name == "tone") tones_hz.push_back(std::stoi(e.args));
        EXPECT_NE(e.name, "tone-ignored");
    }
    ASSERT_EQ(tones_hz.size(), 100u);
    EXPECT_EQ(tones_hz[0], 1980);
    EXPECT_EQ(tones_hz[1], 2000 - 40 + 56);
    EXPECT_EQ(tones_hz[2], 2000 - 60 + 429);
    EXPECT_EQ(tones_hz[97], 259);
    EXPECT_EQ(tones_hz[99], 476);
    EXPECT_EQ(*std::min_element(tones_hz.begin(), tones_hz.end()), 259);
    EXPECT_EQ(EventsNamed(events, "pause").size(), 100u);
    EXPECT_EQ(events.back().name, "tone-off");
    EXPECT_EQ(r.end_ns, 100u * 1000000u);
}

TEST_F(TitleTest, EveryWayOutPassesTheSweepAndTheFade) {
    InstallGame();
    for (const char *keys : {"Esc", "Enter", "Space", "3"}) {
        SCOPED_TRACE(keys);
        const auto events = ParseTrace(RunProgram({"zarn"}, keys).trace);
        size_t after_key = 0;
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i].name == "key") after_key = i;
        }
        const std::vector<TraceEvent> rest(events.begin() + after_key, events.end());
        EXPECT_EQ(CountUploads(rest), 33);
        int sweep_tones = 0;
        for (const TraceEvent &e : rest) sweep_tones += e.name == "tone";
        EXPECT_EQ(sweep_tones, 2 + 100) << "click and sweep";
        EXPECT_EQ(EventsNamed(rest, "mode").back().args, "3");
        EXPECT_EQ(rest.back().name, "exit");
    }
}

TEST_F(TitleTest, WithoutVgaNoFadesAndTheMenuShowsAtOnce) {
    InstallGame();
    for (uint8_t code : {0, 0x0B, 0x0C}) {
        const SimResult r = RunProgram({"zarn"}, "Down Enter", code);
        const auto events = ParseTrace(r.trace);
        // Black twice before the logo's pause, black twice after, then the menu's frames.
        EXPECT_EQ(UploadGroups(events), (std::vector<int>{1, 2 + 1})) << int(code);
        EXPECT_EQ(CountUploads(events), 1 + 2 + 2);
        EXPECT_EQ(ReadFile("gkfile02.bat").size(), 37u);
    }
}

TEST_F(TitleTest, BreakBeforeTheMenuTakesEffectAtItsFirstFrame) {
    InstallGame();
    WriteFile("gkfile02.bat", "previous");
    for (const char *keys : {"@10:Break", "@1000:Break", "@4000:Break", "Break Enter"}) {
        SCOPED_TRACE(keys);
        const SimResult r = RunProgram({"zarn"}, keys);
        EXPECT_EQ(r.status, 255);
        const auto events = ParseTrace(r.trace);
        // Every upload before the menu ran, and the menu's first.
        EXPECT_EQ(CountUploads(events), 1 + 17 + 33 + 2 + 17 + 1);
        EXPECT_EQ(EventsNamed(events, "mode").back().args, "3");
        EXPECT_EQ(ReadFile("gkfile02.bat"), "previous");
        EXPECT_EQ(r.console, "^C\n");
    }
}

TEST_F(TitleTest, BreakAfterTheLastKeyStillWritesTheScript) {
    InstallGame();
    // The menu ends with Enter at about 6.1 s; the break comes during the sweep.
    const SimResult plain = RunProgram({"zarn"}, "@6100:Enter");
    const auto events = ParseTrace(plain.trace);
    const uint64_t key_ms = EventsNamed(events, "key").front().time_us / 1000;
    const SimResult r = RunProgram({"zarn"}, "@6100:Enter @" + std::to_string(key_ms + 20) + ":Break");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(ReadFile("gkfile02.bat").size(), 97u);
    EXPECT_EQ(r.console, "^C\n");
}

}  // namespace
