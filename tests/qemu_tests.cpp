// GKMENU.COM on QEMU: a PC whose timer follows the host's clock.
//
// DOSBox runs its PIT on the emulated clock, so its tests (dos_tests.cpp)
// never see what a virtual machine does to a DOS program's timing: QEMU
// (like v86 and VirtualBox) counts PIT channel 0 with the host's clock and
// simply does not run the guest while the host has other work, so the
// program's polls see the counter jump and IRQ0s come late or merged.
// There the host's clock is the machine's clock: the logo hold is read
// from the screen, through the QEMU monitor's screendump, against it.
//
// QEMU boots the stand-in DOS of tools/minidos (a boot sector and a small
// kernel that gives GKMENU.COM the int 21h functions it uses), which runs
// GKMENU zarn from a RAM disk. QEMU answers the program's retrace polls at
// once, so the fades take almost nothing: the logo's longest still
// stretch on the screen is the pause alone.
//
// A busy host may stop QEMU's vCPU thread just as the pause falls due, or
// the test itself while it reads the screen: neither is the program's
// doing. Each boot's hold is judged by what the program controls: a boot
// whose reading leaves the hold on either side of the tolerance, or whose
// late end coincides with the vCPU held off the CPU (its CPU time, from
// /proc/PID/task/TID/schedstat, standing still), is counted as
// unmeasurable and another is booted, up to a bound.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/game_folder.h"
#include "support/process.h"
#include "support/skips.h"
#include "support/x_session.h"

#ifndef GKMENU_DOS_COM
#define GKMENU_DOS_COM ""
#endif

namespace {

const double kHoldS = 3.0;
const double kToleranceS = 0.1;         // each hold
const double kMedianToleranceS = 0.03;  // the median of the holds that count
// The program's second clock tells stalls of up to 30 turns of the PIT
// (1.65 s): a longer one leaves its pause late by 31 turns.
const double kSecondClockRangeS = 1.6;
// The share of the host's time below which QEMU's vCPU counts as held off
// the CPU; beside four busy loops it gets 20 to 40 %.
const double kStarvedShare = 0.05;
const int kCountedBoots = 5;
const int kMostBoots = 15;

double MonotonicS() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// QEMU's human monitor on a Unix socket: a command, then its answer up to
// the next "(qemu) " prompt.
class Monitor {
public:
    ~Monitor() {
        if (fd_ >= 0) close(fd_);
    }

    // Connects within `seconds`, QEMU creating the socket as it starts.
    bool Connect(const std::string &path, double seconds) {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof(address.sun_path)) return false;
        path.copy(address.sun_path, path.size());
        const double until = MonotonicS() + seconds;
        while (MonotonicS() < until) {
            fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd_ < 0) return false;
            if (connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0) {
                timeval wait = {5, 0};
                setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
                return Answer();
            }
            close(fd_);
            fd_ = -1;
            usleep(50000);
        }
        return false;
    }

    bool Send(const std::string &command) {
        const std::string line = command + "\n";
        return write(fd_, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && Answer();
    }

private:
    bool Answer() {
        std::string answer;
        char buffer[4096];
        while (answer.size() < 7 || answer.compare(answer.size() - 7, 7, "(qemu) ") != 0) {
            const ssize_t got = read(fd_, buffer, sizeof(buffer));
            if (got <= 0) return false;
            answer.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }

    int fd_ = -1;
};

// A picture of the screen: the host's clock when it was asked for and when
// QEMU had written it, and what it showed.
// With the CPU time QEMU's vCPU thread had used when the picture was
// written (-1: unknown).
struct Sample {
    double asked_s, written_s;
    size_t picture;  // a hash of the PPM
    bool black;
    bool graphics;  // 640x400: mode 13h drawn doubled (a text screen is 720x400)
    double vcpu_s;
};

// The logo hold, and between which moments each of its two changes of the
// picture came.
struct Hold {
    double hold_s = 0, error_s = 0;
    double start_from_s = 0, start_to_s = 0, end_from_s = 0, end_to_s = 0;
};

// The longest run of samples showing one picture, in graphics, not black,
// with a change on both sides: the logo hold. Each change lies between the
// asking of the sample before it and the writing of the one after: the
// middle is taken, and `error_s` is how far off that can be (the wider of
// the two ends).
bool LongestStill(const std::vector<Sample> &samples, Hold &hold) {
    hold = Hold();
    for (size_t i = 1, j; i < samples.size(); i = j + 1) {
        for (j = i; j + 1 < samples.size() && samples[j + 1].picture == samples[i].picture;) ++j;
        if (samples[i].black || !samples[i].graphics || j + 1 >= samples.size()) continue;
        Hold h;
        h.start_from_s = samples[i - 1].asked_s;
        h.start_to_s = samples[i].written_s;
        h.end_from_s = samples[j].asked_s;
        h.end_to_s = samples[j + 1].written_s;
        h.hold_s = (h.end_from_s + h.end_to_s) / 2 - (h.start_from_s + h.start_to_s) / 2;
        h.error_s = std::max(h.start_to_s - h.start_from_s, h.end_to_s - h.end_from_s) / 2;
        if (h.hold_s > hold.hold_s) hold = h;
    }
    return hold.hold_s > 0;
}

// A stretch of host time in which QEMU's vCPU thread may have been held
// off the CPU for `length_s`: between two pictures it was off the CPU for
// the time less its CPU time, and a stall runs on through every interval
// in which it got less than kStarvedShare of the time (a slice now and
// then, standing still between them).
struct Stall {
    double from_s, to_s, length_s;
};

std::vector<Stall> PossibleStalls(const std::vector<Sample> &samples) {
    std::vector<Stall> stalls;
    bool open = false;
    Stall stall = {};
    for (size_t k = 1; k < samples.size(); ++k) {
        const Sample &a = samples[k - 1], &b = samples[k];
        if (a.vcpu_s < 0 || b.vcpu_s < 0) return {};
        const double wall_s = b.written_s - a.written_s, ran_s = b.vcpu_s - a.vcpu_s;
        const double off_s = std::max(0.0, wall_s - ran_s);
        if (ran_s < kStarvedShare * wall_s) {
            if (!open) stall = {a.written_s, b.written_s, 0};
            open = true;
            stall.length_s += wall_s;
            stall.to_s = b.written_s;
            continue;
        }
        if (open) {
            stall.length_s += off_s;
            stall.to_s = b.written_s;
            stalls.push_back(stall);
        }
        // A stall may start anywhere in this interval and go on.
        open = true;
        stall = {a.written_s, b.written_s, off_s};
    }
    if (open) stalls.push_back(stall);
    return stalls;
}

// Why a boot's hold says nothing about the program, or "" when it counts.
// A hold counts when it lies, reading error and all, within the tolerance
// or outside it; one the reading leaves on either side does not. A hold
// certainly too long is the host's doing when the vCPU may have been held
// off the CPU from before the pause fell due until the picture changed,
// or just after the hold began (the pause then starts late), for all but
// the tolerance; or for longer than the program's second clock tells.
std::string Unmeasurable(const Hold &h, const std::vector<Stall> &stalls) {
    char why[160];
    const double off_s = std::abs(h.hold_s - kHoldS);
    if (off_s + h.error_s <= kToleranceS) return "";
    if (off_s - h.error_s <= kToleranceS) {
        snprintf(why, sizeof(why), "the screen read to within %.3f s", h.error_s);
        return why;
    }
    const double late_s = h.hold_s - kHoldS;
    if (late_s < 0) return "";
    const double due_s = h.start_from_s + kHoldS;
    double at_start_s = 0, at_end_s = 0, longest_s = 0;
    for (const Stall &s : stalls) {
        if (s.from_s <= h.start_to_s && s.to_s >= h.start_from_s)
            at_start_s = std::max(at_start_s, std::min(s.length_s, s.to_s - h.start_from_s));
        if (s.from_s <= due_s + kToleranceS && s.to_s > due_s)
            at_end_s = std::max(at_end_s, std::min(s.length_s, s.to_s - due_s));
        if (s.from_s <= h.end_to_s && s.to_s >= h.start_from_s) longest_s = std::max(longest_s, s.length_s);
    }
    if (late_s - h.error_s - kToleranceS <= at_start_s + at_end_s) {
        snprintf(why, sizeof(why),
                 "QEMU's vCPU off the CPU for up to %.3f s as the hold began, %.3f s as it fell due",
                 at_start_s, at_end_s);
        return why;
    }
    if (longest_s > kSecondClockRangeS) {
        snprintf(why, sizeof(why),
                 "QEMU's vCPU off the CPU for up to %.3f s, beyond the second clock's range", longest_s);
        return why;
    }
    return "";
}

// The path of QEMU's vCPU thread's schedstat ("" when not found): QEMU
// names its threads with debug-threads=on.
std::string VcpuSchedstat(pid_t qemu) {
    const std::string tasks = "/proc/" + std::to_string(qemu) + "/task/";
    DIR *dir = opendir(tasks.c_str());
    if (dir == nullptr) return "";
    std::string found;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        if (ReadWholeFile(tasks + entry->d_name + "/comm").rfind("CPU 0/", 0) == 0)
            found = tasks + entry->d_name + "/schedstat";
    }
    closedir(dir);
    return found;
}

// The thread's CPU time in seconds (the first figure of schedstat), or -1.
double CpuS(const std::string &schedstat) {
    if (schedstat.empty()) return -1;
    const std::string text = ReadWholeFile(schedstat);
    return text.empty() ? -1 : std::stod(text) / 1e9;
}

// Where the screen changed, for a failure's message.
std::string Changes(const std::vector<Sample> &samples) {
    std::string text;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (i > 0 && samples[i].picture == samples[i - 1].picture) continue;
        char line[64];
        snprintf(line, sizeof(line), "\n  %.3f %016zx%s", samples[i].asked_s - samples[0].asked_s,
                 samples[i].picture, samples[i].black ? " b" : "");
        text += line;
    }
    return text;
}

class QemuTest : public GameFolderTest {
protected:
    void SetUp() override {
        GameFolderTest::SetUp();
        if (std::string(GKMENU_DOS_COM).empty())
            GKMENU_SKIP("GKMENU.COM is not built here (no 16-bit i386 g++)");
        const std::string missing = MissingTools({"qemu-system-i386", "nasm", "python3"});
        ASSERT_EQ(missing, "") << "not installed (tools/setup-debian.sh installs them)";
    }

    void TearDown() override {
        setpriority(PRIO_PROCESS, 0, own_nice_);
        if (qemu_ > 0) StopProcess(qemu_);
        if (burner_ > 0) StopProcess(burner_);
        GameFolderTest::TearDown();
    }

    // The disk: the stand-in DOS assembled, the game's data and the program.
    void MakeDisk() {
        const std::string tools = SourcePath("tools/minidos/");
        mkdir(Path("folder").c_str(), 0755);
        std::string why;
        for (const char *name : {"boot", "kernel"}) {
            ASSERT_EQ(
                RunTool({"nasm", "-f", "bin", "-o", Path(std::string(name) + ".bin"), tools + name + ".asm"},
                        {}),
                0)
                << name << ".asm";
        }
        ASSERT_TRUE(CopyWholeFile(tools + "mkimage.py", Path("mkimage.py"), 0755, why)) << why;
        for (const char *picture : {"zarn.dat", "gk-menu.dat"}) {
            ASSERT_TRUE(CopyWholeFile(SourcePath("game/") + picture, Path("folder/") + picture, 0644, why))
                << why;
        }
        ASSERT_TRUE(WriteWholeFile(Path("folder/config.dta"), "", why)) << why;
        ASSERT_TRUE(CopyWholeFile(GKMENU_DOS_COM, Path("folder/GKMENU.COM"), 0644, why)) << why;
        ASSERT_EQ(RunTool({"python3", Path("mkimage.py"), Path("disk.img"), Path("folder")}, {}), 0);
    }

    // One boot: the screen sampled from the start until a second after the
    // longest still stretch has ended, at most 40 s.
    void Boot(std::vector<Sample> &samples) {
        const std::string socket = Path("monitor.sock");
        unlink(socket.c_str());
        ProcessSpec qemu;
        qemu.argv = {"qemu-system-i386",
                     "-M",
                     "pc",
                     "-m",
                     "16",
                     "-display",
                     "none",
                     "-vga",
                     "std",
                     "-drive",
                     "file=" + Path("disk.img") + ",format=raw,if=ide",
                     "-debugcon",
                     "file:" + Path("e9.log"),
                     "-device",
                     "isa-debug-exit,iobase=0x501,iosize=1",
                     "-monitor",
                     "unix:" + socket + ",server,nowait",
                     "-no-reboot",
                     "-name",
                     "gkmenu,debug-threads=on"};
        qemu.err_path = Path("qemu.err");
        qemu.own_group = true;
        std::string why;
        qemu_ = StartProcess(qemu, why);
        ASSERT_GT(qemu_, 0) << why;
        Monitor monitor;
        ASSERT_TRUE(monitor.Connect(socket, 10)) << "no monitor: " << ReadWholeFile(Path("qemu.err"));
        // The reading's odds, where the test may raise them: QEMU's main
        // thread (the monitor and the screendump; it holds the lock the
        // vCPU needs for each port access) and this thread. The vCPU
        // thread, where the program runs, keeps its place beside the
        // busy loops.
        setpriority(PRIO_PROCESS, static_cast<id_t>(qemu_), -10);
        setpriority(PRIO_PROCESS, 0, std::min(own_nice_, -10));
        std::string vcpu;
        const std::string screen = Path("screen.ppm");
        const double until_s = MonotonicS() + 40;
        double still_since_s = 0, longest_still_s = 0, longest_ended_s = 0;
        while (MonotonicS() < until_s) {
            Sample s;
            s.asked_s = MonotonicS();
            ASSERT_TRUE(monitor.Send("screendump " + screen)) << "QEMU's monitor stopped answering";
            s.written_s = MonotonicS();
            if (vcpu.empty()) vcpu = VcpuSchedstat(qemu_);
            s.vcpu_s = CpuS(vcpu);
            const std::string ppm = ReadWholeFile(screen);
            ASSERT_GT(ppm.size(), 15u) << "no screendump";
            s.picture = std::hash<std::string>()(ppm);
            s.black = ppm.find_first_not_of('\0', 15) == std::string::npos;
            // A text screen that stood still (the BIOS's, on a slow boot)
            // is no logo.
            s.graphics = ppm.compare(0, 11, "P6\n640 400\n") == 0;
            if (samples.empty() || samples.back().picture != s.picture) {
                if (!samples.empty() && samples.back().graphics &&
                    s.asked_s - still_since_s > longest_still_s) {
                    longest_still_s = s.asked_s - still_since_s;
                    longest_ended_s = s.asked_s;
                }
                still_since_s = s.asked_s;
            }
            samples.push_back(s);
            if (longest_still_s > 2 && s.asked_s - longest_ended_s > 1) break;
        }
        monitor.Send("quit");
        WaitProcess(qemu_, 10);
    }

    pid_t qemu_ = -1;
    pid_t burner_ = -1;
    int own_nice_ = getpriority(PRIO_PROCESS, 0);  // put back at the end
};

// Five boots that count, a core kept busy beside QEMU: the median hold
// within 30 ms of 3 s, every one within 100 ms (one tick is 55 ms). The
// program before judged the PIT's mode from one tick and, when a stall
// distorted it, paced every pause with a busy loop: 15 of 30 holds were
// 0.82 to 4.83 s. Boots whose hold the host decided are booted again,
// up to kMostBoots in all.
TEST_F(QemuTest, LogoHoldKeepsThreeSecondsBesideABusyCore) {
    MakeDisk();
    if (HasFatalFailure()) return;
    ProcessSpec burner;
    burner.argv = {"sh", "-c", "while :; do :; done"};
    burner.own_group = true;
    std::string why;
    burner_ = StartProcess(burner, why);
    ASSERT_GT(burner_, 0) << why;

    std::vector<double> holds;
    std::string figures, unmeasured;
    int boots = 0;
    for (; boots < kMostBoots && static_cast<int>(holds.size()) < kCountedBoots; ++boots) {
        std::vector<Sample> samples;
        Boot(samples);
        if (HasFatalFailure()) return;
        Hold hold;
        ASSERT_TRUE(LongestStill(samples, hold)) << "boot " << boots << ": no logo held on the screen";
        char figure[256];
        const std::string excuse = Unmeasurable(hold, PossibleStalls(samples));
        if (!excuse.empty()) {
            snprintf(figure, sizeof(figure), "\n  boot %d: %.3f s (+-%.3f), unmeasurable: %s", boots,
                     hold.hold_s, hold.error_s, excuse.c_str());
            unmeasured += figure;
            continue;
        }
        holds.push_back(hold.hold_s);
        snprintf(figure, sizeof(figure), "%s%.3f s (+-%.3f, %zu pictures)", figures.empty() ? "" : ", ",
                 hold.hold_s, hold.error_s, samples.size());
        figures += figure;
        EXPECT_NEAR(hold.hold_s, kHoldS, kToleranceS)
            << "boot " << boots << ", the screen read to within " << hold.error_s
            << " s; the pictures (s from the first: hash, b when black):" << Changes(samples);
    }
    const int discarded = boots - static_cast<int>(holds.size());
    printf("QEMU logo holds: %s; %d of %d boots unmeasurable%s\n", figures.c_str(), discarded, boots,
           unmeasured.c_str());
    ASSERT_EQ(static_cast<int>(holds.size()), kCountedBoots)
        << "too many boots whose hold the host decided: " << discarded << " of " << boots << unmeasured;
    std::vector<double> sorted = holds;
    std::sort(sorted.begin(), sorted.end());
    printf("QEMU logo holds: median %.3f s, spread %.3f s\n", sorted[kCountedBoots / 2],
           sorted.back() - sorted.front());
    EXPECT_NEAR(sorted[kCountedBoots / 2], kHoldS, kMedianToleranceS) << "median hold; holds " << figures;
}

}  // namespace
