// The desktop program's layer: the emulated PC of platform/pc shown in an
// SDL2 window, its machine clock paced by the real clock, its speaker on
// the sound card and its keyboard taken from the window.
//
// main.cpp starts the machine; host.cpp supplies pc.h's host hooks and
// waits on the real clock; window.cpp, sound.cpp and keyboard.cpp are the
// three devices; display.cpp runs the window and its events on a thread
// of their own; timing_log.cpp records real times for the benchmark.
#pragma once

#include <SDL.h>
#include <signal.h>
#include <stdint.h>

#include <atomic>

struct DesktopOptions {
    int scale = 3;  // the window is 320 x 240 (or x 200) times this
    bool fullscreen = false;
    bool square_pixels = false;             // 320 x 200 as square pixels instead of 4:3
    bool mute = false;                      // no sound device at all
    int sound_buffer = 512;                 // samples asked of the sound device (10.7 ms), rounded
                                            // up to a power of two, as SDL needs (sound.cpp)
    const char *trace_path = nullptr;       // the machine's trace, as gkmenu-sim writes it
    const char *timing_log_path = nullptr;  // real times of frames, keys and sound
};
extern DesktopOptions Options;

// Exit status when no window can be opened; the program's own are 0, 1 and
// 255, a usage error 2 (platform/pc/command_line.h).
static const uint8_t kNoWindowStatus = 4;
// 5, kOutputLostStatus (platform/pc/outputs.h): the trace, a screenshot or
// the timing log could not be written completely.

// ---- Real time (host.cpp) ----------------------------------------------------

// The real clock: monotonic nanoseconds.
uint64_t RealNowNs();

// The real time at which the machine clock read 0; moved forward only when
// the machine fell far behind (the process was stopped, say).
extern std::atomic<uint64_t> MachineOriginNs;

// A window close, SIGINT, SIGTERM or SIGHUP: a break request acted on at once.
extern volatile sig_atomic_t StopRequested;
// Acts on it: text mode, speaker silent, ^C, status 255.
[[noreturn]] void ActOnStopRequest();
// Starts the guard that ends the process with status 255 when a break
// request has not ended it within kStopDeadlineMs (host.cpp).
void StartStopGuard();
// A break request on the emulation's thread or in its signal handler
// (async-signal-safe): sets StopRequested and starts the guard's count.
void RequestStop();
// Starts the guard's count alone, from any thread (a closed window).
void StartStopCount();

// Opens the machine's trace (as gkmenu-sim writes it); a file that cannot
// be created is a lost output.
void OpenTrace(const char *path);

// Ends the process with this status after closing the window, the sound
// and the files; the step script is the program's business, not this. A
// status 0 becomes 5 when an output was lost.
[[noreturn]] void LeaveDesktop(uint8_t status);

// ---- The window, as the emulation sees it (display.cpp) ------------------------------

// Opens the window for mode 13h: starts the display thread, which opens it,
// and waits for that. When no window can be opened it says why on standard
// error and leaves with kNoWindowStatus.
void OpenWindow();
// Closes it and ends the display thread, which is left behind when it
// does not end in time (stuck in a call to the X server).
void CloseWindow();
bool WindowIsOpen();
// The display thread was left stuck: nothing may wait for it or shut SDL's
// video down.
bool WindowLeftBehind();
// A retrace has begun: hands frame `frame`, as the screen and DAC hold it,
// to the display thread, which shows it when it can (a later one wins).
void ShowFrame(uint64_t frame);
// Puts the keys and breaks that came from the window into the BIOS; a
// closed window sets StopRequested.
void TakeWindowInput();
// Sleeps for up to `ns`, less when something comes from the window.
void WaitForWindowInput(uint64_t ns);

// ---- The display thread's side (display.cpp) --------------------------------------------

void PassKey(uint16_t bios_key);
void PassBreak();
// The window was closed: a break request acted on at once.
void PassStopRequest();

// Ends the process at once with `status`, past any library's or
// sanitizer's exit handling, which may wait on a thread stuck in Xlib.
// Nothing is flushed: the caller may be the stop guard, while standard
// output blocks the emulation inside stdio's lock. One per system
// (end_process_linux.cpp, end_process_windows.cpp).
[[noreturn]] void EndProcessNow(int status);
// The X server went away (called from Xlib's handler for a lost
// connection, on any thread); never returns.
[[noreturn]] void LoseDisplay();

// ---- Window (window.cpp, on the display thread) ----------------------------------------

// Opens the window; false with the reason in `why` when there can be none.
bool OpenTheWindow(char *why, size_t why_size);
// Closes it; `hide` only hides it when the process is about to end.
void CloseTheWindow(bool hide);
// Shows a frame: the screen and the DAC as they were at its retrace.
void PresentFrame(uint64_t frame, const uint8_t *screen, const uint8_t *dac_rgb6);
// Shows the last frame again (the window was resized or uncovered).
void RedrawWindow();
// The descriptor of the window system's connection, readable when events
// come; -1 where the window has none to wait on (any driver but X11).
int WindowEventsFd();
int WindowConnectionFd(SDL_Window *window);  // x11_connection.cpp
// Makes a window destroyed under the program (X errors about it) a break
// request; call once the video is set up (x11_connection.cpp).
void CatchXErrors();
void ToggleFullscreen();
// Writes the last frame shown, 320 x 200, as a PNG in the current folder.
void SaveScreenshot();

// ---- Speaker (sound.cpp) ----------------------------------------------------------

// Opens the sound device; without one the machine runs silently, as said
// once on standard error.
void OpenSound();
// Closes it; play_out first lets what is still due reach the device.
void CloseSound(bool play_out);
// A tone change at time_ns on the machine clock: divisor, 0 silence.
void ChangeSpeaker(uint64_t time_ns, uint16_t pit_divisor);
// No tone change will come before time_ns: the speaker can be rendered
// ahead to there.
void AdvanceSpeakerKnownTime(uint64_t time_ns);

// ---- Keyboard and window events (keyboard.cpp, on the display thread) -----------------

void HandleEvent(const SDL_Event &event);

// ---- Gamepads (gamepad.cpp, on the display thread) -------------------------------------

// Starts SDL's game controller subsystem; the pads come as events.
void OpenGamepads();
// A pad is open: SDL's events must be pumped often, as a pad's do not wake
// a wait on the window system's connection.
bool GamepadsOpen();
// A pad plugged in or out, a button pressed, a stick moved.
void HandleGamepadEvent(const SDL_Event &event);

// Keeps the ALSA library's own error lines off standard error; call before
// SDL opens the sound (alsa_quiet.cpp; quiet_windows.cpp on Windows).
void QuietAlsa();
// Points standard error at /dev/null while SDL probes its drivers, whose
// libraries complain there, and back (from any thread, once; the way out
// calls it too, in case a probe never returned).
void SilenceStandardError();
void RestoreStandardError();

// ---- Timing log (timing_log.cpp) ----------------------------------------------------

bool TimingLogWanted();
// Adds "<real ns> <text>" to the log kept in memory (safe from any thread).
void LogTiming(const char *format, ...) __attribute__((format(printf, 1, 2)));
void WriteTimingLog();
