/*
 * Provides deterministic maths, hashed value noise, a xorshift generator and exact distance fields
 * for supersampled masks, and sets font text into masks. Sin reduces its argument by whole turns
 * and sums a fixed Taylor series, and Cos is Sin shifted by a quarter turn. Noise blends hashed
 * lattice values with a quintic fade; Fractal sums octaves of it at halving amplitude, rotating
 * and doubling the coordinates between octaves. A Mask's in[] is filled first, for example by
 * TextToMask. ComputeDistances must then run before Signed or Outward read dist_in and dist_out;
 * it builds both fields from two separable squared-distance transforms.
 */
#include "raster.h"

#include <cmath>
#include <limits>

namespace picgen {

double Clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

double Smoothstep(double e0, double e1, double x) {
    // Needs e0 != e1; t is clamped to [0, 1] before the cubic, so the result is 0 below e0 and 1
    // above e1.
    const double t = Clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

double Floor(double x) { return std::floor(x); }  // exact on every IEEE host

// Returns 0 for zero or negative input rather than NaN.
double Sqrt(double x) { return x <= 0 ? 0 : std::sqrt(x); }  // correctly rounded

namespace {
const double kPi = 3.14159265358979323846;
}

double Sin(double x) {
    // Reduce to [-pi, pi], then a Taylor series: plenty for drawing.
    const double turns = Floor(x / (2 * kPi) + 0.5);
    x -= turns * 2 * kPi;
    const double x2 = x * x;
    double term = x, sum = x;
    // Each term is the previous one times -x² / ((2k)(2k + 1)). With k running 1..11, the last
    // term added is x^23 / 23!.
    for (int k = 1; k < 12; ++k) {
        term = -term * x2 / double((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

double Cos(double x) { return Sin(x + kPi / 2); }

Color Gradient(const std::vector<GradientKey> &keys, double t) {
    // keys must be non-empty and sorted by at. A t below the first stop returns the first colour,
    // and a t past the last stop returns the last.
    if (t <= keys.front().at) return keys.front().color;
    for (size_t i = 1; i < keys.size(); ++i) {
        if (t <= keys[i].at) {
            // An earlier iteration would already have returned if t <= keys[i - 1].at, so here t >
            // keys[i - 1].at. The denominator is therefore positive for sorted keys, and two stops
            // at the same position are passed over without dividing by zero.
            const double f = (t - keys[i - 1].at) / (keys[i].at - keys[i - 1].at);
            return Mix(keys[i - 1].color, keys[i].color, f);
        }
    }
    return keys.back().color;
}

uint32_t Random::Next() {
    // A zero state would stay zero forever, which the constructor prevents by replacing a zero
    // seed.
    uint32_t x = state_;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state_ = x;
    return x;
}

// Keeps the top 24 bits and scales by 2^-24, giving values from 0 to 1 - 2^-24, never 1.
double Random::Unit() { return (Next() >> 8) * (1.0 / 16777216.0); }

namespace {

uint32_t Hash(int32_t x, int32_t y, uint32_t seed) {
    // Mixes x and y in with different multipliers and a rotate, then spreads the bits with
    // shift-xor-multiply steps. All arithmetic wraps in unsigned 32 bits, so results are the same
    // on every host.
    uint32_t h = seed * 0x27D4EB2Du;
    h ^= uint32_t(x) * 0x85EBCA6Bu;
    h = (h << 13) | (h >> 19);
    h ^= uint32_t(y) * 0xC2B2AE35u;
    h *= 0x165667B1u;
    h ^= h >> 15;
    h *= 0x9E3779B1u;
    h ^= h >> 13;
    return h;
}

// Divides by 2^24 - 1, so lattice values span [0, 1] inclusive, unlike Random::Unit.
double Lattice(int32_t x, int32_t y, uint32_t seed) { return (Hash(x, y, seed) >> 8) * (1.0 / 16777215.0); }

// 6t^5 - 15t^4 + 10t^3 is 0 at 0 and 1 at 1, with zero first and second derivatives at both ends,
// so cell edges show no creases.
double Fade(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

}  // namespace

double Noise(double x, double y, uint32_t seed) {
    // Floor keeps the fraction in [0, 1) for negative coordinates too: x = -0.3 gives cell -1 and
    // fraction 0.7.
    const double fx = Floor(x), fy = Floor(y);
    const int32_t ix = int32_t(fx), iy = int32_t(fy);
    const double tx = Fade(x - fx), ty = Fade(y - fy);
    const double a = Lattice(ix, iy, seed), b = Lattice(ix + 1, iy, seed);
    const double c = Lattice(ix, iy + 1, seed), d = Lattice(ix + 1, iy + 1, seed);
    const double top = a + (b - a) * tx, bottom = c + (d - c) * tx;
    // A bilinear blend of the four corners with faded weights; since each corner is in [0, 1], so
    // is the result.
    return top + (bottom - top) * ty;
}

double Fractal(double x, double y, uint32_t seed, int octaves) {
    // norm collects the amplitudes, so dividing by it keeps the sum in [0, 1]; three octaves give
    // norm 0.875. octaves must be at least 1, or the result is 0 / 0.
    double sum = 0, amp = 0.5, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        // Each octave uses its own seed, offset by 101 per octave, so octaves are uncorrelated.
        sum += amp * Noise(x, y, seed + uint32_t(o) * 101u);
        norm += amp;
        amp *= 0.5;
        // Rotate a little between octaves to hide the lattice.
        const double nx = x * 1.6 + y * 1.2, ny = -x * 1.2 + y * 1.6;
        x = nx + 17.3;
        y = ny + 9.1;
    }
    return sum / norm;
}

// ---- Masks and distance fields ------------------------------------------------

namespace {

// Felzenszwalb and Huttenlocher's exact squared Euclidean distance
// transform of one line: f holds 0 at feature samples and "infinity"
// elsewhere; d receives the squared distance to the nearest feature.
void Edt1D(const std::vector<double> &f, std::vector<double> &d, int n, std::vector<int> &v,
           std::vector<double> &z) {
    // v holds the sample indices whose parabolas form the lower envelope, and z holds the
    // boundaries between them. v needs room for n entries and z for n + 1.
    const double inf = std::numeric_limits<double>::infinity();
    int k = 0;
    v[0] = 0;
    z[0] = -inf;
    z[1] = inf;
    for (int q = 1; q < n; ++q) {
        // s is where the parabola rooted at q meets the one at v[k]. While that lies left of the
        // current boundary, the parabola at v[k] is hidden and is popped.
        double s = ((f[q] + double(q) * q) - (f[v[k]] + double(v[k]) * v[k])) / (2.0 * q - 2.0 * v[k]);
        while (s <= z[k]) {
            --k;
            s = ((f[q] + double(q) * q) - (f[v[k]] + double(v[k]) * v[k])) / (2.0 * q - 2.0 * v[k]);
        }
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = inf;
    }
    k = 0;
    // Walks the samples and the envelope together; k only ever increases, so the pass is linear.
    for (int q = 0; q < n; ++q) {
        while (z[k + 1] < q) ++k;
        const double dq = double(q) - v[k];
        d[q] = dq * dq + f[v[k]];
    }
}

// Squared distance from every sample to the nearest sample where
// feature[] is true (a large value when there is none).
std::vector<double> Edt2D(const std::vector<uint8_t> &feature, int w, int h) {
    const double big = 1e20;
    std::vector<double> grid(size_t(w) * h);
    for (size_t i = 0; i < grid.size(); ++i) grid[i] = feature[i] ? 0 : big;
    // The buffers are sized for the longer side so one set serves both the column pass and the row
    // pass.
    const int n = w > h ? w : h;
    std::vector<double> f(n), d(n), z(n + 1);
    std::vector<int> v(n);
    // Columns are transformed first and rows second; the separable passes together give the exact
    // 2D squared Euclidean distance.
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) f[y] = grid[size_t(y) * w + x];
        Edt1D(f, d, h, v, z);
        for (int y = 0; y < h; ++y) grid[size_t(y) * w + x] = d[y];
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) f[x] = grid[size_t(y) * w + x];
        Edt1D(f, d, w, v, z);
        for (int x = 0; x < w; ++x) grid[size_t(y) * w + x] = d[x];
    }
    return grid;
}

}  // namespace

void Mask::ComputeDistances() {
    std::vector<uint8_t> outside(in.size());
    // Complementing the mask makes to_out the squared distance from each sample to the nearest
    // outside sample.
    for (size_t i = 0; i < in.size(); ++i) outside[i] = in[i] ? 0 : 1;
    const std::vector<double> to_out = Edt2D(outside, width, height);
    const std::vector<double> to_in = Edt2D(in, width, height);
    dist_in.assign(in.size(), 0);
    dist_out.assign(in.size(), 0);
    // Subtracting half a sample measures to the boundary between samples, and dividing by scale
    // converts samples to canvas pixels. At scale 4, an inside sample next to an outside one gives
    // (1 - 0.5) / 4 = 0.125. Each sample fills only its own field; the other stays 0.
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i])
            dist_in[i] = (Sqrt(to_out[i]) - 0.5) / scale;
        else
            dist_out[i] = (Sqrt(to_in[i]) - 0.5) / scale;
    }
}

double Mask::Signed(int sx, int sy) const {
    // Clamping to the edge lets Outward's probes run off the grid safely.
    if (sx < 0) sx = 0;
    if (sy < 0) sy = 0;
    if (sx >= width) sx = width - 1;
    if (sy >= height) sy = height - 1;
    const size_t i = size_t(sy) * width + sx;
    // Negative inside and positive outside; the magnitude is never below 0.5 / scale.
    return in[i] ? -dist_in[i] : dist_out[i];
}

void Mask::Outward(int sx, int sy, double &nx, double &ny) const {
    const int r = 2;
    // Central differences over four samples point towards rising distance, which is outward.
    // Dividing by the spacing is unnecessary because the vector is normalised below.
    nx = Signed(sx + r, sy) - Signed(sx - r, sy);
    ny = Signed(sx, sy + r) - Signed(sx, sy - r);
    const double len = Sqrt(nx * nx + ny * ny);
    // A flat field, such as probes clamped onto the same sample or a symmetric spot, gives a zero
    // vector instead of a division by zero.
    if (len < 1e-9) {
        nx = 0;
        ny = 0;
        return;
    }
    nx /= len;
    ny /= len;
}

void TextToMask(Mask &mask, FontId font, const char *text, double x, double y, double cell_w, double cell_h,
                double shear) {
    const int h = FontHeight(font);
    const double bottom = y + h * cell_h;
    double pen = x;
    bool first = true;
    for (const char *p = text; *p; ++p) {
        const Glyph *g = FindGlyph(font, *p);
        if (!g) continue;
        // The gap is added only between glyphs that exist; characters without a glyph are skipped
        // and do not advance the pen.
        if (!first) pen += FontGap(font) * cell_w;
        first = false;
        auto block = [g](int i, int j) {
            return i >= 0 && j >= 0 && i < g->width && j < g->height && g->rows[j][i] == '#';
        };
        // The right edge includes the largest shear shift, which happens at the glyph's top row.
        const double left = pen, right = pen + g->width * cell_w + shear * h * cell_h;
        // The sample box is padded by 1 and 2 samples so that flooring cannot cut off any edge
        // sample.
        const int sx0 = int(Floor(left * mask.scale)) - 1, sx1 = int(Floor(right * mask.scale)) + 2;
        const int sy0 = int(Floor(y * mask.scale)) - 1, sy1 = int(Floor(bottom * mask.scale)) + 2;
        for (int sy = sy0; sy <= sy1; ++sy) {
            if (sy < 0 || sy >= mask.height) continue;
            const double py = (sy + 0.5) / mask.scale;
            const double v = (py - y) / cell_h;
            for (int sx = sx0; sx <= sx1; ++sx) {
                if (sx < 0 || sx >= mask.width) continue;
                const double px = (sx + 0.5) / mask.scale;
                // Removing shear × (bottom - py) slants the glyph: the bottom row is not shifted,
                // and higher rows are sampled further right.
                const double u = (px - pen - shear * (bottom - py)) / cell_w;
                // Ink is only ever set, never cleared, so repeated calls combine their shapes on
                // one mask.
                if (ChamferedInside(u, v, block)) mask.in[size_t(sy) * mask.width + sx] = 1;
            }
        }
        pen += g->width * cell_w;
    }
}

double TextWidthPixels(FontId font, const char *text, double cell_w) {
    return TextWidth(font, text) * cell_w;
}

}  // namespace picgen
