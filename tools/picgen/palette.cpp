/*
 * Builds the shared palette from a table of ramps and turns a full-colour canvas into palette
 * indices. Ramps() holds a static table in which each ramp has a first index, a count and gradient
 * stops. BasePalette samples each ramp's gradient evenly across its index range, rounds the result
 * to 6-bit levels and marks those entries, plus index 0, as usable. Reduce walks the canvas row by
 * row. It copies fixed indices through unchanged; for every other pixel it scales the colour by a
 * 4x4 ordered-dither offset and lets Nearest pick the closest usable entry by a weighted squared
 * distance.
 */
#include "palette.h"

namespace picgen {

// Built once on first call and returned by reference. The ranges are contiguous, with each first +
// count equal to the next ramp's first (16 + 32 = 48, 48 + 16 = 64, ..., 224 + 16 = 240), so no
// two ramps write the same index.
const std::vector<Ramp> &Ramps() {
    // One ramp a line or two, its stops in order; the formatter would put
    // every number on a line of its own.
    // clang-format off
    static const std::vector<Ramp> ramps = {
        {"space", kSpaceRamp, 32,
         {{0.0, {0, 0, 1}}, {0.15, {1, 1, 5}}, {0.35, {3, 2, 11}}, {0.55, {7, 4, 17}}, {0.75, {13, 7, 24}},
          {1.0, {24, 14, 34}}}},
        {"nebula", kNebulaRamp, 16,
         {{0.0, {5, 1, 7}}, {0.3, {15, 4, 17}}, {0.6, {30, 10, 29}}, {0.85, {44, 22, 40}}, {1.0, {56, 40, 52}}}},
        {"grey", kGreyRamp, 32,
         {{0.0, {1, 1, 2}}, {0.25, {10, 10, 14}}, {0.55, {28, 29, 35}}, {0.8, {47, 48, 54}}, {1.0, {63, 63, 63}}}},
        {"planet", kPlanetRamp, 32,
         {{0.0, {1, 0, 1}}, {0.12, {6, 2, 2}}, {0.3, {16, 6, 3}}, {0.48, {29, 13, 5}}, {0.64, {42, 23, 9}},
          {0.78, {52, 35, 17}}, {0.9, {59, 48, 31}}, {1.0, {63, 59, 47}}}},
        {"ring", kRingRamp, 16,
         {{0.0, {3, 3, 4}}, {0.3, {14, 12, 11}}, {0.6, {30, 27, 23}}, {0.85, {46, 42, 36}}, {1.0, {58, 55, 50}}}},
        {"chrome sky", kChromeSkyRamp, 32,
         {{0.0, {0, 1, 6}}, {0.2, {2, 7, 20}}, {0.42, {8, 20, 40}}, {0.65, {22, 38, 56}}, {0.85, {44, 54, 63}},
          {1.0, {63, 63, 63}}}},
        {"chrome earth", kChromeEarthRamp, 32,
         {{0.0, {3, 1, 0}}, {0.18, {12, 4, 1}}, {0.38, {26, 11, 2}}, {0.58, {42, 22, 5}}, {0.76, {54, 36, 12}},
          {0.9, {62, 52, 28}}, {1.0, {63, 62, 48}}}},
        {"atmosphere", kAtmosphereRamp, 16,
         {{0.0, {1, 3, 6}}, {0.3, {4, 12, 20}}, {0.6, {11, 27, 41}}, {0.85, {24, 43, 57}}, {1.0, {36, 54, 63}}}},
        {"steel", kSteelRamp, 16,
         {{0.0, {2, 3, 6}}, {0.3, {9, 12, 19}}, {0.6, {22, 27, 36}}, {0.85, {38, 43, 52}}, {1.0, {54, 58, 63}}}},
    };
    // clang-format on

    return ramps;
}

PaletteLevels BasePalette() {
    PaletteLevels p;
    // Entries outside the ramps (1-15 and 240-255) stay zero and unusable from
    // value-initialisation, so Reduce never picks them unless a caller marks them.
    p.usable[0] = true;  // black
    for (const Ramp &r : Ramps()) {
        for (int i = 0; i < r.count; ++i) {
            // t = i / (count - 1), so the first entry takes the gradient at 0 and the last at
            // exactly 1 (count 32: i = 31 gives 1.0). A count of 1 would divide by zero.
            const Color c = Gradient(r.keys, double(i) / (r.count - 1));
            auto &l = p.level[r.first + i];
            // Rounds to the nearest level with floor(x + 0.5), so 12.5 becomes 13, then clamps to
            // 0..63.
            l[0] = uint8_t(Clamp(Floor(c.r + 0.5), 0, 63));
            l[1] = uint8_t(Clamp(Floor(c.g + 0.5), 0, 63));
            l[2] = uint8_t(Clamp(Floor(c.b + 0.5), 0, 63));
            p.usable[r.first + i] = true;
        }
    }
    return p;
}

namespace {

// Squared distance with weights 3, 4 and 2 on red, green and blue, so green differences count
// most. No square root is taken because callers only compare results.
double Distance(const std::array<uint8_t, 3> &l, Color c) {
    const double dr = l[0] - c.r, dg = l[1] - c.g, db = l[2] - c.b;
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// Each value 0..15 appears exactly once. It is indexed by the low two bits of y and x, so the
// pattern repeats every 4 pixels.
const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

}  // namespace

// The strict < keeps the lowest index on ties. If no entry is usable, the result is 0.
int Nearest(const PaletteLevels &palette, Color c) {
    int best = 0;
    double best_d = 1e30;
    for (int i = 0; i < 256; ++i) {
        if (!palette.usable[i]) continue;
        const double d = Distance(palette.level[i], c);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

std::vector<uint8_t> Reduce(const Canvas &canvas, const PaletteLevels &palette) {
    std::vector<uint8_t> out(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int i = y * kWidth + x;
            if (canvas.fixed[i] >= 0) {
                out[i] = uint8_t(canvas.fixed[i]);
                continue;
            }
            // (k + 0.5) / 16 - 0.5 ranges from -15/32 to +15/32, so k = 0 gives -0.46875 × dither.
            // A pixel with dither 0 gets no offset.
            const double offset = ((kBayer[y & 3][x & 3] + 0.5) / 16.0 - 0.5) * canvas.dither[i];
            Color c = canvas.color[i];
            // Dither along the colour's own brightness so the hue holds.
            const double top = c.r > c.g ? (c.r > c.b ? c.r : c.b) : (c.g > c.b ? c.g : c.b);
            // Very dark pixels are left undithered because a tiny top would make k huge. k scales
            // all three channels alike, so their ratios hold and the brightest channel moves by
            // exactly offset before clamping: top 20 with offset 0.5 gives k = 1.025, so 20
            // becomes 20.5.
            if (top > 0.25) {
                const double k = 1 + offset / top;
                c = {Clamp(c.r * k, 0, 63), Clamp(c.g * k, 0, 63), Clamp(c.b * k, 0, 63)};
            }
            out[i] = uint8_t(Nearest(palette, c));
        }
    }
    return out;
}

}  // namespace picgen
