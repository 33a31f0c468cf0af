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
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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
struct Sample {
    double asked_s, written_s;
    size_t picture;  // a hash of the PPM
    bool black;
};

// The longest run of samples showing one picture, not black, with a change
// on both sides: the logo hold. Each change lies between the asking of the
// sample before it and the writing of the one after: the middle is taken,
// and `error_s` is how far off that can be.
bool LongestStill(const std::vector<Sample> &samples, double &hold_s, double &error_s) {
    hold_s = 0;
    for (size_t i = 1, j; i < samples.size(); i = j + 1) {
        for (j = i; j + 1 < samples.size() && samples[j + 1].picture == samples[i].picture;) ++j;
        if (samples[i].black || j + 1 >= samples.size()) continue;
        const double start_s = (samples[i - 1].asked_s + samples[i].written_s) / 2;
        const double end_s = (samples[j].asked_s + samples[j + 1].written_s) / 2;
        if (end_s - start_s <= hold_s) continue;
        hold_s = end_s - start_s;
        error_s =
            (samples[i].written_s - samples[i - 1].asked_s + samples[j + 1].written_s - samples[j].asked_s) /
            2;
    }
    return hold_s > 0;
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
                     "-no-reboot"};
        qemu.err_path = Path("qemu.err");
        qemu.own_group = true;
        std::string why;
        qemu_ = StartProcess(qemu, why);
        ASSERT_GT(qemu_, 0) << why;
        Monitor monitor;
        ASSERT_TRUE(monitor.Connect(socket, 10)) << "no monitor: " << ReadWholeFile(Path("qemu.err"));
        const std::string screen = Path("screen.ppm");
        const double until_s = MonotonicS() + 40;
        double still_since_s = 0, longest_still_s = 0, longest_ended_s = 0;
        while (MonotonicS() < until_s) {
            Sample s;
            s.asked_s = MonotonicS();
            ASSERT_TRUE(monitor.Send("screendump " + screen)) << "QEMU's monitor stopped answering";
            s.written_s = MonotonicS();
            const std::string ppm = ReadWholeFile(screen);
            ASSERT_GT(ppm.size(), 15u) << "no screendump";
            s.picture = std::hash<std::string>()(ppm);
            s.black = ppm.find_first_not_of('\0', 15) == std::string::npos;
            if (samples.empty() || samples.back().picture != s.picture) {
                if (!samples.empty() && s.asked_s - still_since_s > longest_still_s) {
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
};

// Five boots with a core kept busy beside QEMU: the median hold within
// 30 ms of 3 s, every one within 100 ms (one tick is 55 ms). The program
// before judged the PIT's mode from one tick and, when a stall distorted
// it, paced every pause with a busy loop: 15 of 30 holds were 0.82 to
// 4.83 s.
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
    std::string figures;
    for (int boot = 0; boot < 5; ++boot) {
        std::vector<Sample> samples;
        Boot(samples);
        if (HasFatalFailure()) return;
        double hold_s = 0, error_s = 0;
        ASSERT_TRUE(LongestStill(samples, hold_s, error_s))
            << "boot " << boot << ": no logo held on the screen";
        holds.push_back(hold_s);
        char figure[64];
        snprintf(figure, sizeof(figure), "%s%.3f s (+-%.3f, %zu pictures)", boot > 0 ? ", " : "", hold_s,
                 error_s, samples.size());
        figures += figure;
        EXPECT_NEAR(hold_s, 3.0, 0.1)
            << "boot " << boot << ", the screen read to within " << error_s
            << " s; the pictures (s from the first: hash, b when black):" << Changes(samples);
    }
    std::vector<double> sorted = holds;
    std::sort(sorted.begin(), sorted.end());
    printf("QEMU logo holds: %s; median %.3f s, spread %.3f s\n", figures.c_str(), sorted[2],
           sorted.back() - sorted.front());
    EXPECT_NEAR(sorted[2], 3.0, 0.03) << "median hold; holds " << figures;
}

}  // namespace
