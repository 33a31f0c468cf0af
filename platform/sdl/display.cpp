// The display thread: the window and its events, kept off the emulation.
//
// Every call that reaches the X server can wait on it: a part of the
// window sent is followed by a round trip (SDL waits for the server to
// have drawn it), and a server starved of the CPU answers late, hundreds
// of milliseconds on a loaded machine. The emulation renders the speaker
// into the sound ring as its machine clock moves (sound.cpp), so while it
// waits on the server the clock stands, the ring is not topped up and the
// sound device runs dry. So the emulation never calls the server: one
// thread of its own owns the window, draws the frames into it and takes
// its events, and the emulation hands it frames and takes keys from it
// through memory alone. A slow server then delays frames, never sound.
//
// SDL wants the window and its events on one thread, the one that set the
// video up (on X11 and Wayland any thread; only macOS insists on the
// process's first, which this program does not build for). The emulation
// stays on the main thread, so the one way out of the run (LeaveDesktop,
// exit() from deep in the core) ends the display thread and joins it
// first.
//
// What goes between the two threads:
// - frames: three buffers (the emulation fills one, the display thread
//   reads another, the third waits, swapped by one atomic exchange), so
//   the latest frame wins, a frame may be dropped but never torn, and
//   neither side ever waits for the other;
// - keys, breaks and stop requests: a short queue under a lock that
//   neither side holds while it calls anything else, and a condition
//   variable on which the emulation sleeps between retraces;
// - requests to the display thread (a frame is ready, close the window):
//   a byte down a pipe. The display thread waits in poll() on that pipe
//   and on the X server's connection at once, so neither a frame nor an
//   event waits for the other. Waking SDL's own wait for events instead
//   (SDL_PushEvent) sends a message round through the X server, and a
//   loaded server delivers it a frame or two late; that way is kept only
//   for a window that is not on X11, which has no connection to wait on.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/pc/host_text.h"
#include "platform/pc/pc.h"
#include "platform/sdl/desktop.h"

namespace {

// The display thread wakes at least this often, whatever it waits on.
const int kDisplayWaitMs = 100;
// With a gamepad open, SDL's events are taken this often: a pad's do not
// wake the wait on the window system's connection.
const int kGamepadWaitMs = 10;

// The emulation's waits on the display thread: in slices of kStopSliceMs,
// so that a break request is seen at once; for the window to open, up to
// kOpenWaitMs (an X server that accepted the connection and never answers);
// for it to close, up to kCloseWaitMs, and kStopWaitMs once a break request
// came, after which the thread is left where it is stuck.
const int kStopSliceMs = 10;
const uint64_t kOpenWaitMs = 15000;
const uint64_t kCloseWaitMs = 5000;
const uint64_t kStopWaitMs = 200;

// The display thread's niceness, on Linux a thread's own. When the two
// threads want the CPU at once, a frame may come late but the sound may
// not: the emulation, which feeds the sound ring, goes first. Drawing a
// frame is the heavier work by far (a whole window at a fade), and a
// frame that waits is replaced by a later one, never torn.
const int kDisplayNice = 10;

// ---- Frames: three buffers, one exchange -------------------------------------------------

struct Frame {
    uint64_t frame;
    uint8_t screen[kScreenBytes];
    uint8_t dac_rgb6[768];
};
Frame Frames[3];
const unsigned kFresh = 4;  // in Middle: its buffer holds a frame not yet shown
unsigned Back;              // the emulation's
std::atomic<unsigned> Middle;
unsigned Front;  // the display thread's

// The last frame handed over, so that a retrace showing the same picture
// wakes nobody (the emulation's).
uint8_t HandedScreen[kScreenBytes];
uint8_t HandedDac[768];
bool HandedValid;

// ---- Keys and requests -------------------------------------------------------------------

// Never destroyed: a display thread left in Xlib's handler for a lost
// server may still be waking the emulation while the process ends.
std::mutex &InputLock = *new std::mutex;
std::condition_variable &InputCame = *new std::condition_variable;  // the emulation sleeps on it
const int kInputMax = 64;
uint32_t Input[kInputMax];  // under InputLock: a BIOS key, or kBreakInput
int InputCount;
std::atomic<int> InputWaiting{0};  // InputCount, read without the lock
const uint32_t kBreakInput = 0x10000;
std::atomic<bool> StopAsked{false};  // the window was closed
std::atomic<bool> DisplayLost{false};

// ---- The thread and its state --------------------------------------------------------------

// An SDL thread, not a std::thread: SDL keeps per-thread state (its error
// message) that it frees only at the end of a thread it started itself.
SDL_Thread *Display;
std::thread::id EmulationThread;
bool Open;  // the emulation's view: the window is open
enum class State { kOpening, kOpen, kFailed, kEnded };
State DisplayState;  // under InputLock
char OpenFailure[512];
std::atomic<bool> WakePosted{false};
int WakePipe[2] = {-1, -1};  // the emulation writes, the display thread reads
int ServerFd = -1;           // the X server's connection, the display thread's
std::atomic<bool> CloseAsked{false};
std::atomic<bool> HideOnly{false};
bool LeftBehind;  // the display thread was left stuck: SDL may not be shut down

void LeaveDisplayBehind() {
    SDL_DetachThread(Display);
    LeftBehind = true;
}

const char *DisplayName() {
    const char *name = getenv("DISPLAY");
    return name != nullptr ? name : "(none)";
}

void SetState(State state) {
    {
        std::lock_guard<std::mutex> lock(InputLock);
        DisplayState = state;
    }
    InputCame.notify_all();
}

// Wakes the display thread. Both ways return at once: the pipe holds at
// most one byte, and SDL_PushEvent (the one call into SDL's video and
// events that the emulation makes, which SDL allows from any thread)
// sends the server a message at most, never waits for an answer.
void WakeDisplay() {
    if (WakePosted.exchange(true)) return;  // a wake-up is on its way already
    if (WakePipe[1] >= 0) {
        const char byte = 1;
        if (write(WakePipe[1], &byte, 1) == 1) return;
    }
    SDL_Event wake;
    SDL_zero(wake);
    wake.type = SDL_USEREVENT;
    SDL_PushEvent(&wake);
}

void TakeWindowEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type != SDL_USEREVENT) HandleEvent(event);
    }
}

// Waits until the emulation wakes this thread or the server sends
// something. Events already read from the connection wait in Xlib's queue
// where poll() cannot see them, so the queue is emptied first: taking
// events reads the connection until nothing more is there.
void WaitForWork() {
    if (ServerFd < 0) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, kDisplayWaitMs) && event.type != SDL_USEREVENT) HandleEvent(event);
        return;
    }
    TakeWindowEvents();
    pollfd waits[2] = {{WakePipe[0], POLLIN, 0}, {ServerFd, POLLIN, 0}};
    if (CloseAsked.load() || (Middle.load(std::memory_order_acquire) & kFresh) != 0) return;
    poll(waits, 2, GamepadsOpen() ? kGamepadWaitMs : kDisplayWaitMs);
}

// Opens the wake-up pipe, and the connection to wait on with it.
void OpenWaits() {
    ServerFd = -1;
    if (pipe2(WakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        WakePipe[0] = WakePipe[1] = -1;
        return;
    }
    ServerFd = WindowEventsFd();
}

void CloseWaits() {
    for (int &fd : WakePipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    ServerFd = -1;
}

void PresentLatestFrame() {
    if ((Middle.load(std::memory_order_acquire) & kFresh) == 0) return;
    Front = Middle.exchange(Front, std::memory_order_acq_rel) & 3;
    const Frame &f = Frames[Front];
    PresentFrame(f.frame, f.screen, f.dac_rgb6);
}

int RunDisplay(void *) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kDisplayNice);  // raising it is always allowed
    if (!OpenTheWindow(OpenFailure, sizeof(OpenFailure))) {
        SetState(State::kFailed);
        return 0;
    }
    OpenWaits();
    OpenGamepads();
    SetState(State::kOpen);
    while (!CloseAsked.load()) {
        WaitForWork();
        // A wake-up after this point is a new one: the frame it is for
        // is either taken below or wakes the next wait.
        WakePosted.store(false);
        char drained[16];
        while (WakePipe[0] >= 0 && read(WakePipe[0], drained, sizeof(drained)) > 0) {
        }
        TakeWindowEvents();
        if (!CloseAsked.load()) PresentLatestFrame();
    }
    CloseTheWindow(HideOnly.load());
    SetState(State::kEnded);
    return 0;
}

void PassInput(uint32_t entry) {
    {
        std::lock_guard<std::mutex> lock(InputLock);
        if (InputCount == kInputMax) return;  // the BIOS's queue holds 15: the emulation is far behind
        Input[InputCount++] = entry;
        InputWaiting.store(InputCount);
    }
    InputCame.notify_all();
}

}  // namespace

// ---- The display thread's side ---------------------------------------------------------

void PassKey(uint16_t bios_key) { PassInput(bios_key); }
void PassBreak() { PassInput(kBreakInput); }
void PassStopRequest() {
    StartStopCount();
    {
        std::lock_guard<std::mutex> lock(InputLock);
        StopAsked.store(true);
    }
    InputCame.notify_all();
}

// Xlib calls this from inside whatever call found the connection gone and
// ends the process if it returns. On the emulation thread (a wake-up
// message) the break is acted on at once; on the display thread the
// emulation is told, and this thread never goes back into Xlib: it waits
// for the process's end.
void LoseDisplay() {
    DisplayLost.store(true);
    if (std::this_thread::get_id() == EmulationThread) {
        StopRequested = 1;
        ActOnStopRequest();
    }
    PassStopRequest();
    for (;;) pause();
}

// ---- The emulation's side --------------------------------------------------------------

void OpenWindow() {
    if (Open) return;
    EmulationThread = std::this_thread::get_id();
    Back = 0;
    Middle.store(1);
    Front = 2;
    HandedValid = false;
    CloseAsked.store(false);
    HideOnly.store(false);
    WakePosted.store(false);
    DisplayState = State::kOpening;
    // The break signals are the emulation's to take: their handler sets
    // StopRequested, which no other thread touches. The display thread
    // starts with them blocked (SDL's own threads block them too).
    sigset_t stops, before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    Display = SDL_CreateThread(RunDisplay, "display", nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (Display == nullptr) {
        Say(stderr, "gkmenu: cannot open the window: no thread to run it (%s)\n", SDL_GetError());
        LeaveDesktop(kNoWindowStatus);
    }
    // An X server that accepts the connection and never answers keeps the
    // display thread in Xlib for ever: the wait is in slices, so that a
    // break request (whose signal handler can only set a flag) is acted on
    // at once, and it gives up after kOpenWaitMs. A display lost while the
    // window opens leaves the thread in Xlib's handler: the stop request is
    // acted on from here too.
    State state = State::kOpening;
    const uint64_t give_up_ns = RealNowNs() + kOpenWaitMs * 1000000ull;
    while (state == State::kOpening && !DisplayLost.load() && !StopRequested) {
        if (RealNowNs() > give_up_ns) break;
        std::unique_lock<std::mutex> lock(InputLock);
        InputCame.wait_for(lock, std::chrono::milliseconds(kStopSliceMs),
                           [] { return DisplayState != State::kOpening || DisplayLost.load(); });
        state = DisplayState;
    }
    if (state == State::kOpening) {
        RestoreStandardError();  // the display thread is stuck in SDL's probe
        LeaveDisplayBehind();
        if (DisplayLost.load() || StopRequested) ActOnStopRequest();
        Say(stderr, "gkmenu: cannot open the window: display %s does not answer\n", DisplayName());
        LeaveDesktop(kNoWindowStatus);
    }
    if (state == State::kFailed) {
        SDL_WaitThread(Display, nullptr);
        Say(stderr, "gkmenu: cannot open the window: %s\n", OpenFailure);
        LeaveDesktop(kNoWindowStatus);
    }
    Open = true;
}

void CloseWindow() {
    if (!Open) return;
    Open = false;
    if (DisplayLost.load()) {
        LeaveDisplayBehind();  // it waits in Xlib's handler for the process's end
        return;
    }
    // Leaving at once on a close request: see CloseTheWindow.
    HideOnly.store(StopRequested != 0);
    CloseAsked.store(true);
    WakePosted.store(false);
    WakeDisplay();
    // The display thread may be stuck in a call to an X server that has
    // stopped answering (stopped, or its protocol garbled). It is waited for
    // in slices, kCloseWaitMs at most, and for only kStopWaitMs once a
    // break request comes: a break must end the program whatever the server
    // does.
    uint64_t give_up_ns = RealNowNs() + (StopRequested ? kStopWaitMs : kCloseWaitMs) * 1000000ull;
    bool stopping = StopRequested != 0;
    bool ended = false;
    while (!ended && !DisplayLost.load() && RealNowNs() < give_up_ns) {
        if (StopRequested && !stopping) {
            stopping = true;
            give_up_ns = std::min<uint64_t>(give_up_ns, RealNowNs() + kStopWaitMs * 1000000ull);
        }
        std::unique_lock<std::mutex> lock(InputLock);
        InputCame.wait_for(lock, std::chrono::milliseconds(kStopSliceMs),
                           [] { return DisplayState == State::kEnded || DisplayLost.load(); });
        ended = DisplayState == State::kEnded;
    }
    if (ended) {
        SDL_WaitThread(Display, nullptr);
        CloseWaits();
    } else {
        LeaveDisplayBehind();  // its pipe stays open for it
    }
}

bool WindowIsOpen() { return Open; }

bool WindowLeftBehind() { return LeftBehind; }

void ShowFrame(uint64_t frame) {
    if (!Open) return;
    if (HandedValid && memcmp(HandedScreen, Pc.screen, sizeof(HandedScreen)) == 0 &&
        memcmp(HandedDac, Pc.dac_rgb6, sizeof(HandedDac)) == 0) {
        return;  // the same picture as the last frame
    }
    memcpy(HandedScreen, Pc.screen, sizeof(HandedScreen));
    memcpy(HandedDac, Pc.dac_rgb6, sizeof(HandedDac));
    HandedValid = true;
    Frame &f = Frames[Back];
    f.frame = frame;
    memcpy(f.screen, Pc.screen, sizeof(f.screen));
    memcpy(f.dac_rgb6, Pc.dac_rgb6, sizeof(f.dac_rgb6));
    Back = Middle.exchange(Back | kFresh, std::memory_order_acq_rel) & 3;
    WakeDisplay();
}

void TakeWindowInput() {
    if (StopAsked.load()) StopRequested = 1;
    if (InputWaiting.load() == 0) return;
    uint32_t taken[kInputMax];
    int count;
    {
        std::lock_guard<std::mutex> lock(InputLock);
        count = InputCount;
        memcpy(taken, Input, sizeof(uint32_t) * static_cast<size_t>(count));
        InputCount = 0;
        InputWaiting.store(0);
    }
    for (int i = 0; i < count; ++i) {
        if (taken[i] == kBreakInput) {
            LogTiming("break");
            PressBreak();
        } else {
            LogTiming("key %04x", taken[i]);
            PressKey(static_cast<uint16_t>(taken[i]));  // a full queue drops it, as the BIOS does
        }
    }
}

void WaitForWindowInput(uint64_t ns) {
    std::unique_lock<std::mutex> lock(InputLock);
    InputCame.wait_for(lock, std::chrono::nanoseconds(ns),
                       [] { return InputCount > 0 || StopAsked.load() || StopRequested != 0; });
}
