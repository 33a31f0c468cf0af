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
// exists, AX=4300h/4301h read and set the attributes in CX (01h read-only,
// 10h directory). Names match without regard to letter case. Critical
// errors come back as failures (see the int 24h handler in start.S).
//
// The step script is written under a scratch name and renamed into place.
// On DOS that name keeps 8.3 form; when DOS cannot create it (a folder or
// a read-only file holds it), the text goes under the next of
// kSubstitutes names instead (gkfile02.tm1 ... .tm9), and ReplaceFile and
// DeleteFile, asked for the scratch name, act on the one really used, so
// nothing planted there is touched. DOS will not delete or rename over a
// read-only file: the target's read-only bit is cleared first, so a
// read-only gkfile02.bat is replaced, as on the other machines. Before
// the rename, find-first confirms that the closed scratch file holds every
// byte written (a full disk that a drive reports wrongly leaves it short).
#include "platform/dos/dos.h"

namespace {

const uint16_t kNoHandle = 0xFFFF;
const uint16_t kFileNotFound = 2;
const uint8_t kReadOnly = 0x01;
const uint8_t kDirectory = 0x10;
const uint8_t kPlainFiles = 0x27;  // read-only, hidden, system, archive
const uint8_t kSearchSize = 0x1A;  // the size's place in the search area
const uint8_t kSubstitutes = 9;
const uint8_t kLongestName = 64;

uint16_t OpenHandle = kNoHandle;  // OpenFile's file
uint16_t TextHandle = kNoHandle;  // CreateText's file
const char *TextAsked = "";       // the name CreateText was given
char TextName[kLongestName + 1];  // the name its file has
uint32_t TextBytes;               // written to it
bool FileError;
uint8_t SearchArea[43];  // find-first's disk transfer area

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
    if (!Dos(r) || static_cast<uint16_t>(r.ax) != count) return false;
    TextBytes += count;
    return true;
}

uint16_t TextLength(const char *text) {
    uint16_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

bool SameName(const char *a, const char *b) {
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

// The name a file of the program really has: the scratch file may have
// gone under a substitute.
const char *OnDisk(const char *name) { return SameName(name, TextAsked) ? TextName : name; }

// A read-only file loses that bit (its other attributes stay), so that DOS
// lets it be deleted or renamed over; folders and missing names are left.
void MakeWritable(const char *name) {
    Registers r = {};
    r.ax = 0x4300;
    r.dx = NearOffset(name);
    if (!Dos(r) || (r.cx & kDirectory) != 0 || (r.cx & kReadOnly) == 0) return;
    r.cx &= ~static_cast<uint32_t>(kReadOnly);
    r.ax = 0x4301;
    r.dx = NearOffset(name);
    Dos(r);
}

// Delete, where a missing file is no failure.
bool RemoveFile(const char *name) {
    MakeWritable(name);
    Registers r = {};
    r.ax = 0x4100;
    r.dx = NearOffset(name);
    return Dos(r) || static_cast<uint16_t>(r.ax) == kFileNotFound;
}

// Find-first into the program's own disk transfer area, which is in place
// only for the call: the one the program found is back afterwards, also
// when the program ends. 0 or DOS's error code; the entry's size in *size.
uint16_t FindFirst(const char *name, uint8_t attributes, uint32_t *size) {
    Registers r = {};
    r.ax = 0x2F00;
    DosSegment = DataSegment();
    CallDosWithSegment(r);
    const uint16_t found_segment = DosSegment;
    const uint32_t found_offset = r.bx;
    r = {};
    r.ax = 0x1A00;
    r.dx = NearOffset(SearchArea);
    CallDos(r);
    r = {};
    r.ax = 0x4E00;
    r.cx = attributes;
    r.dx = NearOffset(name);
    const uint16_t status = Dos(r) ? 0 : static_cast<uint16_t>(r.ax);
    if (size != nullptr) {
        *size = SearchArea[kSearchSize] | SearchArea[kSearchSize + 1] << 8 |
                static_cast<uint32_t>(SearchArea[kSearchSize + 2]) << 16 |
                static_cast<uint32_t>(SearchArea[kSearchSize + 3]) << 24;
    }
    r = {};
    r.ax = 0x1A00;
    r.dx = found_offset;
    DosSegment = found_segment;
    CallDosWithSegment(r);
    return status;
}

// Creates or truncates `name` as the text file; DOS's error code or 0.
uint16_t CreateAs(const char *name) {
    Registers r = {};
    r.ax = 0x3C00;
    r.cx = 0;  // a plain file
    r.dx = NearOffset(name);
    if (!Dos(r)) return static_cast<uint16_t>(r.ax);
    TextHandle = static_cast<uint16_t>(r.ax);
    return 0;
}

}  // namespace

uint16_t DosSegment;  // declared in dos.h

uint16_t FindEntry(const char *name, uint8_t attributes) { return FindFirst(name, attributes, nullptr); }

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
    TextHandle = kNoHandle;
    TextBytes = 0;
    TextAsked = name;
    uint8_t length = 0;
    while (name[length] != 0 && length < kLongestName) {
        TextName[length] = name[length];
        ++length;
    }
    TextName[length] = 0;
    uint16_t error = length == 0 || name[length] != 0 ? kFileNotFound : CreateAs(TextName);
    // Something in the way that DOS will not truncate: the substitutes,
    // the name's last character made 1 to 9. (DOS answers "access
    // denied" for a folder or a read-only file; DOSBox, for a folder,
    // "path not found": any failure tries the next name.)
    for (uint8_t i = 1; error != 0 && length > 0 && i <= kSubstitutes; ++i) {
        TextName[length - 1] = static_cast<char>('0' + i);
        error = CreateAs(TextName);
    }
    if (error != 0) {
        // No scratch file: the names tried are someone else's.
        TextName[0] = 0;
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
    uint32_t size = 0;
    if (!FileError && (FindFirst(TextName, kPlainFiles, &size) != 0 || size != TextBytes)) FileError = true;
}

void ReplaceFile(const char *from, const char *to) {
    // DOS will not rename onto an existing name: the old file goes first.
    FileError = false;
    Registers r = {};
    r.ax = 0x5600;
    r.dx = NearOffset(OnDisk(from));
    r.di = NearOffset(to);
    if (!RemoveFile(to) || !Dos(r)) FileError = true;
}

void DeleteFile(const char *name) {
    const char *target = OnDisk(name);
    if (target[0] != 0 && !RemoveFile(target)) FileError = true;
}

bool FileFailed() { return FileError; }
