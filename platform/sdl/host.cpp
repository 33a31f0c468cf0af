// pc.h's host hooks for the desktop: the machine clock is the timing
// model's, exactly as on the simulated PC, and the real clock only holds it
// back. Before the clock moves to a time, HostPace sleeps until real time
// has caught up with it, taking keys from the window meanwhile; nothing
// spins.
#include <pthread.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/pc/host_text.h"
#include "platform/pc/pc.h"
#include "platform/sdl/desktop.h"

std::atomic<uint64_t> MachineOriginNs{0};

namespace {
OutputFile TraceFile;
}  // namespace

void OpenTrace(const char *path) {
    if (OpenOutput(TraceFile, path)) TraceOut = &TraceFile;
}
volatile sig_atomic_t StopRequested = 0;

// ---- The stop guard ------------------------------------------------------------------

namespace {

// A break request ends the program within a second, whatever the X server,
// the display thread or the sound device are doing. The emulation acts on
// it, bounding each of its waits (display.cpp); should it still be held
// (a sound driver that does not return, standard output that blocks), this
// guard ends the process after kStopDeadlineMs, with status 255 or the one
// the program was already leaving with. The process's end closes the
// window, the sound device and the files; the terminal is in text mode all
// along.
const uint64_t kStopDeadlineMs = 800;

sem_t StopPosted;

std::atomic<int> LeavingStatus{-1};

void *GuardStop(void *) {
    while (sem_wait(&StopPosted) != 0) {
    }
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(kStopDeadlineMs / 1000);
    deadline.tv_nsec += static_cast<long>(kStopDeadlineMs % 1000) * 1000000;
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
    }
    const int leaving = LeavingStatus.load();
    EndProcessNow(leaving >= 0 ? leaving : 255);
}

}  // namespace

void StartStopGuard() {
    sem_init(&StopPosted, 0, 0);
    // The break signals stay the emulation's (their handler sets a flag).
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    pthread_t guard;
    if (pthread_create(&guard, nullptr, GuardStop, nullptr) == 0) pthread_detach(guard);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void StartStopCount() { sem_post(&StopPosted); }

void RequestStop() {
    StopRequested = 1;
    StartStopCount();
}

namespace {

// Between retraces the machine may run up to this far ahead of real time:
// sleeping for every 1 us DAC write would cost far more than it keeps in
// step. A retrace itself is waited for exactly, since a frame is shown then.
const uint64_t kSleepSlackNs = 1000000;

// A machine this far behind real time (the process was stopped, the
// system stalled) is put back on time instead of racing through the fades
// to catch up.
const uint64_t kMaxLagNs = 100000000;

// A signal does not end a sleep: it is acted on at the next of these
// slices.
const uint64_t kSleepSliceNs = 10000000;

// Sleeps for about `ns` (less when a key or a stop request comes from the
// window, which is then taken).
void Sleep(uint64_t ns) {
    ns = std::min(ns, kSleepSliceNs);
    if (WindowIsOpen()) {
        WaitForWindowInput(ns);
        TakeWindowInput();
        return;
    }
    std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

}  // namespace

// A closed window, a lost X server or a terminal's SIGINT, SIGTERM or
// SIGHUP: DOS's break handling acts on it at once, so the display goes back
// to text mode, the speaker falls silent, ^C is echoed and the program ends
// with status 255 without writing its step script.
void ActOnStopRequest() {
    RequestStop();
    LogTiming("stop");
    CloseSound(false);
    Pc.break_pending = true;
    ExitProgram(255);
}

uint64_t RealNowNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void HostPace(uint64_t time_ns) {
    uint64_t now = RealNowNs();
    uint64_t due = MachineOriginNs.load() + time_ns;
    if (now > due + kMaxLagNs) {
        MachineOriginNs += now - due;
        LogTiming("behind %llu", static_cast<unsigned long long>(now - due));
        due = now;
    }
    // The clock goes to time_ns with nothing happening on the way, so no
    // tone change can come before it.
    AdvanceSpeakerKnownTime(time_ns);
    const bool at_retrace = time_ns % kFrameNs == kRetraceStartNs;
    if (at_retrace || due > now + kSleepSlackNs) {
        while (now < due && !StopRequested) {
            Sleep(due - now);
            now = RealNowNs();
        }
    }
    if (WindowIsOpen()) TakeWindowInput();
    if (StopRequested) ActOnStopRequest();
}

void HostRetrace(uint64_t frame) {
    LogTiming("retrace %llu %llu %llu", static_cast<unsigned long long>(frame),
              static_cast<unsigned long long>(Pc.clock_ns),
              static_cast<unsigned long long>(MachineOriginNs.load() + Pc.clock_ns));
    if (WindowIsOpen()) ShowFrame(frame);
}

void HostVideoMode(uint8_t mode) {
    if (mode == 0x13) {
        OpenWindow();
        OpenSound();
    } else {
        CloseWindow();  // text mode is the terminal
    }
}

void HostSpeaker(uint16_t pit_divisor) { ChangeSpeaker(Pc.clock_ns, pit_divisor); }

void HostConsoleLine(const char *text) {
    Say(stdout, "%s\n", text);
    fflush(stdout);
}

void HostExit(uint8_t status) { LeaveDesktop(status); }

// The one way out of the run. exit() runs the static destructors and the
// atexit handlers but unwinds no stack: the frames between main and here
// (the core's, and this layer's hooks that the core called) are dropped
// as they stand. That is safe only while none of them owns a destructor:
// the core builds freestanding and has none, and this layer keeps every
// lock and std:: object out of the frames that can reach ExitProgram
// (main frees its one string before the run starts). No other thread of
// this program runs on: CloseWindow has ended the display thread and
// joined it (or, when the X server went away, left it waiting in Xlib's
// handler, where it touches nothing; or, stuck in a call to an X server
// that does not answer, left behind, and then the process ends by _exit),
// and CloseSound has closed the sound device, whose thread SDL ends; the
// stop guard sleeps until its deadline.
void LeaveDesktop(uint8_t status) {
    RestoreStandardError();  // for the lost outputs' lines, should a probe never have returned
    LogTiming("exit %u", status);
    if (TraceOut != nullptr) {
        FlushDacTrace();
        TraceOut = nullptr;
        FinishOutput(TraceFile);
    }
    LeavingStatus = StatusWithOutputs(status);
    CloseSound(status != 255);
    CloseWindow();
    WriteTimingLog();
    status = static_cast<uint8_t>(StatusWithOutputs(status));
    LeavingStatus = status;
    // On a break the window is left to the process's end (see
    // CloseTheWindow); a display thread left stuck in Xlib is not waited for.
    if (!StopRequested && !WindowLeftBehind()) SDL_Quit();
    fflush(stdout);
    // A display thread left stuck inside Xlib (an X server that never
    // answered) still uses the libraries' static state, which their exit
    // handlers free: the process ends without running them.
    if (WindowLeftBehind()) EndProcessNow(status);
    exit(status);
}
