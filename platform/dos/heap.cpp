// The program's heap: 16384 bytes that the linker places between the .bss
// and the stack (gkmenu.ld). Blocks come from the bottom up and go back
// last-taken first, which is how the program uses them (one read buffer at
// a time); a request beyond what is left fails, as DOS's heap would.
#include "platform/dos/dos.h"

extern "C" uint8_t HeapStart[], HeapEnd[];

namespace {
uint16_t HeapUsed;
}

void *TakeMemory(uint16_t bytes) {
    const uint16_t size = static_cast<uint16_t>(HeapEnd - HeapStart);
    if (bytes == 0 || bytes > size - HeapUsed) return nullptr;
    void *block = HeapStart + HeapUsed;
    HeapUsed = static_cast<uint16_t>(HeapUsed + bytes);
    return block;
}

void ReleaseMemory(void *block, uint16_t bytes) {
    if (block == nullptr) return;
    if (static_cast<uint8_t *>(block) + bytes == HeapStart + HeapUsed)
        HeapUsed = static_cast<uint16_t>(HeapUsed - bytes);
}
