// The DOS layer's logic where DOSBox cannot show it, compiled for this
// machine inside a namespace of its own (so that it stands beside the
// simulated PC's machine in the test binary) over fakes of what it calls:
//   - its files (platform/dos/files.cpp) and the step script's writer
//     (launcher/launcher.cpp), over a fake int 21h that keeps a small
//     directory in memory and follows DOS's rules where DOSBox does not: a
//     read-only file cannot be truncated, deleted or renamed over, and a
//     drive may report every write complete and still lose the data;
//   - the answer to a critical error (platform/dos/critical.cpp): DOSBox
//     never asks with "fail" refused, as DOS before 3.1 does.
#include <gtest/gtest.h>

#include <map>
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
