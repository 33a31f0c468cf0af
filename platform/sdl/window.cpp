// The window: mode 13h's 320 x 200 picture as a VGA monitor showed it.
//
// VGA facts: mode 13h's 200 lines fill the same 4:3 screen as 640 x 480,
// so each pixel is 1.2 times as tall as it is wide; the monitor shows the
// frame buffer through the DAC, so a palette change shows without any pixel
// being written. A frame is sent to the window at its retrace with the
// colours the DAC held then.
//
// The program animates by palette: a frame usually differs from the last
// one only where the changed colours are. So the picture is scaled into the
// window's own surface by this file, and only the part whose pixels or
// colours changed is scaled and sent, which keeps a glowing menu item cheap
// where no graphics card does the scaling.
//
// All of this runs on the display thread (display.cpp), which owns the
// window: nothing here touches the emulated PC.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "platform/pc/host_outputs.h"
#include "platform/pc/host_text.h"
#include "platform/pc/image_files.h"
#include "platform/pc/pc.h"
#include "platform/sdl/desktop.h"

namespace {

SDL_Window *Window;
SDL_Surface *Surface;  // the window's; invalid after a resize
SDL_Surface *Staging;  // 32-bit, when the window's surface is not

// What the window shows: the screen and DAC of the last frame sent.
uint8_t ShownScreen[kScreenBytes];
uint8_t ShownDac[768];
bool ShownValid;
// Each colour's bounding box on the shown screen: x0, y0, x1, y1 (x1 == 0: unused).
int16_t ColourBox[256][4];

// The picture's place in the surface, and the first surface column (row)
// of each screen column (row), with the end after the last.
SDL_Rect Picture;
int ColumnStart[kScreenWidth + 1];
int RowStart[kScreenHeight + 1];

int PictureHeight() { return Options.square_pixels ? 200 : 240; }

bool IsSet(const char *name) {
    const char *value = getenv(name);
    return value != nullptr && *value != 0;
}

// Where SDL reaches displays through X11 or Wayland, a session's display
// is named by DISPLAY or WAYLAND_DISPLAY. Without either there is none;
// with DISPLAY alone, only X11 is asked (Wayland's library would complain
// of a missing session on standard error). SDL_VIDEODRIVER overrides.
// Returns why there is none, or null.
const char *ChooseVideoDriver() {
    if (IsSet("SDL_VIDEODRIVER")) return nullptr;
    bool by_name = false;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char *name = SDL_GetVideoDriver(i);
        if (strcmp(name, "x11") == 0 || strcmp(name, "wayland") == 0) by_name = true;
    }
    if (!by_name) return nullptr;
    if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) return "no display (DISPLAY is not set)";
    if (!IsSet("WAYLAND_DISPLAY")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    return nullptr;
}

// Xlib's default answer to a lost connection to the X server is to print
// "XIO: fatal IO error" and exit with status 1, which to the game's calling
// script means "the step script cannot be written". A lost display is a
// break instead. Xlib calls this from inside whatever SDL call found the
// connection gone and ends the process if it returns, so it never returns.
// SDL loads Xlib itself; it is reached here without linking it.
extern "C" int OnDisplayLost(void *) { LoseDisplay(); }

void CatchLostDisplay() {
    const char *driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || strcmp(driver, "x11") != 0) return;
    void *xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (xlib == nullptr) return;
    using IoErrorHandler = int (*)(void *);
    using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler);
    const auto set = reinterpret_cast<SetIoErrorHandler>(dlsym(xlib, "XSetIOErrorHandler"));
    if (set != nullptr) set(OnDisplayLost);
    dlclose(xlib);  // the library stays: SDL holds it
}

// SDL's drivers that draw nowhere and deliver no keys.
bool IsDriverWithoutWindow() {
    const char *driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0);
}

// SDL falls back to drivers that draw nowhere; they count as no display
// unless asked for by name.
bool IsInvisibleDriver() { return IsDriverWithoutWindow() && !IsSet("SDL_VIDEODRIVER"); }

// The picture's place in a width x height window: as large as whole
// multiples of 320 x 240 (or 320 x 200) allow, so every column is equally
// wide, centred, the rest black; a window smaller than one multiple gets
// the largest fit.
SDL_Rect PictureRect(int width, int height) {
    const int h = PictureHeight();
    SDL_Rect r;
    const int scale = std::min(width / kScreenWidth, height / h);
    if (scale >= 1) {
        r.w = kScreenWidth * scale;
        r.h = h * scale;
    } else if (width * h <= height * kScreenWidth) {
        r.w = width;
        r.h = width * h / kScreenWidth;
    } else {
        r.h = height;
        r.w = height * kScreenWidth / h;
    }
    r.x = (width - r.w) / 2;
    r.y = (height - r.h) / 2;
    return r;
}

// Nearest scaling: surface pixel i of n shows screen pixel
// floor((i + 0.5) * count / n); screen pixel s starts at the first i for which
// that reaches s.
void FillStarts(int *start, int count, int origin, int n) {
    for (int s = 0; s <= count; ++s) {
        const long twice = 2L * s * n - count;  // (2 s n - count) / (2 count), rounded up
        start[s] = origin + (s == 0 ? 0 : static_cast<int>((twice + 2L * count - 1) / (2L * count)));
    }
}

SDL_Surface *DrawingSurface() { return Staging != nullptr ? Staging : Surface; }

// Scales screen columns x0..x1-1 of rows y0..y1-1 into the surface.
void DrawScreenPart(int x0, int y0, int x1, int y1) {
    SDL_Surface *s = DrawingSurface();
    uint32_t colour[256];
    for (int c = 0; c < 256; ++c) {
        colour[c] = SDL_MapRGB(s->format, Rgb8FromRgb6(ShownDac[3 * c]), Rgb8FromRgb6(ShownDac[3 * c + 1]),
                               Rgb8FromRgb6(ShownDac[3 * c + 2]));
    }
    uint8_t *pixels = static_cast<uint8_t *>(s->pixels);
    const int left = ColumnStart[x0];
    const size_t bytes = static_cast<size_t>(ColumnStart[x1] - left) * 4;
    for (int y = y0; y < y1; ++y) {
        const int first_row = RowStart[y];
        if (first_row == RowStart[y + 1]) continue;
        uint32_t *row = reinterpret_cast<uint32_t *>(pixels + static_cast<size_t>(first_row) * s->pitch);
        const uint8_t *screen = ShownScreen + y * kScreenWidth;
        for (int x = x0; x < x1; ++x) {
            const uint32_t c = colour[screen[x]];
            for (int i = ColumnStart[x]; i < ColumnStart[x + 1]; ++i) row[i] = c;
        }
        for (int r = first_row + 1; r < RowStart[y + 1]; ++r) {
            memcpy(pixels + static_cast<size_t>(r) * s->pitch + left * 4, row + left, bytes);
        }
    }
}

// False when the window's surface went stale (the window was resized).
bool SendToWindow(const SDL_Rect &rect) {
    if (Staging != nullptr) {
        SDL_Rect r = rect;
        SDL_BlitSurface(Staging, &r, Surface, &r);
    }
    return SDL_UpdateWindowSurfaceRects(Window, &rect, 1) == 0;
}

// The window system's own buffer where it has one (X11's shared-memory
// image: a part sent is a part drawn); elsewhere SDL's texture-backed one,
// which a graphics card draws whole.
SDL_Surface *WindowSurface() {
    static bool system_buffer = true;
    static bool hint_set;
    if (!hint_set) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, system_buffer ? "0" : "1");
    hint_set = true;
    SDL_Surface *surface = SDL_GetWindowSurface(Window);
    if (surface == nullptr && system_buffer) {
        system_buffer = false;
        hint_set = false;
        return WindowSurface();
    }
    return surface;
}

// The whole window: black around the picture. After a resize the window's
// surface is a new one.
void DrawWholeWindow() {
    Surface = WindowSurface();
    if (Surface == nullptr) return;
    if (Staging != nullptr && (Staging->w != Surface->w || Staging->h != Surface->h)) {
        SDL_FreeSurface(Staging);
        Staging = nullptr;
    }
    if (Surface->format->BytesPerPixel != 4 && Staging == nullptr) {
        Staging = SDL_CreateRGBSurfaceWithFormat(0, Surface->w, Surface->h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (Staging == nullptr) return;
    }
    Picture = PictureRect(Surface->w, Surface->h);
    FillStarts(ColumnStart, kScreenWidth, Picture.x, Picture.w);
    FillStarts(RowStart, kScreenHeight, Picture.y, Picture.h);
    SDL_Surface *s = DrawingSurface();
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    DrawScreenPart(0, 0, kScreenWidth, kScreenHeight);
    const SDL_Rect all = {0, 0, Surface->w, Surface->h};
    SendToWindow(all);
}

void FindColourBoxes() {
    for (auto &box : ColourBox) box[0] = box[1] = box[2] = box[3] = 0;
    for (int y = 0; y < kScreenHeight; ++y) {
        for (int x = 0; x < kScreenWidth; ++x) {
            int16_t *box = ColourBox[ShownScreen[y * kScreenWidth + x]];
            if (box[2] == 0) {
                box[0] = static_cast<int16_t>(x);
                box[1] = static_cast<int16_t>(y);
                box[2] = static_cast<int16_t>(x + 1);
                box[3] = static_cast<int16_t>(y + 1);
            } else {
                box[0] = std::min<int16_t>(box[0], static_cast<int16_t>(x));
                box[2] = std::max<int16_t>(box[2], static_cast<int16_t>(x + 1));
                box[3] = static_cast<int16_t>(y + 1);
            }
        }
    }
}

}  // namespace

bool OpenTheWindow(char *why, size_t why_size) {
    if (const char *none = ChooseVideoDriver()) {
        snprintf(why, why_size, "%s", none);
        return false;
    }
    SilenceStandardError();
    const int video = SDL_InitSubSystem(SDL_INIT_VIDEO);
    RestoreStandardError();
    if (video != 0) {
        if (IsSet("SDL_VIDEODRIVER")) {
            // The driver asked for failed, whatever DISPLAY names.
            snprintf(why, why_size, "the video driver %s cannot be used (%s)", getenv("SDL_VIDEODRIVER"),
                     SDL_GetError());
        } else if (IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY")) {
            snprintf(why, why_size, "display %s cannot be reached (%s)", getenv("DISPLAY"), SDL_GetError());
        } else {
            snprintf(why, why_size, "%s", SDL_GetError());
        }
        return false;
    }
    if (IsInvisibleDriver()) {
        snprintf(why, why_size, "no display to show it on");
        CloseTheWindow(false);
        return false;
    }
    if (IsDriverWithoutWindow()) {
        // Asked for by name (a test, a script): the run goes on, but no key
        // can reach it, so the player is told once.
        Say(stderr,
            "gkmenu: the %s video driver shows no window and takes no keys; only a signal ends the "
            "run\n",
            SDL_GetCurrentVideoDriver());
    }
    CatchLostDisplay();
    CatchXErrors();
    Uint32 flags = SDL_WINDOW_RESIZABLE;
    if (Options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    Window = SDL_CreateWindow("GRAVLOK", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              kScreenWidth * Options.scale, PictureHeight() * Options.scale, flags);
    if (Window != nullptr) {
        SDL_SetWindowMinimumSize(Window, kScreenWidth / 2, PictureHeight() / 2);
        memset(ShownScreen, 0, sizeof(ShownScreen));
        memset(ShownDac, 0, sizeof(ShownDac));
        ShownValid = false;
        DrawWholeWindow();
    }
    if (Window == nullptr || Surface == nullptr) {
        snprintf(why, why_size, "%s", SDL_GetError());
        CloseTheWindow(false);
        return false;
    }
    SDL_StartTextInput();
    LogTiming("window");
    return true;
}

void CloseTheWindow(bool hide) {
    if (hide && Window != nullptr) {
        // Leaving at once on a close request. SDL has just woken its own
        // wait for that event with a message to this window sent over a
        // second connection to the X server; destroying the window now may
        // reach the server first, and the failed message would then end the
        // process through Xlib's default error handler. Hidden, the window
        // is closed for the player and goes with the process.
        SDL_HideWindow(Window);
        return;
    }
    if (Staging != nullptr) SDL_FreeSurface(Staging);
    Staging = nullptr;
    Surface = nullptr;
    if (Window != nullptr) SDL_DestroyWindow(Window);
    Window = nullptr;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void PresentFrame(uint64_t frame, const uint8_t *screen, const uint8_t *dac_rgb6) {
    if (Window == nullptr || Surface == nullptr) return;
    int x0 = kScreenWidth, y0 = kScreenHeight, x1 = 0, y1 = 0;
    if (!ShownValid || memcmp(ShownScreen, screen, sizeof(ShownScreen)) != 0) {
        memcpy(ShownScreen, screen, sizeof(ShownScreen));
        FindColourBoxes();
        x0 = y0 = 0;
        x1 = kScreenWidth;
        y1 = kScreenHeight;
    }
    for (int c = 0; c < 256; ++c) {
        if (memcmp(ShownDac + 3 * c, dac_rgb6 + 3 * c, 3) == 0 || ColourBox[c][2] == 0) continue;
        x0 = std::min<int>(x0, ColourBox[c][0]);
        y0 = std::min<int>(y0, ColourBox[c][1]);
        x1 = std::max<int>(x1, ColourBox[c][2]);
        y1 = std::max<int>(y1, ColourBox[c][3]);
    }
    memcpy(ShownDac, dac_rgb6, sizeof(ShownDac));
    ShownValid = true;
    if (x1 == 0) return;  // the same picture as the last frame
    DrawScreenPart(x0, y0, x1, y1);
    const SDL_Rect part = {ColumnStart[x0], RowStart[y0], ColumnStart[x1] - ColumnStart[x0],
                           RowStart[y1] - RowStart[y0]};
    if (!SendToWindow(part)) DrawWholeWindow();
    if (TimingLogWanted()) {
        // The menu items' first colours, by which the benchmark sees a key's
        // effect, and how many colours on the screen are not black: the
        // first frames of a fade-in show nothing.
        const uint8_t *d = ShownDac;
        int lit = 0;
        for (int c = 0; c < 256; ++c) {
            lit += ColourBox[c][2] != 0 && (d[3 * c] | d[3 * c + 1] | d[3 * c + 2]) != 0;
        }
        LogTiming("frame %llu %02x%02x%02x %02x%02x%02x %02x%02x%02x %d",
                  static_cast<unsigned long long>(frame), d[6], d[7], d[8], d[12], d[13], d[14], d[18], d[19],
                  d[20], lit);
    }
}

void RedrawWindow() {
    if (Window != nullptr) DrawWholeWindow();
}

int WindowEventsFd() { return WindowConnectionFd(Window); }

void ToggleFullscreen() {
    if (Window == nullptr) return;
    const bool full = (SDL_GetWindowFlags(Window) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(Window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    DrawWholeWindow();
}

void SaveScreenshot() {
    if (Window == nullptr) return;
    static uint8_t palette_rgb8[768];
    for (int i = 0; i < 768; ++i) palette_rgb8[i] = Rgb8FromRgb6(ShownDac[i]);
    // The first free name, claimed exclusively (which also refuses a link
    // planted at the name) and written through the descriptor that claimed
    // it, so no file is ever overwritten.
    char name[64];
    for (int n = 1; n <= 9999; ++n) {
        snprintf(name, sizeof(name), "gkmenu-%04d.png", n);
        const int fd = CreateNewOutputFile(name);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) break;
        static OutputFile shot;
        AdoptOutput(shot, fd, name);
        if (WriteIndexedPng(shot, ShownScreen, palette_rgb8, kScreenWidth, kScreenHeight)) {
            Say(stderr, "gkmenu: saved %s\n", name);
        }
        return;
    }
    OutputFile none;
    none.path = "a screenshot in this folder";
    LoseOutput(none, strerror(errno));
}
