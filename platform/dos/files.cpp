// Files through DOS (int 21h), by handle.
//
// DOS facts relied on: every call reports a failure with the carry flag
// and an error code in AX. AH=1Ah sets the disk transfer area that
// find-first (AH=4Eh, CX = attribute mask) fills; by default it lies on
// the command tail in the PSP, so the program gives it a place of its own.
// AX=3D00h opens read-only, AH=3Ch creates or truncates, AH=3Fh reads and
// AH=40h writes up to CX bytes (AH=40h with CX = 0 would cut the file
// there, so nothing empty is written), AX=42xxh moves the position (00h from
// the start, 01h from here, 02h from the end) and answers it in DX:AX,
// AH=3Eh closes (and only then does the file reach the disk whole), AH=41h
// deletes, AH=56h renames DS:DX to ES:DI and fails when the new name
// exists. Names match without regard to letter case. Critical errors
// come back as failures (see the int 24h handler in start.S).
#include "platform/dos/dos.h"

namespace {

const uint16_t kNoHandle = 0xFFFF;
const uint16_t kFileNotFound = 2;

uint16_t OpenHandle = kNoHandle;  // OpenFile's file
uint16_t TextHandle = kNoHandle;  // CreateText's file
bool FileError;
uint8_t SearchArea[43];           // find-first's disk transfer area

// One DOS call; false when it failed.
bool Dos(Registers &r) {
    CallDos(r);
    return !r.carry;
}

bool CloseHandle(uint16_t handle) {
    Registers r = {};
    r.ax = 0x3E00;
    r.bx = handle;
    return Dos(r);
}

// Moves the position of OpenHandle; the new position, or false.
bool MoveTo(uint8_t origin, uint32_t offset, uint32_t &position) {
    Registers r = {};
    r.ax = 0x4200 | origin;
    r.bx = OpenHandle;
    r.cx = offset >> 16;
    r.dx = offset & 0xFFFF;
    if (!Dos(r)) return false;
    position = (r.dx & 0xFFFF) << 16 | (r.ax & 0xFFFF);
    return true;
}

bool WriteBytes(const char *bytes, uint16_t count) {
    if (count == 0) return true;
    Registers r = {};
    r.ax = 0x4000;
    r.bx = TextHandle;
    r.cx = count;
    r.dx = NearOffset(bytes);
    return Dos(r) && static_cast<uint16_t>(r.ax) == count;
}

uint16_t TextLength(const char *text) {
    uint16_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Delete, where a missing file is no failure.
bool RemoveFile(const char *name) {
    Registers r = {};
    r.ax = 0x4100;
    r.dx = NearOffset(name);
    return Dos(r) || static_cast<uint16_t>(r.ax) == kFileNotFound;
}

}  // namespace

uint16_t FindEntry(const char *name, uint8_t attributes) {
    Registers r = {};
    r.ax = 0x1A00;
    r.dx = NearOffset(SearchArea);
    CallDos(r);
    r = {};
    r.ax = 0x4E00;
    r.cx = attributes;
    r.dx = NearOffset(name);
    return Dos(r) ? 0 : static_cast<uint16_t>(r.ax);
}

void OpenFile(const char *name) {
    FileError = false;
    if (OpenHandle != kNoHandle) CloseHandle(OpenHandle);
    Registers r = {};
    r.ax = 0x3D00;
    r.dx = NearOffset(name);
    if (Dos(r)) {
        OpenHandle = static_cast<uint16_t>(r.ax);
    } else {
        OpenHandle = kNoHandle;
        FileError = true;
    }
}

uint32_t FileLength() {
    uint32_t here, length, back;
    if (OpenHandle == kNoHandle || !MoveTo(1, 0, here) || !MoveTo(2, 0, length) || !MoveTo(0, here, back)) {
        FileError = true;
        return 0;
    }
    return length;
}

uint16_t ReadBlock(void *destination, uint16_t count) {
    if (OpenHandle == kNoHandle) {
        FileError = true;
        return 0;
    }
    uint16_t got = 0;
    while (got < count) {
        Registers r = {};
        r.ax = 0x3F00;
        r.bx = OpenHandle;
        r.cx = count - got;
        r.dx = NearOffset(static_cast<uint8_t *>(destination) + got);
        if (!Dos(r) || static_cast<uint16_t>(r.ax) == 0) break;
        got = static_cast<uint16_t>(got + r.ax);
    }
    if (got < count) FileError = true;
    return got;
}

void SeekTo(uint32_t position) {
    uint32_t now;
    if (OpenHandle == kNoHandle || !MoveTo(0, position, now)) FileError = true;
}

void CloseFile() {
    if (OpenHandle == kNoHandle || !CloseHandle(OpenHandle)) FileError = true;
    OpenHandle = kNoHandle;
}

void CreateText(const char *name) {
    FileError = false;
    if (TextHandle != kNoHandle) CloseHandle(TextHandle);
    Registers r = {};
    r.ax = 0x3C00;
    r.cx = 0;  // a plain file
    r.dx = NearOffset(name);
    if (Dos(r)) {
        TextHandle = static_cast<uint16_t>(r.ax);
    } else {
        TextHandle = kNoHandle;
        FileError = true;
    }
}

void WriteTextLine(const char *text) {
    if (FileError) return;
    if (TextHandle == kNoHandle || !WriteBytes(text, TextLength(text)) || !WriteBytes("\r\n", 2)) {
        FileError = true;
    }
}

void CloseText() {
    if (TextHandle == kNoHandle || !CloseHandle(TextHandle)) FileError = true;
    TextHandle = kNoHandle;
}

void ReplaceFile(const char *from, const char *to) {
    // DOS will not rename onto an existing name: the old file goes first.
    FileError = false;
    Registers r = {};
    r.ax = 0x5600;
    r.dx = NearOffset(from);
    r.di = NearOffset(to);
    if (!RemoveFile(to) || !Dos(r)) FileError = true;
}

void DeleteFile(const char *name) {
    if (!RemoveFile(name)) FileError = true;
}

bool FileFailed() { return FileError; }
