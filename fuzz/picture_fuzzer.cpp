// libFuzzer target: any byte string as a picture file.
//
// Each input is written as zarn.dat into a folder of the fuzzer's own and
// loaded by LoadPicture on the simulated PC, through the same DOS file
// services the program uses. Whatever the bytes, the loader must return
// (libFuzzer's -timeout catches a loop that never ends), keep to the
// 64000-byte screen, leave the DAC alone, give back its read buffer and its
// file, and leave screen and palettes exactly as the whole file read at
// once says: that catches a slip in the 8192-byte buffering, and with it
// every pixel left undecided and every palette level above 63 or colour 0
// not black. Sanitizers catch what goes wrong on the way.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "launcher/gkmenu.h"
#include "platform/pc/pc.h"
#include "platform/sim/sim.h"

namespace {

const char kPictureName[] = "zarn.dat";
// The screen holds this before the load; a pixel the loader leaves
// undecided keeps it, and the file can give it nowhere past its end.
const uint8_t kScreenPaint = 0xEE;

SimOptions Options;
// The simulated PC's current directory is the process's, but libFuzzer's
// own paths are relative to the folder the fuzzer was started in: each
// input runs in the work folder and comes back.
int WorkFolder = -1;
int StartFolder = -1;
char RemoveFolderCommand[4200];
uint8_t TextDacRgb6[768];  // the DAC as the machine starts
const char *LeakFound;     // what the check right after the load found

// What the file says, read whole: the pixel stream is everything after
// the 128-byte header, decoded until the screen is full or the stream
// ends, and the rest of the screen is colour 0; the palette is the last
// 768 bytes (a shorter file gives its bytes to the start of a palette that
// was all zero), each level divided by 4, colour 0 black.
uint8_t ExpectedScreen[64000];
uint8_t ExpectedPalette[768];

// The oracle and the checks are no part of what is fuzzed: no coverage
// feedback from them.
#define GKMENU_NOT_FUZZED __attribute__((no_sanitize("coverage")))

GKMENU_NOT_FUZZED void WorkOutExpected(const uint8_t *file, size_t size) {
    memset(ExpectedScreen, 0, sizeof(ExpectedScreen));
    size_t in = 128, out = 0;
    while (out < 64000 && in < size) {
        const uint8_t b = file[in++];
        size_t count = 1;
        uint8_t value = b;
        if (b >= 0xC0) {
            if (in == size) break;
            count = b & 0x3F;
            value = file[in++];
        }
        for (; count > 0 && out < 64000; --count) ExpectedScreen[out++] = value;
    }
    memset(ExpectedPalette, 0, sizeof(ExpectedPalette));
    if (size > 768) {
        memcpy(ExpectedPalette, file + size - 768, 768);
    } else {
        memcpy(ExpectedPalette, file, size);
    }
    for (uint8_t &level : ExpectedPalette) level /= 4;
    ExpectedPalette[0] = ExpectedPalette[1] = ExpectedPalette[2] = 0;
}

void RemoveFolder() {
    if (system(RemoveFolderCommand) != 0) fprintf(stderr, "picture_fuzzer: %s failed\n", RemoveFolderCommand);
}

// libFuzzer keeps the input itself; the work folder goes.
[[noreturn]] void Fault(const char *what) {
    fprintf(stderr, "picture_fuzzer: %s\n", what);
    if (RemoveFolderCommand[0] != 0) RemoveFolder();
    abort();
}

void LoadOnce() {
    // Palettes as the title sequence leaves them before a picture.
    ClearPalette(CurrentPalette);
    ClearPalette(TargetPalette);
    FillScreenMemory(0, kScreenPaint, kScreenBytes);
    LoadPicture(kPictureName);
    LeakFound = nullptr;
    if (Pc.open_file >= 0) LeakFound = "the picture file was left open";
    if (Pc.heap_used != 0) LeakFound = "the read buffer was not given back";
}

void NoteMachineAtStart() { memcpy(TextDacRgb6, Pc.dac_rgb6, sizeof(TextDacRgb6)); }

void WritePicture(const uint8_t *data, size_t size) {
    const int fd = open(kPictureName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) Fault("cannot write the picture file");
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0) Fault("cannot write the picture file");
        data += n;
        size -= static_cast<size_t>(n);
    }
    close(fd);
}

GKMENU_NOT_FUZZED void CheckRun(const SimResult &result) {
    if (result.status != -1) Fault("LoadPicture did not return");
    if (LeakFound != nullptr) Fault(LeakFound);
    if (Pc.screen_overruns != 0) Fault("a write reached past the 64000-byte screen");
    if (memcmp(Pc.dac_rgb6, TextDacRgb6, sizeof(TextDacRgb6)) != 0) Fault("the DAC was touched");
    if (memcmp(Pc.screen, ExpectedScreen, 64000) != 0) {
        for (int i = 0; i < 64000; ++i) {
            if (Pc.screen[i] == kScreenPaint && ExpectedScreen[i] != kScreenPaint)
                Fault("a pixel was left undecided");
        }
        Fault("a pixel differs from the file's");
    }
    for (int j = 0; j < 768; ++j) {
        if (TargetPalette.bytes[j] > 63) Fault("a palette level above 63");
        if (CurrentPalette.bytes[j] != TargetPalette.bytes[j]) Fault("the two palettes differ");
    }
    if (TargetPalette.bytes[0] != 0 || TargetPalette.bytes[1] != 0 || TargetPalette.bytes[2] != 0) {
        Fault("colour 0 is not black");
    }
    if (memcmp(TargetPalette.bytes, ExpectedPalette, 768) != 0) Fault("the palette differs from the file's");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // A folder of this process's own, on a memory file system where there
    // is one: every input is a file write and a few reads.
    const char *tmp = getenv("TMPDIR");
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp != nullptr ? tmp : "/tmp";
    static char folder[4096];
    snprintf(folder, sizeof(folder), "%s/gkmenu-fuzz-XXXXXX", base);
    if (mkdtemp(folder) == nullptr) Fault("cannot make a folder to work in");
    WorkFolder = open(folder, O_RDONLY | O_DIRECTORY);
    StartFolder = open(".", O_RDONLY | O_DIRECTORY);
    if (WorkFolder < 0 || StartFolder < 0) Fault("cannot open the folders");
    snprintf(RemoveFolderCommand, sizeof(RemoveFolderCommand), "rm -rf '%s'", folder);
    atexit(RemoveFolder);
    Options.echo_console = false;
    RunOnSimulatedPc(NoteMachineAtStart, Options);  // touches no file
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (fchdir(WorkFolder) != 0) Fault("cannot enter the work folder");
    WritePicture(data, size);
    WorkOutExpected(data, size);
    CheckRun(RunOnSimulatedPc(LoadOnce, Options));
    if (fchdir(StartFolder) != 0) Fault("cannot go back to the start folder");
    return 0;
}
