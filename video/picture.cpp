// The picture loader: a 320x200 PCX file with 8 bits per pixel and a
// 256-colour palette at its end, decoded straight into the mode 13h frame
// buffer through one 8192-byte read buffer.
//
// File layout relied on: a 128-byte header (skipped, no field is read),
// run-length coded pixels laid row after row as one stream of 64000 bytes,
// and last the palette, 256 x (red, green, blue) with 8-bit components.
// PCX run-length code: a byte with both top bits set carries a count in its
// low six bits (0..63) and is followed by the byte to repeat; any other
// byte is one pixel.
#include "launcher/gkmenu.h"

namespace {

const uint16_t kBufferBytes = 8192;
const uint16_t kHeaderBytes = 128;
const uint16_t kPaletteBytes = 768;

// The decoder's view of the file: the read buffer, how many bytes the last
// fill delivered, and how many of the file's bytes are still to be asked for.
struct PixelSource {
    uint8_t *buffer;
    uint16_t delivered;
    uint16_t position;
    int32_t left;
};

void FillBuffer(PixelSource &source) {
    if (source.left >= 0) {
        const uint16_t ask = source.left < kBufferBytes ? static_cast<uint16_t>(source.left) : kBufferBytes;
        source.delivered = ReadBlock(source.buffer, ask);
    } else {
        // Already read to the end: asking again delivers nothing and counts
        // as a short read.
        ReadBlock(source.buffer, kBufferBytes);
        source.delivered = 0;
    }
    source.left -= kBufferBytes;
    source.position = 0;
}

// Takes the next byte of the pixel stream. Once the file has delivered all
// its bytes there is no next byte, and decoding ends: a missing or truncated
// file then leaves the rest of the screen in colour 0 instead of decoding
// stale buffer contents for ever.
bool TakeByte(PixelSource &source, uint8_t &byte) {
    if (source.position >= source.delivered) return false;
    byte = source.buffer[source.position++];
    if (source.position == kBufferBytes) FillBuffer(source);
    return true;
}

// Pixels go to the frame buffer a run at a time; equal neighbours join.
struct ScreenWriter {
    uint16_t out;
    uint16_t run_start;
    uint8_t run_value;
};

void FlushRun(ScreenWriter &writer) {
    if (writer.out > writer.run_start) {
        FillScreenMemory(writer.run_start, writer.run_value, writer.out - writer.run_start);
    }
    writer.run_start = writer.out;
}

void WritePixels(ScreenWriter &writer, uint8_t value, uint8_t count) {
    const uint16_t room = kScreenBytes - writer.out;
    const uint16_t n = count < room ? count : room;  // beyond the screen: dropped
    if (n == 0) return;
    if (value != writer.run_value) {
        FlushRun(writer);
        writer.run_value = value;
    }
    writer.out += n;
}

void DecodePixels(PixelSource &source) {
    ScreenWriter writer = {0, 0, 0};
    uint8_t b;
    while (writer.out < kScreenBytes && TakeByte(source, b)) {
        if ((b & 0xC0) == 0xC0) {
            uint8_t v;
            if (!TakeByte(source, v)) break;
            WritePixels(writer, v, b & 0x3F);
        } else {
            WritePixels(writer, b, 1);
        }
    }
    FlushRun(writer);
    if (writer.out < kScreenBytes) FillScreenMemory(writer.out, 0, kScreenBytes - writer.out);
}

}  // namespace

void LoadPicture(const char *name) {
    uint8_t *buffer = static_cast<uint8_t *>(TakeMemory(kBufferBytes));
    if (buffer == nullptr) return;  // the 16 KB heap always has room for it

    OpenFile(name);
    const uint32_t length = FileLength();
    ReadBlock(buffer, kHeaderBytes);

    // FAT keeps files below 4 GB and DOS below 2 GB, but a host folder can
    // hold a longer one: it reads as the longest a signed count can hold,
    // so that counting the bytes still to come never overflows.
    const int32_t readable = length > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(length);
    PixelSource source = {buffer, 0, 0, readable - kHeaderBytes};
    FillBuffer(source);
    DecodePixels(source);

    // The palette is the file's last 768 bytes, wherever they lie.
    SeekTo(length > kPaletteBytes ? length - kPaletteBytes : 0);
    ReadBlock(CurrentPalette.bytes, kPaletteBytes);
    for (uint16_t j = 0; j < kPaletteBytes; ++j) TargetPalette.bytes[j] = CurrentPalette.bytes[j] / 4;
    TargetPalette.bytes[0] = TargetPalette.bytes[1] = TargetPalette.bytes[2] = 0;  // colour 0 black
    CurrentPalette = TargetPalette;

    CloseFile();
    ReleaseMemory(buffer, kBufferBytes);
}
