// The machine services: everything the program takes from the PC and DOS.
//
// The program's own logic (launcher/, video/, menu/) calls nothing else.
// Each platform layer (platform/sim, platform/sdl, platform/dos, platform/web) supplies
// every function below; CMake links exactly one of them into a program.
//
// A platform layer's start-up, before it calls RunLauncher():
//   - a display that is not in a text mode (0-3, 7) is set to 80x25 colour
//     text (mode 3);
//   - the millisecond pause is calibrated (on real hardware, by counting
//     busy-loop passes over one 55 ms tick of the BIOS clock);
//   - break handling is installed.
// When RunLauncher() returns, the layer calls ExitProgram(0).
//
// Break requests (Ctrl-Break): noted at once, and the break puts a key of
// code 0 into the keyboard queue. The request is acted on at the next
// NextKey() or console output (WriteConsoleLine, and the final flush in
// ExitProgram): the keyboard queue is emptied, "^C" and a line break are
// echoed at the text cursor, the display goes back to text mode, the
// speaker falls silent and the program ends with status 255.
#pragma once

#include <stddef.h>
#include <stdint.h>

// A DOS short string: at most 255 characters, no terminator inside.
struct ShortString {
    uint8_t length;
    char text[255];
};

// ---- Console and command line ------------------------------------------

// The first word of the command line; words are separated by runs of
// bytes 0..32. Empty when there is none. Longer words are cut at 255.
ShortString FirstParameter();

// Shows text (NUL-terminated, at most 255 characters) and a line break on
// the text screen. Goes straight to the screen: redirecting the program's
// standard output does not capture it (on DOS).
void WriteConsoleLine(const char *text);

// Blanks the text screen and puts the cursor at the top left.
void ClearTextScreen();

// Video mode 3: 80x25 colour text, blank, default colours. The mode switch
// reloads the default DAC palette.
void SetTextMode80();

// Ends the program with this exit status; never returns.
[[noreturn]] void ExitProgram(uint8_t status);

// ---- Video BIOS and VGA --------------------------------------------------

// Sets a video mode through the video BIOS (only 0x13 is asked for).
void SetVideoMode(uint8_t mode);

// Video BIOS function 1Ah subfunction 0 (AX = 1A00h, BX = 0); returns BL:
// 7 VGA with analogue mono display, 8 VGA with analogue colour display,
// 0x0B/0x0C MCGA, 0 when the BIOS lacks the function.
uint8_t QueryDisplayCombination();

// Mode 13h frame buffer: 64000 bytes at A000:0000, pixel (x, y) at byte
// 320*y + x, each byte a palette index that shows at once. On DOS it lies
// outside the program's segment, so it is written through this call:
// bytes offset .. offset + count - 1 become value. offset + count <= 64000.
static const uint16_t kScreenBytes = 64000;
void FillScreenMemory(uint16_t offset, uint8_t value, uint16_t count);

// DAC write index (port 3C8h): the next data byte goes to this colour.
void SetDacWriteIndex(uint8_t index);

// DAC data (port 3C9h), a 6-bit level 0..63. Three writes in a row set red,
// green and blue of the current colour, which then advances by one. The DAC
// keeps its place between writes, also in the middle of a colour.
void WriteDacData(uint8_t level);

// Returns as soon as bit 3 of the input status register (port 3DAh) is set,
// that is while a vertical retrace is in progress. It does not wait for a
// retrace in progress to end first.
void WaitRetrace();

// ---- Speaker, time and keyboard --------------------------------------------

// Square wave of hz Hz through PIT channel 2 (divisor 1193182 div hz) until
// the next ToneOn or ToneOff. 18 Hz or less is ignored: what sounded goes on.
void ToneOn(uint16_t hz);
void ToneOff();

// Returns after ms milliseconds.
void PauseMs(uint16_t ms);

// True when a key waits in the BIOS keyboard queue; takes nothing from it.
bool KeyWaiting();

// Takes one key. An ordinary key gives its character; an extended key
// (arrows, Page Up/Down, Alt+letter, ...) gives 0 now and its scan code on
// the next call. Waits for a key when none is there.
uint8_t NextKey();

// ---- Files -----------------------------------------------------------------
//
// Names are relative to the current directory, at most 255 characters, and
// match as DOS matches them: without regard to letter case.
//
// File error state: a failed operation sets it. OpenFile, CreateText and
// ReplaceFile each begin with the state clear, so one file's failure does
// not outlive that file. While it is set, WriteTextLine writes nothing;
// every other operation still takes place. Reading, seeking or measuring a
// file that is not open does nothing (its length reads as 0) and sets the
// state. Critical errors never prompt the user: they fail like any other.

// DOS find-first: 0 when an entry matching name and admitted by the
// attribute mask exists, else a DOS error code. Leaves the error state as
// it is.
uint16_t FindEntry(const char *name, uint8_t attributes);

// Opens an existing file for reading as a stream of bytes.
void OpenFile(const char *name);

// The open file's length in bytes; the read position does not move.
uint32_t FileLength();

// Reads up to count bytes at the read position and returns how many came.
// Fewer than count (as at the end of the file) sets the error state; a
// count of 0 reads nothing and is no error.
uint16_t ReadBlock(void *destination, uint16_t count);

// Moves the read position to an absolute byte position.
void SeekTo(uint32_t position);

void CloseFile();

// Creates (or truncates) a text file; WriteTextLine adds text and CR LF;
// CloseText closes it. No end-of-file marker is written. A host whose
// folders others share may keep the file under a private name of its own
// until ReplaceFile moves it into place; ReplaceFile and DeleteFile of the
// name given here then act on that private file, and on nothing else.
void CreateText(const char *name);
void WriteTextLine(const char *text);
void CloseText();

// Puts file `from` in the place of file `to`, which need not exist: after
// it, `to` has the contents `from` had and `from` is gone. Where the host
// can, `to` is never seen missing or half-written.
void ReplaceFile(const char *from, const char *to);

// Removes a file; a missing file is no failure.
void DeleteFile(const char *name);

// True when an operation has failed since the last OpenFile, CreateText or
// ReplaceFile began.
bool FileFailed();

// ---- Memory and random numbers -------------------------------------------

// Takes a block from the program's 16384-byte heap; null when the heap
// cannot give that much, as the DOS heap would refuse it.
void *TakeMemory(uint16_t bytes);
void ReleaseMemory(void *block, uint16_t bytes);

// 0 .. n-1 from the 32-bit linear congruential generator
// seed := seed * 134775813 + 1, value := (seed div 65536) mod n.
// The seed is 0 at start, so every run draws the same sequence.
uint16_t RandomBelow(uint16_t n);
