// The display: video BIOS (int 10h), the VGA's DAC and status register, the
// mode 13h frame buffer, and the text screen.
//
// PC and VGA facts relied on:
//   - int 10h AH=00h sets a mode (03h 80x25 colour text, 13h 320x200x256),
//     clears video memory and reloads the default palette; AH=0Fh gives the
//     current mode in AL (bit 7: the last set kept memory) and the active
//     page in BH; AX=1A00h, BX=0 answers the display combination in BL and
//     leaves BL alone on BIOSes that predate it.
//   - port 3C8h takes the DAC write index, 3C9h the data, three 6-bit
//     levels a colour; bit 3 of port 3DAh is set during vertical retrace.
//   - mode 13h's frame buffer is 64000 bytes at A000:0000.
//   - int 10h AH=06h scrolls (AL=0: blanks) a window, AH=02h places the
//     cursor, AH=0Eh writes a character as a teletype (CR, LF, scrolling);
//     the BIOS keeps the columns at 0040:004Ah and the last row at
//     0040:0084h.
#include "platform/dos/dos.h"

namespace {

const uint16_t kDacWriteIndexPort = 0x3C8;
const uint16_t kDacDataPort = 0x3C9;
const uint16_t kInputStatusPort = 0x3DA;
const uint8_t kVerticalRetraceBit = 0x08;
const uint16_t kGraphicsSegment = 0xA000;
const uint8_t kTextAttribute = 0x07;  // light grey on black

uint8_t ActivePage() {
    Registers r = {};
    r.ax = 0x0F00;
    CallVideoBios(r);
    return static_cast<uint8_t>(r.bx >> 8);
}

void WriteTeletype(char c, uint8_t page) {
    Registers r = {};
    r.ax = 0x0E00 | static_cast<uint8_t>(c);
    r.bx = static_cast<uint32_t>(page) << 8 | kTextAttribute;
    CallVideoBios(r);
}

}  // namespace

uint8_t CurrentVideoMode() {
    Registers r = {};
    r.ax = 0x0F00;
    CallVideoBios(r);
    return static_cast<uint8_t>(r.ax & 0x7F);
}

void SetVideoMode(uint8_t mode) {
    Registers r = {};
    r.ax = mode;
    CallVideoBios(r);
}

void SetTextMode80() { SetVideoMode(0x03); }

uint8_t QueryDisplayCombination() {
    Registers r = {};
    r.ax = 0x1A00;
    r.bx = 0;
    CallVideoBios(r);
    return static_cast<uint8_t>(r.bx);
}

void FillScreenMemory(uint16_t offset, uint8_t value, uint16_t count) {
    FinishPause();
    // ES points at the frame buffer for this one string store only.
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep stosb\n\tpopw %%es"
                 : "+D"(offset), "+c"(count)
                 : "a"(value), "r"(kGraphicsSegment)
                 : "memory");
}

void SetDacWriteIndex(uint8_t index) {
    FinishPause();
    OutByte(kDacWriteIndexPort, index);
}

void WriteDacData(uint8_t level) {
    FinishPause();
    OutByte(kDacDataPort, level);
}

void WaitRetrace() {
    FinishPause();
    while ((InByte(kInputStatusPort) & kVerticalRetraceBit) == 0) {
    }
}

void ClearTextScreen() {
    const uint8_t page = ActivePage();
    const uint8_t columns = static_cast<uint8_t>(PeekWord(kBiosDataSegment, kBiosScreenColumns));
    uint8_t last_row = PeekByte(kBiosDataSegment, kBiosScreenLastRow);
    if (last_row == 0) last_row = 24;  // a BIOS older than the EGA keeps no row count
    Registers r = {};
    r.ax = 0x0600;
    r.bx = static_cast<uint32_t>(kTextAttribute) << 8;
    r.cx = 0;
    r.dx = static_cast<uint32_t>(last_row) << 8 | static_cast<uint8_t>(columns - 1);
    CallVideoBios(r);
    r = {};
    r.ax = 0x0200;
    r.bx = static_cast<uint32_t>(page) << 8;
    r.dx = 0;
    CallVideoBios(r);
}

void WriteScreenLine(const char *text) {
    const uint8_t page = ActivePage();
    for (const char *c = text; *c != 0; ++c) WriteTeletype(*c, page);
    WriteTeletype('\r', page);
    WriteTeletype('\n', page);
}
