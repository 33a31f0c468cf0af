// Palette upload, fades, the display check and the picture loader.
#include <string.h>

#include <functional>

#include "launcher/gkmenu.h"
#include "platform/pc/video_model.h"
#include "support/game_folder.h"

namespace {

// The console echo is off and a trace is kept, so that ParseTrace can read the calls the code
// made.
SimOptions TraceOnly() {
    SimOptions options;
    options.echo_console = false;
    options.capture_trace = true;
    return options;
}

template <typename Procedure>
std::vector<TraceEvent> RunAndTrace(const Procedure &procedure) {
    return ParseTrace(RunOnSimulatedPc(procedure, TraceOnly()).trace);
}

// ---- Upload -----------------------------------------------------------------

TEST(UploadTest, ThreeChunksEachStartingInItsOwnRetrace) {
    const auto events = RunAndTrace([] {
        // j % 64 makes every byte a known 6-bit value: byte 234 is 42 (0x2a), 235 is 43 and 236 is
        // 44 (0x2c).
        for (int j = 0; j < 768; ++j) CurrentPalette.bytes[j] = static_cast<uint8_t>(j % 64);
        UploadPalette();
    });
    const auto data = EventsNamed(events, "dac-data");
    ASSERT_EQ(data.size(), 3u);
    // 236 + 235 + 297 = 768: the chunks cover bytes 0–235, 236–470 and 471–767.
    const unsigned counts[3] = {236, 235, 297};
    uint64_t previous_frame = 0;
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(std::stoul(data[c].args), counts[c]);
        const uint64_t t_ns = data[c].time_us * 1000;
        // The trace shows whole microseconds; the retrace lasts 63.6 us.
        EXPECT_GE(t_ns % kFrameNs + 1000, kRetraceStartNs) << "chunk " << c << " outside the retrace";
        const uint64_t frame = t_ns / kFrameNs;
        if (c > 0) {
            // Consecutive frame numbers: each chunk waits for the very next retrace, never
            // skipping one.
            EXPECT_EQ(frame, previous_frame + 1) << "chunk " << c;
        }
        previous_frame = frame;
    }
    EXPECT_EQ(EventsNamed(events, "retrace").size(), 3u);
    // Colour 78 straddles the first two chunks: red and green, then blue.
    const auto uploads = UploadedPalettes(events);
    ASSERT_EQ(uploads.size(), 1u);
    for (int j = 0; j < 768; ++j) ASSERT_EQ(uploads[0][j], j % 64) << j;
    // Colour 78 begins at byte 78 * 3 = 234.
    EXPECT_EQ(data[0].args.substr(data[0].args.size() - 4), "2a2b");  // bytes 234, 235
    // stoul above reads the leading count; offset 4 skips its three digits and one separator, to
    // the chunk's first byte.
    EXPECT_EQ(data[1].args.substr(4, 2), "2c");                       // byte 236
}

TEST(UploadTest, DacReceivesThePalette) {
    RunOnSimulatedPc(
        [] {
            // (j * 7) % 64 gives a pattern unlike j % 64: j = 10 gives 6.
            for (int j = 0; j < 768; ++j) CurrentPalette.bytes[j] = static_cast<uint8_t>((j * 7) % 64);
            UploadPalette();
        },
        TraceOnly());
    // This reads the simulated DAC's final state, not the trace.
    for (int j = 0; j < 768; ++j) ASSERT_EQ(SimDacRgb6()[j], (j * 7) % 64) << j;
}

// ---- Fades ----------------------------------------------------------------------

// Byte 3 and 4 of the target (colour 1's red and green) carry the levels.
std::vector<uint8_t> FadeInSeries(uint8_t level, int byte) {
    const auto events = RunAndTrace([&] {
        VgaPresent = true;
        ClearPalette(TargetPalette);
        // Bytes 0–2 (colour 0) stay 0, so the levels are read from colour 1 onward.
        for (int j = 3; j < 768; ++j) TargetPalette.bytes[j] = level;
        FadeIn();
    });
    std::vector<uint8_t> series;
    // One entry per uploaded palette: that byte's value at each step of the fade.
    for (const auto &upload : UploadedPalettes(events)) series.push_back(upload.at(byte));
    return series;
}

TEST(FadeTest, FadeInValues) {
    // Both series fit level * k / 16 rounded down for k = 0..16: 40 * 3 / 16 = 7.5 gives 7.
    EXPECT_EQ(FadeInSeries(63, 3),
              (std::vector<uint8_t>{0, 3, 7, 11, 15, 19, 23, 27, 31, 35, 39, 43, 47, 51, 55, 59, 63}));
    EXPECT_EQ(FadeInSeries(40, 4),
              (std::vector<uint8_t>{0, 2, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 30, 32, 35, 37, 40}));
}

TEST(FadeTest, FadeInOverAllLevelsRisesToTheTarget) {
    for (int level = 0; level < 64; ++level) {
        const auto series = FadeInSeries(static_cast<uint8_t>(level), 767);
        ASSERT_EQ(series.size(), 17u);
        EXPECT_EQ(series.front(), 0);
        EXPECT_EQ(series.back(), level);
        // Never falling between two steps.
        for (size_t s = 1; s < series.size(); ++s) EXPECT_GE(series[s], series[s - 1]) << level;
    }
}

std::vector<uint8_t> FadeThroughWhiteSeries(uint8_t start, int byte) {
    const auto events = RunAndTrace([&] {
        VgaPresent = true;
        // This fade starts from CurrentPalette, not from TargetPalette.
        memset(CurrentPalette.bytes, start, sizeof(CurrentPalette.bytes));
        FadeThroughWhite();
    });
    std::vector<uint8_t> series;
    for (const auto &upload : UploadedPalettes(events)) series.push_back(upload.at(byte));
    return series;
}

TEST(FadeTest, FadeThroughWhiteValues) {
    const std::vector<uint8_t> second = {60, 56, 52, 48, 44, 40, 36, 32, 28, 24, 20, 16, 12, 8, 4, 0};
    // The rising values fit 63 minus (63 − start) * (16 − k) / 16 rounded down: from 40, k = 1
    // gives 63 − 21 = 42.
    std::vector<uint8_t> from0 = {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60, 63};
    std::vector<uint8_t> from40 = {40, 42, 43, 45, 46, 48, 49, 51, 52, 53, 55, 56, 58, 59, 61, 62, 63};
    from0.insert(from0.end(), second.begin(), second.end());
    from40.insert(from40.end(), second.begin(), second.end());
    EXPECT_EQ(FadeThroughWhiteSeries(0, 0), from0);
    EXPECT_EQ(FadeThroughWhiteSeries(40, 500), from40);
    for (int level = 0; level < 64; ++level) {
        const auto series = FadeThroughWhiteSeries(static_cast<uint8_t>(level), 767);
        // 33 uploads: the start, 16 steps up to white at index 16, then 16 steps down to black at
        // index 32.
        ASSERT_EQ(series.size(), 33u);
        EXPECT_EQ(series[0], level);
        EXPECT_EQ(series[16], 63);
        EXPECT_EQ(series[32], 0);
    }
}

TEST(FadeTest, WithoutVgaFadesDoNothing) {
    const auto events = RunAndTrace([] {
        VgaPresent = false;
        memset(TargetPalette.bytes, 33, 768);
        memset(CurrentPalette.bytes, 12, 768);
        FadeIn();
        FadeThroughWhite();
        for (int j = 0; j < 768; ++j) {
            if (CurrentPalette.bytes[j] != 12) ExitProgram(9);
        }
    });
    // Without VGA, nothing at all may reach the trace: no DAC access and no retrace wait.
    EXPECT_TRUE(events.empty());
}

TEST(DisplayCheckTest, OnlyVgaCodesCount) {
    const struct {
        uint8_t code;
        bool vga;
    } cases[] = {{0, false}, {1, false},    {2, false},    {4, false},   {7, true},
                 {8, true},  {0x0B, false}, {0x0C, false}, {0xFF, false}};
    for (const auto &c : cases) {
        SimOptions options = TraceOnly();
        options.display_code = c.code;
        // The flag starts opposite to the expected answer, so a pass shows that DetectVga actually
        // wrote it.
        VgaPresent = !c.vga;
        RunOnSimulatedPc(DetectVga, options);
        EXPECT_EQ(VgaPresent, c.vga) << int(c.code);
    }
}

// ---- Picture loader -------------------------------------------------------------

class PictureTest : public GameFolderTest {
protected:
    // Loads p.dat over palettes that start all zero, as the title sequence has them.
    SimResult Load() {
        return RunOnSimulatedPc(
            [] {
                ClearPalette(CurrentPalette);
                ClearPalette(TargetPalette);
                // 0xEE marks every byte the loader never writes; BrokenFilesEndAndLeaveASaneScreen
                // looks for it.
                FillScreenMemory(0, 0xEE, kScreenBytes);
                LoadPicture("p.dat");
            },
            TraceOnly());
    }
    std::vector<uint8_t> Screen() { return std::vector<uint8_t>(SimScreen(), SimScreen() + 64000); }
};

std::string Palette8(const std::function<uint8_t(int j)> &component) {
    std::string p(768, '\0');
    for (int j = 0; j < 768; ++j) p[j] = static_cast<char>(component(j));
    return p;
}

TEST_F(PictureTest, LiteralPixelsFillTheScreenByteForByte) {
    std::string stream;
    std::vector<uint8_t> expected(64000);
    for (int i = 0; i < 64000; ++i) {
        // Keeping values below 0xC0 keeps every byte a literal pixel: a byte from 0xC0 up starts a
        // run whose length is its low six bits. Adding i / 320 shifts the pattern from row to row.
        expected[i] = static_cast<uint8_t>((i * 31 + i / 320) % 0xC0);
        stream += static_cast<char>(expected[i]);
    }
    WriteFile("p.dat", MakePcx(stream, std::string(768, '\x40')));
    const SimResult r = Load();
    EXPECT_EQ(Screen(), expected);
    EXPECT_TRUE(EventsNamed(ParseTrace(r.trace), "file-error").empty());
}

TEST_F(PictureTest, RunCrossingTheEndStopsAtTheLastPixel) {
    // 63990 literal pixels, then a run of 20 that would reach offset 64009,
    // then bytes that must never be decoded.
    std::string stream(63990, '\x05');
    // 0xD4 − 0xC0 = 20 copies of 9: 63990 + 20 would end at pixel 64009, so only 10 of them fit.
    stream += "\xD4\x09";
    stream += std::string(100, '\x07');
    WriteFile("p.dat", MakePcx(stream, std::string(768, '\0')));
    Load();
    const auto screen = Screen();
    EXPECT_EQ(screen[63989], 5);
    for (int i = 63990; i < 64000; ++i) EXPECT_EQ(screen[i], 9) << i;
}

TEST_F(PictureTest, RefillInTheMiddleOfARun) {
    // The 8192nd byte of the buffer is a run byte; its data byte comes from
    // the refilled buffer.
    std::string stream(8191, '\x01');
    stream += "\xC5\x07";
    // 8191 literals + a run of 5 + the rest = 64000 pixels exactly.
    stream += std::string(64000 - 8191 - 5, '\x02');
    WriteFile("p.dat", MakePcx(stream, std::string(768, '\0')));
    const SimResult r = Load();
    const auto screen = Screen();
    EXPECT_EQ(screen[8190], 1);
    for (int i = 8191; i < 8196; ++i) EXPECT_EQ(screen[i], 7) << i;
    EXPECT_EQ(screen[8196], 2);
    EXPECT_EQ(screen[63999], 2);
    EXPECT_TRUE(EventsNamed(ParseTrace(r.trace), "file-error").empty());
}

TEST_F(PictureTest, PaletteBecomesSixBitWithColourZeroBlack) {
    // Colour 0 is given 200 in the file yet must load as black; the other bytes are divided by 4,
    // e.g. j = 3 gives 39 / 4 = 9.
    WriteFile("p.dat", MakePcx(EncodePixels(std::vector<uint8_t>(64000, 1)), Palette8([](int j) {
                                   return static_cast<uint8_t>(j < 3 ? 200 : (j * 13) % 256);
                               })));
    RunOnSimulatedPc(
        [] {
            LoadPicture("p.dat");
            for (int j = 0; j < 768; ++j) {
                const uint8_t expected = j < 3 ? 0 : static_cast<uint8_t>(((j * 13) % 256) / 4);
                if (TargetPalette.bytes[j] != expected || CurrentPalette.bytes[j] != expected) ExitProgram(7);
            }
            ExitProgram(0);
        },
        TraceOnly());
    // Named levels: 252 and 255 give 63, 3 gives 0.
    for (uint8_t rgb8 : {0, 3, 4, 252, 255}) {
        WriteFile("p.dat", MakePcx(EncodePixels(std::vector<uint8_t>(64000, 1)),
                                   Palette8([rgb8](int) { return rgb8; })));
        const SimResult r = RunOnSimulatedPc(
            [] {
                LoadPicture("p.dat");
                ExitProgram(TargetPalette.bytes[3]);
            },
            TraceOnly());
        EXPECT_EQ(r.status, rgb8 / 4) << int(rgb8);
    }
}

TEST_F(PictureTest, TheDacIsNotTouched) {
    // Loading fills the palettes in memory only: nothing is sent to the DAC until an upload.
    WriteFile("p.dat", MakePcx(EncodePixels(std::vector<uint8_t>(64000, 1)), std::string(768, '\x80')));
    const auto events = ParseTrace(Load().trace);
    EXPECT_TRUE(EventsNamed(events, "dac-index").empty());
    EXPECT_TRUE(EventsNamed(events, "dac-data").empty());
}

// Files that end too soon: decoding ends with the file's last byte, the rest
// of the screen is colour 0, the palettes stay 6-bit with colour 0 black.
TEST_F(PictureTest, BrokenFilesEndAndLeaveASaneScreen) {
    // Each case cuts or replaces this valid file of colour 3.
    const std::string good = MakePcx(EncodePixels(std::vector<uint8_t>(64000, 3)), std::string(768, '\x90'));
    const struct {
        const char *what;
        std::string bytes;
        bool missing;
    } cases[] = {
        {"missing", "", true},
        {"empty", "", false},
        {"1 byte", "\x0A", false},
        {"127 bytes", std::string(127, '\x0A'), false},
        {"128 bytes", std::string(128, '\x0A'), false},
        {"895 bytes", good.substr(0, 895), false},
        {"truncated pixels", good.substr(0, 5000), false},
        {"no palette", good.substr(0, good.size() - 769), false},
        {"all 0xC0", std::string(100000, '\xC0'), false},
        {"all 0xFF", std::string(100000, '\xFF'), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Removed before every case, so the "missing" case never finds a file left by an earlier
        // one.
        unlink(Path("p.dat").c_str());
        if (!c.missing) WriteFile("p.dat", c.bytes);
        const SimResult r = Load();
        // -1 is expected when the procedure returns without calling ExitProgram.
        EXPECT_EQ(r.status, -1) << "LoadPicture must return";
        const auto screen = Screen();
        for (int i = 0; i < 64000; ++i) {
            ASSERT_NE(screen[i], 0xEE) << "pixel " << i << " left undecided";
        }
        for (int j = 0; j < 768; ++j) ASSERT_LE(TargetPalette.bytes[j], 63);
        EXPECT_EQ(TargetPalette.bytes[0] | TargetPalette.bytes[1] | TargetPalette.bytes[2], 0);
        // Both palettes end up equal.
        EXPECT_EQ(memcmp(TargetPalette.bytes, CurrentPalette.bytes, 768), 0);
    }
}

TEST_F(PictureTest, MissingPictureLeavesBothPalettesBlack) {
    const SimResult r = Load();
    for (int j = 0; j < 768; ++j) ASSERT_EQ(TargetPalette.bytes[j], 0);
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(SimScreen()[i], 0);
    // No p.dat is written here, so opening it fails and the trace names the operation and the
    // file.
    EXPECT_EQ(EventsNamed(ParseTrace(r.trace), "file-error").front().args, "open p.dat");
}

}  // namespace
