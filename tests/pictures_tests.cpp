// The game's two pictures, "zarn.dat" (the logo) and "gk-menu.dat" (the
// menu), as committed in the sample game folder game/: that they are what
// the generator (tools/picgen) writes, that they are well-formed PCX files
// that an independent reader (ImageMagick) decodes to the same pixels as
// the program's own loader, and that they keep the rules the program
// relies on (layout in docs/pictures.md).
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/gkmenu.h"
#include "support/game_folder.h"
#include "support/process.h"

namespace {

const char *const kPictures[] = {"zarn.dat", "gk-menu.dat"};

unsigned Le16(const std::string &b, size_t at) {
    return static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8);
}

// A tool's standard output, and its exit status.
std::string Capture(const std::vector<std::string> &argv, int &status) {
    std::string out;
    status = RunTool(argv, {}, &out, 60);
    return out;
}

// A picture as the program sees it: the screen after LoadPicture and the
// palette it left in TargetPalette (6-bit levels, colour 0 black).
struct Loaded {
    std::vector<uint8_t> screen;
    std::vector<uint8_t> palette6;
    bool file_failed = true;
};

class PicturesTest : public GameFolderTest {
protected:
    Loaded Load(const char *name) {
        bool failed = true;
        SimOptions options;
        options.echo_console = false;
        const SimResult r = RunOnSimulatedPc(
            [&] {
                ClearPalette(CurrentPalette);
                ClearPalette(TargetPalette);
                FillScreenMemory(0, 0xEE, kScreenBytes);
                LoadPicture(name);
                failed = FileFailed();
            },
            options);
        EXPECT_EQ(r.status, -1) << "LoadPicture must return";
        Loaded l;
        l.screen.assign(SimScreen(), SimScreen() + 64000);
        l.palette6.assign(TargetPalette.bytes, TargetPalette.bytes + 768);
        l.file_failed = failed;
        return l;
    }
};

// ---- The committed files are the generator's -----------------------------------

#ifdef GKMENU_PICGEN_EXE
TEST_F(PicturesTest, GeneratorWritesTheCommittedFilesByteForByte) {
    for (int run = 0; run < 2; ++run) {  // and the same bytes on a second run
        const std::string out = Path("out" + std::to_string(run));
        int status;
        ASSERT_TRUE(mkdir(out.c_str(), 0755) == 0 || errno == EEXIST) << out;
        Capture({GKMENU_PICGEN_EXE, out}, status);
        ASSERT_EQ(status, 0) << "gkmenu-picgen failed";
        for (const char *name : kPictures) {
            const std::string made = ReadWholeFile(out + "/" + name);
            const std::string committed = ReadWholeFile(SourcePath(std::string("game/") + name));
            ASSERT_FALSE(made.empty()) << name;
            EXPECT_TRUE(made == committed)
                << "game/" << name << " is not what gkmenu-picgen writes: regenerate it with "
                << "'cmake --build <build> --target gkmenu-pictures' (docs/pictures.md)";
        }
        for (const char *png : {"zarn.png", "gk-menu.png"}) {
            EXPECT_GT(ReadWholeFile(out + "/" + png).size(), 1000u) << png;
        }
    }
}
#else
TEST_F(PicturesTest, GeneratorWritesTheCommittedFilesByteForByte) {
    GKMENU_SKIP("gkmenu-picgen is not part of this build (GKMENU_BUILD_TOOLS=OFF)");
}
#endif

TEST_F(PicturesTest, SampleFolderHasTheMarker) {
    EXPECT_EQ(access(SourcePath("game/config.dta").c_str(), R_OK), 0) << "game/config.dta is missing";
}

// ---- Well-formed PCX -------------------------------------------------------------

TEST_F(PicturesTest, HeaderFieldsAreThoseOfA320x200x256Pcx) {
    for (const char *name : kPictures) {
        SCOPED_TRACE(name);
        const std::string b = ReadWholeFile(SourcePath(std::string("game/") + name));
        ASSERT_GT(b.size(), 128u + 769u);
        EXPECT_EQ(static_cast<uint8_t>(b[0]), 0x0A);  // ZSoft
        EXPECT_EQ(b[1], 5);                           // version 5
        EXPECT_EQ(b[2], 1);                           // run-length encoded
        EXPECT_EQ(b[3], 8);                           // bits per pixel
        EXPECT_EQ(Le16(b, 4), 0u);
        EXPECT_EQ(Le16(b, 6), 0u);
        EXPECT_EQ(Le16(b, 8), 319u);
        EXPECT_EQ(Le16(b, 10), 199u);
        EXPECT_GT(Le16(b, 12), 0u);  // resolution
        EXPECT_GT(Le16(b, 14), 0u);
        EXPECT_EQ(b[64], 0);  // reserved
        EXPECT_EQ(b[65], 1);  // one plane
        EXPECT_EQ(Le16(b, 66), 320u);
        EXPECT_EQ(Le16(b, 68), 1u);  // colour palette
        for (size_t i = 74; i < 128; ++i) EXPECT_EQ(b[i], 0) << "filler byte " << i;
    }
}

// A strict reading of the pixel data: every row is coded on its own (no run
// crosses a row's end), runs hold 1 to 63 pixels, and the data ends right
// at the 0x0C marker in front of the 768-byte palette.
TEST_F(PicturesTest, RunsStayInTheirRowsAndThePaletteFollowsTheMarker) {
    for (const char *name : kPictures) {
        SCOPED_TRACE(name);
        const std::string b = ReadWholeFile(SourcePath(std::string("game/") + name));
        size_t at = 128;
        for (int y = 0; y < 200; ++y) {
            int x = 0;
            while (x < 320) {
                ASSERT_LT(at, b.size());
                const uint8_t c = static_cast<uint8_t>(b[at++]);
                if ((c & 0xC0) == 0xC0) {
                    const int count = c & 0x3F;
                    ASSERT_GE(count, 1) << "empty run in row " << y;
                    ASSERT_LE(x + count, 320) << "run crosses the end of row " << y;
                    x += count;
                    ++at;
                } else {
                    ++x;
                }
            }
        }
        EXPECT_EQ(at, b.size() - 769) << "pixel data does not end at the palette marker";
        EXPECT_EQ(static_cast<uint8_t>(b[b.size() - 769]), 0x0C);
        EXPECT_EQ(b.substr(b.size() - 768, 3), std::string(3, '\0')) << "colour 0 is not black";
    }
}

// ---- An independent reader agrees -------------------------------------------------

TEST_F(PicturesTest, ImageMagickSeesA320x200PictureWith256Colours) {
    ASSERT_TRUE(ToolOnPath("identify")) << "ImageMagick is missing: run tools/setup-debian.sh";
    InstallGame();
    for (const char *name : kPictures) {
        SCOPED_TRACE(name);
        int status;
        const std::string plain = Capture({"identify", std::string("pcx:") + name}, status);
        ASSERT_EQ(status, 0) << plain;
        EXPECT_NE(plain.find(" PCX 320x200 "), std::string::npos) << plain;
        EXPECT_NE(plain.find(" 256c "), std::string::npos) << plain;
        const std::string form =
            Capture({"identify", "-format", "%m %w %h %r", std::string("pcx:") + name}, status);
        ASSERT_EQ(status, 0) << form;
        EXPECT_EQ(form.substr(0, 16), "PCX 320 200 Pseu") << form;
    }
}

TEST_F(PicturesTest, ImageMagickDecodesTheSamePixelsAsTheLoader) {
    ASSERT_TRUE(ToolOnPath("convert")) << "ImageMagick is missing: run tools/setup-debian.sh";
    InstallGame();
    for (const char *name : kPictures) {
        SCOPED_TRACE(name);
        int status;
        const std::string rgb = Capture(
            {"convert", std::string("pcx:") + name, "-depth", "8", std::string("rgb:") + name + ".rgb"},
            status);
        ASSERT_EQ(status, 0) << rgb;
        const std::string decoded = ReadFile(std::string(name) + ".rgb");
        ASSERT_EQ(decoded.size(), 64000u * 3);
        const std::string file = ReadFile(name);
        const std::string palette8 = file.substr(file.size() - 768);

        const Loaded l = Load(name);
        EXPECT_FALSE(l.file_failed);
        int mismatches = 0;
        for (int i = 0; i < 64000 && mismatches < 5; ++i) {
            const int index = l.screen[i];
            for (int k = 0; k < 3; ++k) {
                const uint8_t im = static_cast<uint8_t>(decoded[3 * i + k]);
                // ImageMagick's colour is the file's 8-bit palette entry of
                // the loader's index, and the loader's level is that div 4.
                const bool same = im == static_cast<uint8_t>(palette8[3 * index + k]) &&
                                  im / 4 == l.palette6[3 * index + k];
                if (!same) {
                    ADD_FAILURE() << "pixel " << i % 320 << "," << i / 320 << " index " << index;
                    ++mismatches;
                    break;
                }
            }
        }
    }
}

// ---- What the program relies on -----------------------------------------------------

struct Ramp {
    int first, count;
};
// docs/pictures.md, "Palette layout".
const Ramp kRamps[] = {{16, 32},  {48, 16},  {64, 32},  {96, 32}, {128, 16},
                       {144, 32}, {176, 32}, {208, 16}, {224, 16}};
const Ramp kChromeSky = {144, 32}, kChromeEarth = {176, 32}, kSpace = {16, 32}, kGrey = {64, 32};

int Level(const Loaded &l, int colour, int k) { return l.palette6[3 * colour + k]; }

TEST_F(PicturesTest, RampsRunSmoothlyFromDarkToBright) {
    InstallGame();
    for (const char *name : kPictures) {
        SCOPED_TRACE(name);
        const Loaded l = Load(name);
        for (const Ramp &r : kRamps) {
            for (int c = r.first + 1; c < r.first + r.count; ++c) {
                for (int k = 0; k < 3; ++k) {
                    EXPECT_GE(Level(l, c, k), Level(l, c - 1, k)) << "colour " << c;
                    EXPECT_LE(Level(l, c, k) - Level(l, c - 1, k), 8) << "colour " << c << ": a jump";
                }
            }
            const int last = r.first + r.count - 1;
            const int rise = Level(l, last, 0) + Level(l, last, 1) + Level(l, last, 2) -
                             Level(l, r.first, 0) - Level(l, r.first, 1) - Level(l, r.first, 2);
            EXPECT_GE(rise, 60) << "ramp at " << r.first;
        }
    }
}

int CountIn(const Loaded &l, Ramp r, std::set<int> *used = nullptr) {
    int n = 0;
    for (uint8_t v : l.screen)
        if (v >= r.first && v < r.first + r.count) {
            ++n;
            if (used) used->insert(v);
        }
    return n;
}

TEST_F(PicturesTest, LogoIsDrawnInItsRamps) {
    InstallGame();
    const Loaded l = Load("zarn.dat");
    EXPECT_FALSE(l.file_failed);
    std::set<int> all(l.screen.begin(), l.screen.end());
    EXPECT_GE(all.size(), 120u) << "the logo uses few colours";
    int black = 0;
    for (uint8_t v : l.screen) black += v == 0;
    EXPECT_LT(black, 64000 / 4) << "the logo is mostly black";
    for (Ramp r : {kChromeSky, kChromeEarth, kSpace, kGrey}) {
        std::set<int> used;
        EXPECT_GE(CountIn(l, r, &used), 300) << "ramp at " << r.first;
        EXPECT_GE(used.size(), size_t(r.count / 2)) << "ramp at " << r.first << " barely used";
    }
    for (int c : {1, 2, 3, 4, 5, 6, 7, 8, 9})
        EXPECT_EQ(all.count(c), 0u) << "colour " << c << " is kept for the menu or unused";
}

struct Box {
    int x0 = 320, y0 = 200, x1 = -1, y1 = -1;  // inclusive
    int pixels = 0;
    void Add(int x, int y) {
        x0 = x < x0 ? x : x0;
        y0 = y < y0 ? y : y0;
        x1 = x > x1 ? x : x1;
        y1 = y > y1 ? y : y1;
        ++pixels;
    }
    bool Has(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// Which menu item a colour belongs to, 0 for none.
int ItemOf(int colour) {
    if (colour == 2) return 1;
    if (colour == 4) return 2;
    if (colour == 6 || colour == 7) return 3;
    return 0;
}

const int kLetterColour[4] = {-1, 2, 4, 6};

TEST_F(PicturesTest, MenuItemsAreThreeSeparateReadableAreasTopToBottom) {
    InstallGame();
    const Loaded l = Load("gk-menu.dat");
    EXPECT_FALSE(l.file_failed);
    Box box[4];
    for (int i = 0; i < 64000; ++i) {
        const int v = l.screen[i];
        EXPECT_TRUE(v != 1 && v != 3 && v != 5 && v != 8 && v != 9)
            << "unused colour " << v << " at " << i % 320 << "," << i / 320;
        if (ItemOf(v)) box[ItemOf(v)].Add(i % 320, i / 320);
    }
    for (int item = 1; item <= 3; ++item) {
        SCOPED_TRACE("item " + std::to_string(item));
        const Box &b = box[item];
        ASSERT_GT(b.pixels, 0);
        EXPECT_GE(b.y1 - b.y0 + 1, 8) << "too low to read";
        EXPECT_GE(b.x1 - b.x0 + 1, 60) << "too narrow to read";
        EXPECT_GE(b.pixels, 200);
        if (item > 1) {
            EXPECT_LT(box[item - 1].y1, b.y0) << "items overlap or are out of order";
        }
    }
    // Inside each item's area: no other item's colour, and no hole in the
    // letter strokes. The items are set at twice the font's size, so every
    // gap in the lettering is at least two pixels wide: a pixel between two
    // of the item's letter pixels (left and right, or above and below) is
    // part of a stroke and must be the item's.
    for (int y = 1; y < 199; ++y) {
        for (int x = 1; x < 319; ++x) {
            const int v = l.screen[y * 320 + x];
            for (int item = 1; item <= 3; ++item) {
                if (!box[item].Has(x, y)) continue;
                if (ItemOf(v)) {
                    EXPECT_EQ(ItemOf(v), item) << x << "," << y;
                }
                const int letter = kLetterColour[item];
                const bool across =
                    l.screen[y * 320 + x - 1] == letter && l.screen[y * 320 + x + 1] == letter;
                const bool down =
                    l.screen[(y - 1) * 320 + x] == letter && l.screen[(y + 1) * 320 + x] == letter;
                if (across || down) {
                    EXPECT_EQ(ItemOf(v), item) << "hole in item " << item << " at " << x << "," << y;
                }
            }
        }
    }
    // The letters' colours sit at mid levels, so the glow towards white shows.
    for (int c : {2, 4, 6}) {
        const int top = std::max(Level(l, c, 0), std::max(Level(l, c, 1), Level(l, c, 2)));
        EXPECT_GE(top, 20) << "colour " << c << " too dark to read at rest";
        EXPECT_LE(top, 48) << "colour " << c << " too bright to glow";
    }
}

}  // namespace
