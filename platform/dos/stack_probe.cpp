// Linked into GKSTACK.COM only: the program as GKMENU.COM, which at its end
// writes how deep its stack went to standard output (int 21h AH=40h on
// handle 1, so that a batch file can redirect it into a file).
//
// The start-up paints the 4096-byte stack with A5h before anything runs on
// it; the deepest use is how far down from the top the paint is gone.
#include "platform/dos/dos.h"

extern "C" uint8_t StackBottom[], StackTop[];

namespace {

void WriteOut(const char *text, uint16_t count) {
    Registers r = {};
    r.ax = 0x4000;
    r.bx = 1;
    r.cx = count;
    r.dx = NearOffset(text);
    CallDos(r);
}

}  // namespace

void ReportStackDepth() {
    const uint8_t *p = StackBottom;
    while (p < StackTop && *p == kStackPaint) ++p;
    uint16_t depth = static_cast<uint16_t>(StackTop - p);
    char line[] = "deepest stack: 00000 bytes\r\n";
    for (int i = 19; i >= 15; --i) {
        line[i] = static_cast<char>('0' + depth % 10);
        depth /= 10;
    }
    WriteOut(line, sizeof(line) - 1);
}
