// The DOS layer's logic where DOSBox cannot show it, compiled for this
// machine inside a namespace of its own (so that it stands beside the
// simulated PC's machine in the test binary) over fakes of what it calls:
//   - its files (platform/dos/files.cpp) and the step script's writer
//     (launcher/launcher.cpp), over a fake int 21h that keeps a small
//     directory in memory and follows DOS's rules where DOSBox does not: a
//     read-only file cannot be truncated, deleted or renamed over, and a
//     drive may report every write complete and still lose the data;
//   - the answer to a critical error (platform/dos/critical.cpp): DOSBox
//     never asks with "fail" refused, as DOS before 3.1 does;
//   - the pause and the speaker (platform/dos/pause.cpp, speaker.cpp) on a
//     PC whose timer follows the host's clock, as in QEMU, v86 and
//     VirtualBox: the counter runs on while the host stops the guest, and
//     the IRQ0s that fell due meanwhile come late or as one. DOSBox runs
//     its timer on the emulated clock and never shows that.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "launcher/gkmenu.h"
#include "platform/machine.h"

// The layer's header inside the namespace, its ways to the hardware under
// other names: the fakes below take their places.
#define CallDos HardwareCallDos
#define CallDosWithSegment HardwareCallDosWithSegment
#define DataSegment HardwareDataSegment
#define NearOffset HardwareNearOffset
#define OutByte HardwareOutByte
#define InByte HardwareInByte
#define PeekWord HardwarePeekWord
#define DisableInterrupts HardwareDisableInterrupts
#define RestoreInterrupts HardwareRestoreInterrupts
#define RunPassesWhileWordIs HardwareRunPassesWhileWordIs
// The DOS layer's definitions land in this namespace, while their
// declarations (platform/machine.h) stand outside it.
#pragma GCC diagnostic ignored "-Wmissing-declarations"

namespace fake_dos {
#include "platform/dos/dos.h"
}
#undef CallDos
#undef CallDosWithSegment
#undef DataSegment
#undef NearOffset
#undef OutByte
#undef InByte
#undef PeekWord
#undef DisableInterrupts
#undef RestoreInterrupts
#undef RunPassesWhileWordIs

namespace fake_dos {

struct Entry {
    uint8_t attributes = 0;  // 01h read-only, 10h directory
    std::string bytes;
};

// The directory, by name in capitals, and what the fake DOS keeps.
std::map<std::string, Entry> Directory;
std::map<uint16_t, std::string> Handles;  // open handle -> name
uint16_t NextHandle = 5;
bool LosesWrites;                    // data gone at close, writes "complete"
std::vector<const void *> Pointers;  // "offsets" given out by NearOffset
uint8_t *TransferArea;
std::vector<std::string> Console;
int ExitStatus = -1;

std::string Upper(std::string name) {
    for (char &c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return name;
}

uint16_t NearOffset(const void *pointer) {
    Pointers.push_back(pointer);
    return static_cast<uint16_t>(Pointers.size() - 1);
}

template <typename T>
T *At(uint32_t offset) {
    return static_cast<T *>(const_cast<void *>(Pointers.at(offset & 0xFFFF)));
}

std::string NameAt(uint32_t offset) { return Upper(At<const char>(offset)); }

uint16_t DataSegment() { return 0x1234; }
extern uint16_t DosSegment;

void Fail(Registers &r, uint16_t error) {
    r.ax = error;
    r.carry = true;
}

void CallDos(Registers &r) {
    r.carry = false;
    const uint8_t function = static_cast<uint8_t>(r.ax >> 8);
    const std::string name =
        function == 0x3E || function == 0x3F || function == 0x40 || function == 0x42 || function == 0x2F
            ? ""
            : NameAt(r.dx);
    const auto found = Directory.find(name);
    const bool exists = found != Directory.end();
    switch (function) {
        case 0x1A: TransferArea = At<uint8_t>(r.dx); return;
        case 0x3C:
            if (exists && (found->second.attributes & 0x11) != 0) return Fail(r, 5);
            Directory[name] = Entry();
            Handles[NextHandle] = name;
            r.ax = NextHandle++;
            return;
        case 0x3D:
            if (!exists) return Fail(r, 2);
            Handles[NextHandle] = name;
            r.ax = NextHandle++;
            return;
        case 0x3E:
            if (Handles.count(static_cast<uint16_t>(r.bx)) == 0) return Fail(r, 6);
            if (LosesWrites) Directory[Handles[static_cast<uint16_t>(r.bx)]].bytes.clear();
            Handles.erase(static_cast<uint16_t>(r.bx));
            return;
        case 0x40:
            if (Handles.count(static_cast<uint16_t>(r.bx)) == 0) return Fail(r, 6);
            Directory[Handles[static_cast<uint16_t>(r.bx)]].bytes.append(At<const char>(r.dx), r.cx & 0xFFFF);
            r.ax = r.cx;
            return;
        case 0x41:
            if (!exists) return Fail(r, 2);
            if ((found->second.attributes & 0x11) != 0) return Fail(r, 5);
            Directory.erase(found);
            return;
        case 0x43:
            if (!exists) return Fail(r, 2);
            if ((r.ax & 0xFF) == 0) {
                r.cx = found->second.attributes;
            } else {
                if ((found->second.attributes & 0x10) != ((r.cx & 0x10))) return Fail(r, 5);
                found->second.attributes = static_cast<uint8_t>(r.cx);
            }
            return;
        case 0x4E: {
            const uint8_t admitted = static_cast<uint8_t>(r.cx) | 0x21;  // read-only and archive always
            if (!exists || (found->second.attributes & ~admitted) != 0) return Fail(r, 18);
            const uint32_t size = static_cast<uint32_t>(found->second.bytes.size());
            for (int i = 0; i < 4; ++i) TransferArea[0x1A + i] = static_cast<uint8_t>(size >> (8 * i));
            return;
        }
        case 0x56: {
            const std::string to = NameAt(r.di);
            if (!exists) return Fail(r, 2);
            if (Directory.count(to) != 0) return Fail(r, 5);
            Directory[to] = found->second;
            Directory.erase(name);
            return;
        }
        default:
            ADD_FAILURE() << "int 21h AH=" << std::hex << static_cast<int>(function) << " is not faked";
            return Fail(r, 1);
    }
}

void CallDosWithSegment(Registers &r) {
    if ((r.ax >> 8) == 0x2F) {
        r.bx = NearOffset(nullptr);
        DosSegment = 0x0BAD;
        r.carry = false;
        return;
    }
    EXPECT_TRUE(DosSegment == 0x0BAD || DosSegment == DataSegment());
    if (DosSegment == 0x0BAD) {  // the area the program found: back in place
        TransferArea = nullptr;
        r.carry = false;
        return;
    }
    CallDos(r);
}

void WriteConsoleLine(const char *text) { Console.push_back(text); }
void ExitProgram(uint8_t status) { ExitStatus = status; }
int ReadiedForAbort;
void ReadyForAbort() { ++ReadiedForAbort; }

#include "platform/dos/files.cpp"
#include "launcher/launcher.cpp"
#include "platform/dos/critical.cpp"

// ---- A PC whose timer follows the host's clock ----------------------------------------------

const double kPitHz = 1193182;
const double kTickNs = 65536 / kPitHz * 1e9;

struct Stall {
    double at_ns, length_ns;  // host time
};

// The machine: the host's clock, the guest's cost of each step, the stalls
// to come, PIT channel 0 and IRQ0, the BIOS tick count, the speaker.
struct TimerMachine {
    double host_ns = 0;
    int mode = 2;             // of channel 0; 0: a counter that does not move
    uint32_t reload = 65536;  // channel 0's divisor; the BIOS tick stays at 18.2 Hz
    bool irq0_masked = false;
    bool merges = false;        // IRQ0s that fell due while the guest stood come as one
    double irq0_late_ns = 0;    // how late every IRQ0 comes
    double io_ns = 1000;        // a port access, with the code around it
    double pass_ns = 250;       // a pass of the busy loop
    std::vector<Stall> stalls;  // in time order
    size_t next_stall = 0;
    bool interrupts_on = true;
    int64_t irq0s_taken = 0;  // IRQ0s that fell due and were dealt with
    uint16_t ticks = 0;       // 0040:006Ch
    int64_t ticks_lost = 0;   // IRQ0s merged away
    uint16_t latched = 0;
    bool latched_high_next = false;
    uint8_t port61 = 0;
    // Channel 2: its divisor as last programmed, and from when it counts.
    bool channel2_counts = true;  // false: a timer whose channel 2 reads as FFFFh
    uint32_t channel2_divisor = 65536;
    uint8_t channel2_low = 0;
    bool channel2_high_next = false;
    double channel2_since_ns = 0;
    std::vector<double> speaker_changes_ns;  // tone on, tone changed, tone off
    bool stalls_on = true;
};
TimerMachine Timer;

// The guest runs for `ns`; a stall that falls due stops it first.
void RunGuest(double ns) {
    const double until = Timer.host_ns + ns;
    while (Timer.stalls_on && Timer.next_stall < Timer.stalls.size() &&
           Timer.stalls[Timer.next_stall].at_ns <= until) {
        const Stall &s = Timer.stalls[Timer.next_stall++];
        if (s.at_ns >= Timer.host_ns) Timer.host_ns = s.at_ns + s.length_ns;
    }
    Timer.host_ns = std::max(Timer.host_ns, until);
    if (Timer.irq0_masked || !Timer.interrupts_on) return;
    const int64_t due = static_cast<int64_t>(std::floor((Timer.host_ns - Timer.irq0_late_ns) / kTickNs));
    if (due <= Timer.irq0s_taken) return;
    const int64_t fresh = due - Timer.irq0s_taken;
    Timer.irq0s_taken = due;
    if (Timer.merges && fresh > 1) {
        Timer.ticks_lost += fresh - 1;
        ++Timer.ticks;
    } else {
        Timer.ticks = static_cast<uint16_t>(Timer.ticks + fresh);
    }
}

uint16_t Channel2Now() {
    if (!Timer.channel2_counts) return 0xFFFF;
    const uint64_t clocks = static_cast<uint64_t>((Timer.host_ns - Timer.channel2_since_ns) * kPitHz / 1e9);
    return static_cast<uint16_t>(Timer.channel2_divisor - clocks % Timer.channel2_divisor);
}

uint16_t CounterNow() {
    const uint64_t clocks = static_cast<uint64_t>(Timer.host_ns * kPitHz / 1e9);
    switch (Timer.mode) {
        case 2: return static_cast<uint16_t>(Timer.reload - clocks % Timer.reload);
        case 3: return static_cast<uint16_t>(Timer.reload - 2 * (clocks % (Timer.reload / 2)));
        default: return 0x4321;
    }
}

void OutByte(uint16_t port, uint8_t value) {
    RunGuest(Timer.io_ns);
    if (port == 0x43 && (value == 0x00 || value == 0x80)) {
        Timer.latched = value == 0 ? CounterNow() : Channel2Now();
        Timer.latched_high_next = false;
    }
    if (port == 0x43 && (value & 0xC0) == 0x80 && (value & 0x30) != 0) Timer.channel2_high_next = false;
    if (port == 0x42 && !Timer.channel2_high_next) Timer.channel2_low = value;
    if (port == 0x42 && Timer.channel2_high_next) {
        Timer.channel2_divisor = static_cast<uint32_t>(value << 8 | Timer.channel2_low);
        if (Timer.channel2_divisor == 0) Timer.channel2_divisor = 65536;
        Timer.channel2_since_ns = Timer.host_ns;
    }
    if (port == 0x42) Timer.channel2_high_next = !Timer.channel2_high_next;
    if (port == 0x61 && (value & 1) != 0 && (Timer.port61 & 1) == 0) Timer.channel2_since_ns = Timer.host_ns;
    const bool sounding = (Timer.port61 & 3) == 3;
    if (port == 0x61 && ((value & 3) == 3) != sounding) Timer.speaker_changes_ns.push_back(Timer.host_ns);
    if (port == 0x61) Timer.port61 = value;
}

uint8_t InByte(uint16_t port) {
    RunGuest(Timer.io_ns);
    if (port == 0x61) return Timer.port61;
    if (port != 0x40 && port != 0x42) return 0xFF;
    const uint8_t byte = static_cast<uint8_t>(Timer.latched_high_next ? Timer.latched >> 8 : Timer.latched);
    Timer.latched_high_next = !Timer.latched_high_next;
    return byte;
}

uint16_t PeekWord(uint16_t segment, uint16_t offset) {
    RunGuest(Timer.io_ns / 10);
    EXPECT_EQ(segment, 0x40);
    EXPECT_EQ(offset, 0x6C);
    return Timer.ticks;
}

uint32_t DisableInterrupts() {
    const uint32_t flags = Timer.interrupts_on ? 0x200 : 0;
    Timer.interrupts_on = false;
    return flags;
}

void RestoreInterrupts(uint32_t flags) {
    Timer.interrupts_on = (flags & 0x200) != 0;
    RunGuest(0);
}

uint32_t RunPassesWhileWordIs(uint16_t segment, uint16_t offset, uint16_t value, uint32_t passes) {
    for (; passes > 0; --passes) {
        const uint16_t word = segment == 0x40 ? Timer.ticks : *At<const uint16_t>(offset);
        if (word != value) break;
        RunGuest(Timer.pass_ns);
    }
    return passes;
}

// The speaker's tone changes where the program writes channel 2's divisor
// (its high byte, the second of the two writes).
void SpeakerOutByte(uint16_t port, uint8_t value) {
    if (port == 0x42 && Timer.channel2_high_next && (Timer.port61 & 3) == 3)
        Timer.speaker_changes_ns.push_back(Timer.host_ns + Timer.io_ns);
    OutByte(port, value);
}
#define OutByte SpeakerOutByte
#include "platform/dos/speaker.cpp"
#undef OutByte
#include "platform/dos/pause.cpp"

}  // namespace fake_dos

namespace {

const char kPlayScript[] =
    "@echo off\r\nif exist gk.dat ren gk.dat gk.exe\r\ngk %1 %2 %3\r\nren gk.exe gk.dat\r\ngkfile00 %1 %2 "
    "%3\r\n";

struct FolderCase {
    const char *name;
    std::map<std::string, fake_dos::Entry> before;  // besides nothing
    bool loses_writes;
    int status;                                         // -1: the run goes on (no ExitProgram)
    const char *step_script;                            // afterwards; nullptr: none
    std::map<std::string, fake_dos::Entry> also_after;  // what else must be there, as it was
};

void PrintTo(const FolderCase &c, std::ostream *out) { *out << c.name; }

class FakeDosFilesTest : public ::testing::TestWithParam<FolderCase> {};

// The player chose play; the step script is written into the folder.
TEST_P(FakeDosFilesTest, WritesTheStepScript) {
    const FolderCase &c = GetParam();
    fake_dos::Directory = c.before;
    fake_dos::Handles.clear();
    fake_dos::LosesWrites = c.loses_writes;
    fake_dos::Console.clear();
    fake_dos::ExitStatus = -1;
    fake_dos::TransferArea = nullptr;
    fake_dos::MenuChoice = 1;

    fake_dos::WriteStepScript();

    EXPECT_EQ(fake_dos::ExitStatus, c.status);
    if (c.status == 1) {
        EXPECT_EQ(fake_dos::Console, std::vector<std::string>{"Cannot write gkfile02.bat."});
    }
    const auto script = fake_dos::Directory.find("GKFILE02.BAT");
    if (c.step_script == nullptr) {
        EXPECT_TRUE(script == fake_dos::Directory.end() || script->second.attributes == 0x10)
            << "a step script was left: " << script->second.bytes;
    } else {
        ASSERT_TRUE(script != fake_dos::Directory.end()) << "no step script";
        EXPECT_EQ(script->second.bytes, c.step_script);
    }
    for (const auto &e : c.also_after) {
        const auto there = fake_dos::Directory.find(e.first);
        ASSERT_TRUE(there != fake_dos::Directory.end()) << e.first << " is gone";
        EXPECT_EQ(there->second.attributes, e.second.attributes) << e.first;
        EXPECT_EQ(there->second.bytes, e.second.bytes) << e.first;
    }
    // Nothing else is left: no scratch file.
    EXPECT_EQ(fake_dos::Directory.size(), (c.step_script != nullptr ? 1u : 0u) + c.also_after.size());
    EXPECT_TRUE(fake_dos::Handles.empty()) << "a file was left open";
    EXPECT_EQ(fake_dos::TransferArea, nullptr) << "the disk transfer area was not given back";
}

const fake_dos::Entry kFolder = {0x10, ""};
const fake_dos::Entry kReadOnly = {0x01, "planted\r\n"};

INSTANTIATE_TEST_SUITE_P(
    Folder, FakeDosFilesTest,
    ::testing::Values(
        FolderCase{"Empty", {}, false, -1, kPlayScript, {}},
        FolderCase{"OldScript", {{"GKFILE02.BAT", {0, "@echo off\r\n"}}}, false, -1, kPlayScript, {}},
        // The lead's rule for every machine: a read-only step script is replaced.
        FolderCase{
            "ReadOnlyOldScript", {{"GKFILE02.BAT", {0x01, "@echo off\r\n"}}}, false, -1, kPlayScript, {}},
        FolderCase{"StaleScratchFile", {{"GKFILE02.TMP", {0, "half a scr"}}}, false, -1, kPlayScript, {}},
        // Something DOS will not truncate in the scratch file's place: the
        // next name, and what is in the way stays as it was.
        FolderCase{"FolderAsScratch",
                   {{"GKFILE02.TMP", kFolder}},
                   false,
                   -1,
                   kPlayScript,
                   {{"GKFILE02.TMP", kFolder}}},
        FolderCase{"ReadOnlyScratch",
                   {{"GKFILE02.TMP", kReadOnly}},
                   false,
                   -1,
                   kPlayScript,
                   {{"GKFILE02.TMP", kReadOnly}}},
        FolderCase{"FirstSubstitutesTaken",
                   {{"GKFILE02.TMP", kFolder}, {"GKFILE02.TM1", kReadOnly}, {"GKFILE02.TM2", kFolder}},
                   false,
                   -1,
                   kPlayScript,
                   {{"GKFILE02.TMP", kFolder}, {"GKFILE02.TM1", kReadOnly}, {"GKFILE02.TM2", kFolder}}},
        FolderCase{"EveryScratchNameTaken",
                   {{"GKFILE02.TMP", kFolder},
                    {"GKFILE02.TM1", kFolder},
                    {"GKFILE02.TM2", kFolder},
                    {"GKFILE02.TM3", kFolder},
                    {"GKFILE02.TM4", kFolder},
                    {"GKFILE02.TM5", kFolder},
                    {"GKFILE02.TM6", kFolder},
                    {"GKFILE02.TM7", kFolder},
                    {"GKFILE02.TM8", kFolder},
                    {"GKFILE02.TM9", kReadOnly},
                    {"GKFILE02.BAT", {0, "@echo off\r\n"}}},
                   false,
                   1,
                   nullptr,
                   {{"GKFILE02.TMP", kFolder},
                    {"GKFILE02.TM1", kFolder},
                    {"GKFILE02.TM2", kFolder},
                    {"GKFILE02.TM3", kFolder},
                    {"GKFILE02.TM4", kFolder},
                    {"GKFILE02.TM5", kFolder},
                    {"GKFILE02.TM6", kFolder},
                    {"GKFILE02.TM7", kFolder},
                    {"GKFILE02.TM8", kFolder},
                    {"GKFILE02.TM9", kReadOnly}}},
        // Every write "complete", the file empty at close: the old script
        // goes, so that the old choice cannot run, and the run says so.
        FolderCase{"DriveLosesWrites", {{"GKFILE02.BAT", {0, kPlayScript}}}, true, 1, nullptr, {}},
        // A folder named like the step script cannot be replaced; it stays.
        FolderCase{
            "FolderAsScript", {{"GKFILE02.BAT", kFolder}}, false, 1, nullptr, {{"GKFILE02.BAT", kFolder}}}),
    [](const ::testing::TestParamInfo<FolderCase> &tested) { return std::string(tested.param.name); });

// ---- Critical errors: fail where DOS takes it, else abort, readied --------------------------

TEST(FakeDosCriticalErrorTest, AnswersWhatDosAllows) {
    const struct {
        uint8_t ah;      // bits 3-5: fail, retry, ignore allowed
        uint8_t answer;  // 3 fail, 2 abort
        int readied;     // ReadyForAbort calls
    } cases[] = {
        {0x08, 3, 0},  // fail allowed (DOS 3.1 and later)
        {0x38, 3, 0},  // fail, retry, ignore allowed
        {0x39, 3, 0},  // the same, on a write
        {0x00, 2, 1},  // DOS before 3.1: nothing said, no fail
        {0x30, 2, 1},  // retry and ignore only: abort rather than pretend
        {0x01, 2, 1},
    };
    for (const auto &c : cases) {
        fake_dos::ReadiedForAbort = 0;
        EXPECT_EQ(fake_dos::AnswerCriticalError(c.ah), c.answer) << "AH " << std::hex << int(c.ah);
        EXPECT_EQ(fake_dos::ReadiedForAbort, c.readied) << "AH " << std::hex << int(c.ah);
    }
}

}  // namespace

// ---- The pause on a PC whose timer follows the host's clock ---------------------------------

namespace {

// How the host stops the guest, and the PC's timer.
struct StallCase {
    const char *name;
    int mode;         // channel 0's; 0: its counter does not move
    uint32_t reload;  // channel 0's divisor
    bool irq0_masked;
    bool merges;            // IRQ0s that fell due during a stall come as one
    double irq0_late_ms;    // every IRQ0 this late
    double stall_every_ms;  // on the average; 0: never
    double stall_min_ms, stall_max_ms;
    double calibration_stall_ms;  // one stall this long, in the first tick the calibration watches
    double hold_slack_ms;         // how late the hold may end besides stalls in progress and merged ticks
    double code_us;               // what the program's own code costs between two services
    int seeds;                    // runs, each with other moments
    bool channel2_counts = true;  // false: channel 2 reads FFFFh, no second clock
    // Besides: brief stops of 20 to 180 us (the guest waiting for a lock
    // in the emulator) this often on the average, from the start; 0: none.
    double brief_every_ms = 0;
};

void PrintTo(const StallCase &c, std::ostream *out) { *out << c.name; }

class FakeDosPauseTest : public ::testing::TestWithParam<StallCase> {};

using fake_dos::Timer;

void Reset(const StallCase &c, unsigned seed) {
    Timer = fake_dos::TimerMachine();
    std::mt19937 random(seed);
    // The machine has run for a while, at any phase of the counter.
    Timer.host_ns = 3.6e12 + std::uniform_real_distribution<double>(0, 60e9)(random);
    Timer.irq0s_taken = static_cast<int64_t>(std::floor(Timer.host_ns / fake_dos::kTickNs));
    Timer.ticks = static_cast<uint16_t>(Timer.irq0s_taken);
    Timer.mode = c.mode;
    Timer.reload = c.reload;
    Timer.irq0_masked = c.irq0_masked;
    Timer.merges = c.merges;
    Timer.irq0_late_ns = c.irq0_late_ms * 1e6;
    Timer.channel2_counts = c.channel2_counts;
    if (c.calibration_stall_ms > 0) {
        const double at = Timer.host_ns +
                          fake_dos::kTickNs * (1.2 + std::uniform_real_distribution<double>(0, 0.6)(random));
        Timer.stalls.push_back({at, c.calibration_stall_ms * 1e6});
    }
    const auto add_stalls = [&](double every_ms, double min_ms, double max_ms) {
        std::exponential_distribution<double> gap(1 / (every_ms * 1e6));
        std::uniform_real_distribution<double> length(min_ms * 1e6, max_ms * 1e6);
        double at = Timer.host_ns;
        while (at < Timer.host_ns + 10e9) {
            at += gap(random);
            Timer.stalls.push_back({at, length(random)});
            at += Timer.stalls.back().length_ns;
        }
    };
    if (c.stall_every_ms > 0) add_stalls(c.stall_every_ms, c.stall_min_ms, c.stall_max_ms);
    if (c.brief_every_ms > 0) add_stalls(c.brief_every_ms, 0.02, 0.18);
    std::sort(Timer.stalls.begin(), Timer.stalls.end(),
              [](const fake_dos::Stall &a, const fake_dos::Stall &b) { return a.at_ns < b.at_ns; });
    fake_dos::CounterStepShift = fake_dos::kCounterUnusable;
    fake_dos::PassesPerMs = fake_dos::kDefaultPassesPerMs;
    fake_dos::Owed = fake_dos::Paused = fake_dos::SpeakerChanged = fake_dos::SpeakerSounding = false;
    fake_dos::Pointers.clear();
}

// The program's own code between two services.
void RunCode(const StallCase &c) { fake_dos::RunGuest(c.code_us * 1e3); }

// The latest moment at which the guest can end a pause due at `due_ns` with
// this slack: a stall in progress then holds it until the stall ends.
double LatestEnd(double due_ns, double slack_ns) {
    double latest = due_ns + slack_ns;
    for (const fake_dos::Stall &s : Timer.stalls) {
        if (s.at_ns <= latest && s.at_ns + s.length_ns > due_ns)
            latest = std::max(latest, s.at_ns + s.length_ns + slack_ns);
    }
    // Without the second clock nothing in the guest shows the turns whose
    // IRQ0s were merged away.
    const double merged_ns =
        Timer.channel2_counts ? 0 : fake_dos::kTickNs * static_cast<double>(Timer.ticks_lost);
    return latest + merged_ns;
}

// The logo hold (3000 ms, then the fade's first change of the palette),
// then a click and the sweep with the host leaving the guest alone: a
// stall inside a 2-millisecond sound lengthens it, and no program can help
// that, but a pause that misjudged the timer gets every sound wrong.
TEST_P(FakeDosPauseTest, HoldsTheLogoAndKeepsTheSounds) {
    const StallCase &c = GetParam();
    for (int seed = 1; seed <= c.seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Reset(c, static_cast<unsigned>(seed));
        fake_dos::CalibratePause();
        RunCode(c);
        const double start_ns = Timer.host_ns;
        fake_dos::PauseMs(3000);
        RunCode(c);
        fake_dos::FinishPause();  // as the fade's first palette write does
        const double hold_ms = (Timer.host_ns - start_ns) / 1e6;
        if (c.mode == 0 || c.reload != 65536 || c.irq0_masked) {
            // The busy loop: calibrated against a tick, or a default rate.
            EXPECT_NEAR(hold_ms, 3000, c.hold_slack_ms) << "busy loop";
        } else {
            EXPECT_GE(hold_ms, 3000 - 0.01);
            const double latest_ms = (LatestEnd(start_ns + 3000e6, c.hold_slack_ms * 1e6) - start_ns) / 1e6;
            EXPECT_LE(hold_ms, latest_ms) << Timer.ticks_lost << " ticks merged away";
        }

        Timer.stalls_on = false;
        // The fade and the menu come between the hold and a click: a hold
        // that a brief stop ended late must not shorten the click that a
        // pause chained to the hold's end would.
        fake_dos::RunGuest(1e6);
        Timer.speaker_changes_ns.clear();
        fake_dos::ToneOn(5000);
        RunCode(c);
        fake_dos::PauseMs(1);
        RunCode(c);
        fake_dos::ToneOn(10000);
        RunCode(c);
        fake_dos::PauseMs(1);
        RunCode(c);
        fake_dos::ToneOff();
        ASSERT_EQ(Timer.speaker_changes_ns.size(), 3u);
        const std::vector<double> &click = Timer.speaker_changes_ns;
        EXPECT_NEAR((click[1] - click[0]) / 1e6, 1, 0.1) << "click, 5000 Hz";
        EXPECT_NEAR((click[2] - click[1]) / 1e6, 1, 0.1) << "click, 10000 Hz";
        EXPECT_NEAR((click[2] - click[0]) / 1e6, 2, 0.2) << "click";

        RunCode(c);
        Timer.speaker_changes_ns.clear();
        for (int i = 0; i < 100; ++i) {
            fake_dos::ToneOn(static_cast<uint16_t>(2500 - 13 * i));
            RunCode(c);
            fake_dos::PauseMs(1);
            RunCode(c);
        }
        fake_dos::ToneOff();
        ASSERT_EQ(Timer.speaker_changes_ns.size(), 101u);
        const double sweep_ms = (Timer.speaker_changes_ns.back() - Timer.speaker_changes_ns.front()) / 1e6;
        EXPECT_NEAR(sweep_ms, 100, 10) << "sweep";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Host, FakeDosPauseTest,
    ::testing::Values(
        // DOSBox and a PC: mode 3, the guest never stopped; exact.
        StallCase{"ModeThreeUndisturbed", 3, 65536, false, false, 0, 0, 0, 0, 0, 0.05, 3, 4},
        // QEMU's SeaBIOS sets mode 2; an idle host.
        StallCase{"ModeTwoUndisturbed", 2, 65536, false, false, 0, 0, 0, 0, 0, 0.05, 3, 4},
        // A slow machine (DOSBox's cycles=max on a busy host): the code
        // between the services costs a third of a millisecond each time.
        StallCase{"SlowCode", 3, 65536, false, false, 0, 0, 0, 0, 0, 0.05, 300, 4},
        // A busy host's time slices: stalls shorter than a turn.
        StallCase{"ShortStalls", 2, 65536, false, false, 0, 40, 1, 20, 0, 0.05, 3, 8},
        // Stalls of whole turns; each IRQ0 comes, late.
        StallCase{"StallsOfManyTurns", 2, 65536, false, false, 0, 400, 55, 300, 0, 0.05, 3, 8},
        // The same, the IRQ0s that fell due meanwhile merged into one.
        StallCase{"MergedIrq0", 2, 65536, false, true, 0, 400, 0, 300, 0, 0.05, 3, 8},
        // The same where channel 2 cannot serve as the second clock: the
        // ticks guard alone, up to a tick late, and late by what merged
        // IRQ0s hide.
        StallCase{"StallsOfManyTurnsNoSecondClock", 2, 65536, false, false, 0, 400, 55, 300, 0, 55, 3, 8,
                  false},
        StallCase{"MergedIrq0NoSecondClock", 2, 65536, false, true, 0, 400, 0, 300, 0, 55, 3, 8, false},
        // Stalls of up to 1.5 s, IRQ0s merged: the second clock tells up to 30 turns.
        StallCase{"StallsOfASecond", 2, 65536, false, true, 0, 1500, 500, 1500, 0, 0.05, 3, 8},
        // Every IRQ0 late by 20 ms, the guest never stopped.
        StallCase{"LateIrq0", 2, 65536, false, false, 20, 0, 0, 0, 0, 55, 3, 4},
        // A stall inside the first tick the calibration watches, IRQ0s
        // merged, where channel 2 cannot tell the mode: the ticks judge it.
        StallCase{"StallInCalibration", 2, 65536, false, true, 0, 0, 0, 0, 100, 55, 3, 8, false},
        StallCase{"ShortStallInCalibration", 2, 65536, false, true, 0, 0, 0, 0, 30, 55, 3, 8, false},
        // Stalls every 20 ms on the average from the start: no tick comes
        // out right, channel 2 tells the mode.
        StallCase{"StallsFromTheStart", 2, 65536, false, true, 0, 20, 5, 100, 0, 0.05, 3, 8},
        // The host: 0-300 ms stalls at random moments, IRQ0s late and merged.
        StallCase{"Random", 2, 65536, false, true, 5, 300, 0, 300, 0, 0.05, 3, 12},
        // The same with the guest stopped for some microseconds every half
        // millisecond, also between the latches of one reading (QEMU: 127
        // clocks between channel 0's and channel 2's where the second
        // clock's first check allowed 32, and the hold was 0.22 s late).
        StallCase{"RandomWithLockWaits", 2, 65536, false, true, 5, 300, 0, 300, 0, 0.05, 3, 12, true, 0.05},
        // A counter that cannot be read, or that a parent program gave
        // another rate: the busy loop, calibrated against one tick.
        StallCase{"CounterStill", 0, 65536, false, false, 0, 0, 0, 0, 0, 60, 3, 1},
        StallCase{"OtherRate", 2, 11932, false, false, 0, 0, 0, 0, 0, 60, 3, 1},
        // IRQ0 masked by a parent program: no tick to calibrate against.
        StallCase{"Irq0Masked", 3, 65536, true, false, 0, 0, 0, 0, 0, 3000, 3, 1}),
    [](const ::testing::TestParamInfo<StallCase> &tested) { return std::string(tested.param.name); });

}  // namespace
