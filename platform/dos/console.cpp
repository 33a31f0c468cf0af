// Console, command line and the program's end.
//
// DOS facts relied on: the PSP at offset 0 of our segment holds the command
// tail at 80h (a length byte, then the characters, ended by CR); int 21h
// AH=4Ch ends the program with AL as its exit status. Console text goes
// through the video BIOS teletype, straight to the screen: output to DOS's
// standard output would go into a file when the player redirects it.
#include "platform/command_line.h"
#include "platform/dos/dos.h"

// Offset 0 of our segment (gkmenu.ld).
extern "C" const uint8_t ProgramSegmentPrefix[256];

namespace {

const uint16_t kCommandTailLength = 0x80;
const uint16_t kCommandTail = 0x81;

}  // namespace

ShortString FirstParameter() {
    return FirstWordOf(ProgramSegmentPrefix + kCommandTail, ProgramSegmentPrefix[kCommandTailLength]);
}

void WriteConsoleLine(const char *text) {
    if (BreakNoted) ActOnBreak();
    WriteScreenLine(text);
}

void EndProgram(uint8_t status) {
    RestoreInterruptVectors();
    ReportStackDepth();
    asm volatile("int $0x21" : : "a"(0x4C00u | status) : "memory");
    __builtin_unreachable();
}

void ExitProgram(uint8_t status) {
    // Ending flushes the console: a break noted since the last key read is
    // acted on here.
    if (BreakNoted) ActOnBreak();
    EndProgram(status);
}

// The measuring build (GKSTACK.COM) links its own; the program reports
// nothing.
__attribute__((weak)) void ReportStackDepth() {}
