/*
 * Turns an X window dump into 8-bit RGB rows, and turns a picture decoded by the program's own
 * loader into the same kind of colours, so that the two can be compared pixel by pixel. ParseXwd
 * reads the fixed header words and unpacks each 32-bit pixel through the dump's channel masks.
 * Decoded runs LoadPicture on the simulated PC and copies out the screen and TargetPalette.
 * PixelsAmiss scales every picture pixel into a place in the window, samples that spot and
 * compares it with Rgb8's expansion of the palette entry.
 */
#include "support/window_picture.h"

#include <string.h>

#include <algorithm>

#include "launcher/gkmenu.h"
#include "platform/sim/sim.h"

namespace {

uint32_t BigEndian32(const std::string &s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint8_t(s[at + 3]);
}

}  // namespace

// A header of big-endian words, the window name, the colour map, then the
// pixels.
bool ParseXwd(const std::string &dump, Image &image) {
    // Every header word read below lies within these first 100 bytes.
    if (dump.size() < 100) return false;
    const uint32_t header_size = BigEndian32(dump, 0);
    const uint32_t width = BigEndian32(dump, 16), height = BigEndian32(dump, 20);
    const uint32_t byte_order = BigEndian32(dump, 28), bits_per_pixel = BigEndian32(dump, 44);
    const uint32_t bytes_per_line = BigEndian32(dump, 48);
    const uint32_t masks[3] = {BigEndian32(dump, 56), BigEndian32(dump, 60), BigEndian32(dump, 64)};
    const uint32_t colours = BigEndian32(dump, 76);
    // Each colour-map entry takes 12 bytes, so the pixels start after the header (which holds the
    // window name) and the map: e.g. a header of 104 bytes with 256 colours puts them at 104 +
    // 3072 = 3176.
    const size_t pixels_at = header_size + 12 * static_cast<size_t>(colours);
    if (bits_per_pixel != 32 || dump.size() < pixels_at + static_cast<size_t>(bytes_per_line) * height)
        return false;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.rgb.resize(static_cast<size_t>(width) * height * 3);
    int shifts[3];
    // The shift of each mask's lowest set bit: a red mask of 0xFF0000 gives 16, so red = (v &
    // mask) >> 16.
    for (int c = 0; c < 3; ++c) shifts[c] = __builtin_ctz(masks[c]);
    // Tests poll screenshots against the program's timing, so this loop
    // stays lean even in unoptimised, sanitized builds.
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(dump.data());
    uint8_t *out = image.rgb.data();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *p = bytes + pixels_at + static_cast<size_t>(y) * bytes_per_line;
        for (uint32_t x = 0; x < width; ++x, p += 4, out += 3) {
            // Byte order 0 stores the least significant byte first.
            const uint32_t v = byte_order == 0 ? (p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24)
                                               : (uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
            for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((v & masks[c]) >> shifts[c]);
        }
    }
    return true;
}

void Picture::Rgb8(int i, uint8_t out[3]) const {
    for (int c = 0; c < 3; ++c) {
        const uint8_t level = rgb6[3 * index[i] + c];
        // Copying the top two bits into the low two spreads 0..63 over 0..255: 63 gives 255, 0
        // gives 0, and 32 gives 128 | 2 = 130.
        out[c] = static_cast<uint8_t>((level << 2) | (level >> 4));
    }
}

Picture Decoded(const char *name) {
    SimOptions options;
    options.echo_console = false;
    RunOnSimulatedPc([&] { LoadPicture(name); }, options);
    Picture p;
    p.index.assign(SimScreen(), SimScreen() + kScreenBytes);
    p.rgb6.assign(TargetPalette.bytes, TargetPalette.bytes + 768);
    return p;
}

int PixelsAmiss(const Image &window, const Picture &picture, const int place[4],
                const std::vector<uint8_t> &skip) {
    int amiss = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const int i = y * 320 + x;
            if (std::find(skip.begin(), skip.end(), picture.index[i]) != skip.end()) continue;
            // Centre sampling: with place width 640, x = 10 gives 10.5 * 640 / 320 = 21 columns
            // past place[0].
            const int wx = place[0] + static_cast<int>((x + 0.5) * place[2] / 320);
            const int wy = place[1] + static_cast<int>((y + 0.5) * place[3] / 200);
            // A picture that does not fit inside the window counts as all 64000 pixels amiss.
            if (wx >= window.width || wy >= window.height) return 64000;
            uint8_t want[3];
            picture.Rgb8(i, want);
            if (memcmp(window.At(wx, wy), want, 3) != 0) ++amiss;
        }
    }
    return amiss;
}
