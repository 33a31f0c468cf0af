// The shared key table (platform/pc/keys.h): the BIOS keys that the
// desktop program, the web page and the simulated PC's key scripts give
// for a key place and its modifiers.
#include <gtest/gtest.h>

#include "platform/pc/gamepad.h"
#include "platform/pc/keys.h"

namespace {

// A few more USB HID usages, as SDL and the browser number them.
const uint16_t kUp = 82, kDown = 81, kLeft = 80, kPageUp = 75, kHome = 74, kKeypad2 = 90, kKeypad8 = 96;
const uint16_t kPlaceM = kPlaceA + 12, kPlaceN = kPlaceA + 13, kPlaceC = kPlaceA + 2, kPlaceQ = kPlaceA + 16;

TEST(PcKeyTableTest, KeysAsTheBiosGivesThem) {
    const struct {
        const char *name;
        uint16_t place;
        uint8_t mods;
        uint16_t bios_key;  // 0: the host's character with PcScanCode(place)
    } cases[] = {
        {"A types its character", kPlaceA, 0, 0},
        {"Shift+A types its character", kPlaceA, kModShift, 0},
        {"Alt+A", kPlaceA, kModAlt, 0x1E00},
        {"Alt+M", kPlaceM, kModAlt, 0x3200},
        {"Alt+N", kPlaceN, kModAlt, 0x3100},
        {"Alt+Z", kPlaceZ, kModAlt, 0x2C00},
        {"Alt+1", kPlace1, kModAlt, 0x7800},
        {"Alt+0", kPlace0, kModAlt, 0x8100},
        {"Alt+-", kPlaceMinus, kModAlt, 0x8200},
        {"Alt+=", kPlaceEquals, kModAlt, 0x8300},
        {"Ctrl+A", kPlaceA, kModCtrl, 0x1E01},
        {"Ctrl+Q", kPlaceQ, kModCtrl, 0x1011},
        {"Ctrl+Alt+A is no key", kPlaceA, kModCtrl | kModAlt, 0},
        {"1 types its character", kPlace1, 0, 0},
        {"Enter", kPlaceEnter, 0, 0x1C0D},
        {"Ctrl+Enter", kPlaceEnter, kModCtrl, 0x1C0A},
        {"Esc", kPlaceEscape, 0, 0x011B},
        {"Backspace", kPlaceBackspace, 0, 0x0E08},
        {"Ctrl+Backspace", kPlaceBackspace, kModCtrl, 0x0E7F},
        {"Tab", kPlaceTab, 0, 0x0F09},
        {"Shift+Tab", kPlaceTab, kModShift, 0x0F00},
        {"Space types its character", kPlaceSpace, 0, 0},
        {"Alt+Space", kPlaceSpace, kModAlt, 0x3920},
        {"F1", kPlaceF1, 0, 0x3B00},
        {"F10", kPlaceF10, 0, 0x4400},
        {"Shift+F1", kPlaceF1, kModShift, 0x5400},
        {"Ctrl+F1", kPlaceF1, kModCtrl, 0x5E00},
        {"Alt+F10", kPlaceF10, kModAlt, 0x7100},
        {"Up", kUp, 0, 0x4800},
        {"Down", kDown, 0, 0x5000},
        {"Page Up", kPageUp, 0, 0x4900},
        {"Ctrl+Left", kLeft, kModCtrl, 0x7300},
        {"Ctrl+Home", kHome, kModCtrl, 0x7700},
        {"Ctrl+Page Up", kPageUp, kModCtrl, 0x8400},
        {"keypad 8 without Num Lock is Up", kKeypad8, 0, 0x4800},
        {"keypad 2 with Num Lock types its digit", kKeypad2, kModNumLock, 0},
        {"keypad 5 without Num Lock types its digit", kPlaceKeypad5, 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(BiosKeyFor(c.place, c.mods), c.bios_key) << c.name;
    }
}

TEST(PcKeyTableTest, ScanCodesNameThePlace) {
    const struct {
        uint16_t place;
        uint8_t scan;
    } cases[] = {{kPlaceA, 0x1E},     {kPlaceQ, 0x10},       {kPlaceZ, 0x2C},
                 {kPlace1, 0x02},     {kPlace0, 0x0B},       {kPlaceEnter, 0x1C},
                 {kPlaceSpace, 0x39}, {kPlaceKeypad5, 0x4C}, {kPlaceF12, 0}};
    for (const auto &c : cases) EXPECT_EQ(PcScanCode(c.place), c.scan) << "place " << c.place;
}

TEST(PcKeyTableTest, BreakIsCtrlWithPauseOrC) {
    EXPECT_TRUE(IsBreakKey(kPlacePause, kModCtrl));
    EXPECT_TRUE(IsBreakKey(kPlaceC, kModCtrl));
    EXPECT_TRUE(IsBreakKey(kPlaceCancel, 0));
    EXPECT_FALSE(IsBreakKey(kPlacePause, 0));
    EXPECT_FALSE(IsBreakKey(kPlaceC, 0));
    EXPECT_FALSE(IsBreakKey(kPlaceC, kModAlt));
}

TEST(PcKeyTableTest, CharactersInCodePage437) {
    EXPECT_EQ(Cp437For('a'), 'a');
    EXPECT_EQ(Cp437For(0x00E9), 0x82);  // e acute
    EXPECT_EQ(Cp437For(0x2591), 0xB0);  // light shade
    EXPECT_EQ(Cp437For(0x00A0), 0xFF);
    EXPECT_EQ(Cp437For(0x20AC), 0);  // the euro sign is not in it
    EXPECT_EQ(Cp437For(0x7F), 0);
}

// A gamepad presses the keys the menu reads: the BIOS keys of Up, Down,
// Enter and Esc, the same as the keyboard's.
TEST(PcGamepadTableTest, ButtonsPressTheMenusKeys) {
    const struct {
        PadButton button;
        uint16_t bios_key;
    } cases[] = {{kPadSouth, 0x1C0D}, {kPadStart, 0x1C0D}, {kPadEast, 0x011B},  {kPadUp, 0x4800},
                 {kPadDown, 0x5000},  {kPadLeft, 0x4B00},  {kPadRight, 0x4D00}, {kPadWest, 0},
                 {kPadNorth, 0},      {kPadBack, 0},       {kPadButtons, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(BiosKeyForPadButton(c.button), c.bios_key) << "button " << +c.button;
}

// A stick leaning near the threshold must not flicker between pressed and
// released (each press is a key).
TEST(PcGamepadTableTest, StickLeansWithHysteresis) {
    const struct {
        float value;
        int before, lean;
    } cases[] = {{0.0f, 0, 0}, {0.5f, 0, 0},    {0.7f, 0, 1},   {-0.7f, 0, -1}, {0.5f, 1, 1},
                 {0.2f, 1, 0}, {-0.5f, -1, -1}, {-0.2f, -1, 0}, {-0.7f, 1, -1}, {1.0f, -1, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(StickLean(c.value, c.before), c.lean) << "value " << c.value << " before " << c.before;
}

}  // namespace
