// The web page's layer: the emulated PC of platform/pc compiled to
// WebAssembly, its machine clock paced by the page's clock, its frames,
// speaker, console and keys exchanged with the page's script (page.js).
//
// The program blocks (it waits for retraces, pauses and keys in nested
// calls) and a page must not, so the layer is built with Asyncify: where
// the machine has caught up with real time, HostPace sleeps through
// emscripten_sleep, which unwinds the program's stack back to the browser
// and resumes it from a timer. Keys are queued by the page and taken only
// here, at the machine's own pace, so nothing calls into the program while
// it sleeps.
//
// The machine clock is the timing model's, exactly as on the simulated PC
// and the desktop program: the same keys at the same machine times give
// the same frames and the same speaker samples.
#include <emscripten.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/gkmenu.h"
#include "menu/glow.h"
#include "platform/pc/gamepad.h"
#include "platform/pc/keys.h"
#include "platform/pc/pc.h"
#include "platform/pc/speaker.h"

namespace {

// The simulated PC records at this level too, so the two compare sample
// for sample.

// Between retraces the machine may run up to this far ahead of real time;
// a retrace itself is waited for exactly, since a frame is shown then.
const uint64_t kSleepSlackNs = 1000000;
// A machine this far behind real time (a hidden tab's timers are slowed
// to one a second) is put back on time instead of racing through the
// fades to catch up.
const uint64_t kMaxLagNs = 100000000;
// A machine that is behind still gives the page its turn this often, so
// the page's thread is never held for longer than a display frame.
const uint64_t kMaxRunNs = 8000000;
// At a retrace that shows nothing new (the picture as the page has it, the
// speaker silent) the machine need not wait for real time: it may run up
// to this far ahead until it next shows something or looks at the
// keyboard. Where the program only waits (the menu between two steps of
// its glow, the logo's hold), the page's thread is so woken at one retrace
// in two or three, not at each; what is shown, and when, is the same.
const uint64_t kMaxLeadNs = 2 * kFrameNs;

// What the page's key queue holds besides BIOS keys.
const int kNoKey = -1;
const int kBreakKey = 0x10000;

uint64_t MachineOriginNs;  // the page's time at which the machine clock read 0
uint64_t LastYieldNs;
uint64_t NextLookNs;              // machine time at which HostPace next looks at the page
uint64_t LeadNs = kSleepSlackNs;  // how far the machine may now run ahead of real time
SpeakerSynth *Speaker;
int16_t SpeakerChunk[2048];
uint8_t FrameRgba[kScreenWidth * kScreenHeight * 4];
// What the page was last sent, so that a retrace sends only the rows that
// changed (in the menu, the glowing item's), and nothing when none did.
uint8_t SentScreen[kScreenWidth * kScreenHeight];
uint64_t SentGeneration;  // Pc.screen_generation when SentScreen was last brought up to date
uint8_t SentDac[768];
bool SentNothing = true;  // the page's picture is not the machine's: send it whole
// The colours each row of SentScreen shows, a bit a colour: a palette
// change (the glow) redraws only the rows that show a changed colour,
// without looking at every pixel at every retrace.
uint64_t RowColours[kScreenHeight][4];
int16_t ShownChoice = -1;  // the menu's selection as the page last heard it

}  // namespace

// ---- The page's side (page.js supplies Module.page) -------------------------------

EM_JS(double, PageNowMs, (), { return performance.now(); });
EM_JS(int, PageTakeKey, (), { return Module.page.takeKey(); });
EM_JS(void, PageKeyTaken, (int key, double time_ns), { Module.page.keyTaken(key, time_ns); });
EM_JS(void, PageShowFrame, (const uint8_t *rgba, double frame, int top, int rows), {
    Module.page.showFrame(HEAPU8.subarray(rgba + top * 1280, rgba + (top + rows) * 1280), frame, top, rows);
});
EM_JS(void, PageVideoMode, (int mode), { Module.page.videoMode(mode); });
EM_JS(void, PageSpeakerSamples, (const int16_t *samples, int count),
      { Module.page.speakerSamples(HEAP16.slice(samples >> 1, (samples >> 1) + count)); });
EM_JS(void, PageConsoleLine, (const char *text), { Module.page.consoleLine(UTF8ToString(text)); });
EM_JS(void, PageMenuChoice, (int choice), { Module.page.menuChoice(choice); });
EM_JS(void, PageProgramEnded, (int status), { Module.page.programEnded(status); });

namespace {

uint64_t NowNs() { return static_cast<uint64_t>(PageNowMs() * 1e6); }

// The picture and palette are as the page was last sent them.
bool PictureAsSent() {
    return Pc.video_mode == 0x13 && !SentNothing && Pc.screen_generation == SentGeneration &&
           memcmp(Pc.dac_rgb6, SentDac, sizeof(SentDac)) == 0;
}

void TakeKeys(uint64_t time_ns) {
    for (int key = PageTakeKey(); key != kNoKey; key = PageTakeKey()) {
        if (key == kBreakKey) {
            PressBreak();
        } else {
            PressKey(static_cast<uint16_t>(key));  // a full queue drops it, as the BIOS does
        }
        PageKeyTaken(key, static_cast<double>(time_ns));
    }
}

void Sleep(uint64_t ns) {
    emscripten_sleep(static_cast<unsigned>((ns + 999999) / 1000000));
    LastYieldNs = NowNs();
}

// Sends the page every speaker sample known so far, up to `limit` samples
// in all.
void SendSpeaker(uint64_t limit) {
    for (;;) {
        const uint64_t rendered = SpeakerSamplesRendered(Speaker);
        if (rendered >= limit) return;
        size_t want = sizeof(SpeakerChunk) / sizeof(SpeakerChunk[0]);
        if (limit - rendered < want) want = static_cast<size_t>(limit - rendered);
        const size_t got = RenderSpeaker(Speaker, SpeakerChunk, want);
        if (got == 0) return;
        PageSpeakerSamples(SpeakerChunk, static_cast<int>(got));
    }
}

}  // namespace

// ---- Host hooks ------------------------------------------------------------------

void HostPace(uint64_t time_ns) {
    // The clock goes to time_ns with nothing happening on the way, so no
    // tone change can come before it.
    SetSpeakerKnownUntil(Speaker, time_ns);

    // Most paces are single DAC writes, 1 us apart: the page's clock and
    // keys are looked at only at retraces, where the program looks at the
    // keyboard (KeyWaiting and NextKey pace without moving the clock), and
    // every half of the slack in between.
    const bool at_retrace = time_ns % kFrameNs == kRetraceStartNs;
    const bool polling = time_ns == Pc.clock_ns;
    if (!at_retrace && !polling && time_ns < NextLookNs) return;
    NextLookNs = time_ns + kSleepSlackNs / 2;
    TakeKeys(time_ns);

    uint64_t now = NowNs();
    uint64_t due = MachineOriginNs + time_ns;
    if (now > due + kMaxLagNs) {
        MachineOriginNs += now - due;
        due = now;
    }
    // A retrace that shows something is waited for exactly; the keyboard is
    // looked at on time.
    bool exact = false;
    if (at_retrace) {
        const bool nothing_new = PictureAsSent() && Pc.pit_divisor == 0;
        LeadNs = nothing_new ? kMaxLeadNs : kSleepSlackNs;
        exact = !nothing_new;
    } else if (polling) {
        LeadNs = kSleepSlackNs;
    }
    if (exact || due > now + LeadNs) {
        while (now < due) {
            Sleep(due - now);
            TakeKeys(time_ns);
            now = NowNs();
        }
    } else if (now - LastYieldNs > kMaxRunNs) {
        Sleep(0);
        TakeKeys(time_ns);
    }
}

void HostRetrace(uint64_t frame) {
    SendSpeaker(UINT64_MAX);
    // The page announces the selection and turns a tap on an item into keys.
    if (MenuChoice != ShownChoice) {
        ShownChoice = MenuChoice;
        PageMenuChoice(MenuChoice);
    }
    if (Pc.video_mode != 0x13) return;
    uint64_t changed[4] = {0, 0, 0, 0};
    for (int c = 0; c < 256; ++c) {
        if (SentNothing || memcmp(&Pc.dac_rgb6[3 * c], &SentDac[3 * c], 3) != 0)
            changed[c / 64] |= 1ull << (c % 64);
    }
    memcpy(SentDac, Pc.dac_rgb6, sizeof(SentDac));
    const bool screen_written = SentNothing || Pc.screen_generation != SentGeneration;
    SentGeneration = Pc.screen_generation;
    int top = kScreenHeight, bottom = -1;
    for (int row = 0; row < kScreenHeight; ++row) {
        uint8_t *sent = &SentScreen[row * kScreenWidth];
        const uint8_t *pixels = &Pc.screen[row * kScreenWidth];
        uint64_t *colours = RowColours[row];
        const bool pixels_changed =
            SentNothing || (screen_written && memcmp(sent, pixels, kScreenWidth) != 0);
        if (pixels_changed) {
            memcpy(sent, pixels, kScreenWidth);
            colours[0] = colours[1] = colours[2] = colours[3] = 0;
            for (int x = 0; x < kScreenWidth; ++x) colours[pixels[x] / 64] |= 1ull << (pixels[x] % 64);
        } else if (((colours[0] & changed[0]) | (colours[1] & changed[1]) | (colours[2] & changed[2]) |
                    (colours[3] & changed[3])) == 0) {
            continue;
        }
        uint8_t *rgba = &FrameRgba[row * kScreenWidth * 4];
        for (int x = 0; x < kScreenWidth; ++x) {
            const uint8_t *c = &Pc.dac_rgb6[3 * pixels[x]];
            rgba[4 * x + 0] = Rgb8FromRgb6(c[0]);
            rgba[4 * x + 1] = Rgb8FromRgb6(c[1]);
            rgba[4 * x + 2] = Rgb8FromRgb6(c[2]);
            rgba[4 * x + 3] = 255;
        }
        if (row < top) top = row;
        bottom = row;
    }
    SentNothing = false;
    PageShowFrame(FrameRgba, static_cast<double>(frame), bottom < 0 ? 0 : top,
                  bottom < 0 ? 0 : bottom - top + 1);
}

void HostVideoMode(uint8_t mode) {
    SentNothing = true;  // the page blanks or hides its canvas
    PageVideoMode(mode);
}

void HostSpeaker(uint16_t pit_divisor) { PushSpeakerEvent(Speaker, Pc.clock_ns, pit_divisor); }

void HostConsoleLine(const char *text) { PageConsoleLine(text); }

void HostExit(uint8_t status) {
    // The speaker to the end of the run and its last edge's filter tail,
    // as the simulated PC records it.
    const uint64_t end_ns = Pc.clock_ns + SpeakerFilterDelayNs();
    SetSpeakerKnownUntil(Speaker, end_ns + SpeakerFilterDelayNs());
    SendSpeaker(end_ns * kSpeakerSampleRate / 1000000000ull);
    PageProgramEnded(status);
    emscripten_force_exit(status);
}

// ---- The page's calls --------------------------------------------------------------

// The BIOS key for a key place (USB HID usage) and modifiers, 0 when the
// key's character is what counts; a break is -1.
extern "C" EMSCRIPTEN_KEEPALIVE int WebBiosKey(int place, int mods) {
    if (IsBreakKey(static_cast<uint16_t>(place), static_cast<uint8_t>(mods))) return -1;
    return BiosKeyFor(static_cast<uint16_t>(place), static_cast<uint8_t>(mods));
}

// The BIOS key for a character typed on a key place; 0 when code page 437
// has no such character.
extern "C" EMSCRIPTEN_KEEPALIVE int WebCharacterKey(int place, int code_point) {
    const uint8_t character = Cp437For(static_cast<uint32_t>(code_point));
    return character == 0 ? 0 : (PcScanCode(static_cast<uint16_t>(place)) << 8) | character;
}

// The menu item (1 to 3) painted at or near a pixel of the picture on the
// screen, 0 for none: each item's colours (menu/glow.h) make a box, grown
// by a few pixels so that a finger between two letters still hits it. Only
// reads the screen, so the page may call it while the program sleeps.
extern "C" EMSCRIPTEN_KEEPALIVE int WebMenuItemAt(int x, int y) {
    const int kMarginPixels = 4;
    if (Pc.video_mode != 0x13) return 0;
    for (int item = 1; item <= 3; ++item) {
        const ItemColours colours = kMenuItemColours[item];
        int left = kScreenWidth, right = -1, top = kScreenHeight, bottom = -1;
        for (int i = 0; i < kScreenWidth * kScreenHeight; ++i) {
            const uint8_t c = Pc.screen[i];
            if (c < colours.first || c >= colours.end) continue;
            const int px = i % kScreenWidth, py = i / kScreenWidth;
            if (px < left) left = px;
            if (px > right) right = px;
            if (py < top) top = py;
            if (py > bottom) bottom = py;
        }
        if (right >= 0 && x >= left - kMarginPixels && x <= right + kMarginPixels &&
            y >= top - kMarginPixels && y <= bottom + kMarginPixels) {
            return item;
        }
    }
    return 0;
}

// The BIOS key a gamepad's button presses (platform/pc/gamepad.h), by its
// index in the browser's standard gamepad layout; 0 for none.
extern "C" EMSCRIPTEN_KEEPALIVE int WebPadKey(int standard_index) {
    // The W3C standard layout's button numbers.
    static const PadButton kStandard[16] = {
        kPadSouth, kPadEast,  kPadWest,    kPadNorth,   kPadButtons, kPadButtons, kPadButtons, kPadButtons,
        kPadBack,  kPadStart, kPadButtons, kPadButtons, kPadUp,      kPadDown,    kPadLeft,    kPadRight};
    if (standard_index < 0 || standard_index >= 16) return 0;
    return BiosKeyForPadButton(kStandard[standard_index]);
}

// Where a stick's axis leans (-1, 0 or 1), given where it leaned before.
extern "C" EMSCRIPTEN_KEEPALIVE int WebStickLean(float value, int before) { return StickLean(value, before); }

// The page starts the program with its command line as arguments, in the
// game folder it has put in the current directory.
int main(int argc, char **argv) {
    static char command_line[1024];
    size_t length = 0;
    for (int i = 1; i < argc; ++i) {
        const size_t n = strlen(argv[i]);
        if (length + n + 2 > sizeof(command_line)) break;
        if (length > 0) command_line[length++] = ' ';
        memcpy(command_line + length, argv[i], n);
        length += n;
    }
    command_line[length] = 0;
    ResetPc(command_line);
    Speaker = CreateSpeakerSynth(kSpeakerAmplitude);
    MachineOriginNs = NowNs();
    LastYieldNs = MachineOriginNs;
    // The platform's start-up: the display is in text mode already, the
    // pause needs no calibration on the machine clock, break handling is
    // the page's keyboard.
    HostPace(0);
    RunLauncher();
    ExitProgram(0);
}
