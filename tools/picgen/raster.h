// Drawing helpers of the picture generator: colours, a 320 x 200 canvas,
// deterministic maths, noise, shapes and distance fields.
//
// Determinism: the pictures must come out byte for byte the same on every
// run and every host. Everything here uses only +, -, *, / and sqrt on
// doubles (all correctly rounded by IEEE 754), no library sin/cos/exp/pow
// (whose last bits differ between C libraries), and the build turns off
// contraction into fused multiply-adds (-ffp-contract=off).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "font.h"

namespace picgen {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

// A colour in 6-bit DAC levels (0..63 per component), as doubles.
struct Color {
    double r, g, b;
};

inline Color operator+(Color a, Color b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Color operator-(Color a, Color b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline Color operator*(Color a, double k) { return {a.r * k, a.g * k, a.b * k}; }
inline Color Mix(Color a, Color b, double t) { return a + (b - a) * t; }

double Clamp(double v, double lo, double hi);
double Smoothstep(double e0, double e1, double x);
double Sin(double x);
double Cos(double x);
double Sqrt(double x);
double Floor(double x);

// Piecewise linear colour gradient through key colours at positions 0..1.
struct GradientKey {
    double at;
    Color color;
};
Color Gradient(const std::vector<GradientKey> &keys, double t);

// A small xorshift generator with a fixed seed: the only randomness.
class Random {
public:
    explicit Random(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    uint32_t Next();
    double Unit();  // [0, 1)
    double Range(double lo, double hi) { return lo + (hi - lo) * Unit(); }

private:
    uint32_t state_;
};

// Value noise in [0, 1] with smooth interpolation, and its fractal sum.
double Noise(double x, double y, uint32_t seed);
double Fractal(double x, double y, uint32_t seed, int octaves);

// The full-colour picture before it is reduced to the palette. Each pixel
// also says how much ordered dithering it may take (0 = none: edges and
// lettering stay crisp) and may carry a fixed palette index that bypasses
// the reduction (the menu's item lettering).
struct Canvas {
    std::vector<Color> color = std::vector<Color>(kWidth * kHeight, Color{0, 0, 0});
    std::vector<double> dither = std::vector<double>(kWidth * kHeight, 0.0);
    std::vector<int> fixed = std::vector<int>(kWidth * kHeight, -1);

    Color &At(int x, int y) { return color[y * kWidth + x]; }
};

// A binary mask at a multiple of the canvas resolution (supersampled), with
// its distance fields: for each sample, the distance in canvas pixels to the
// nearest sample of the other kind.
struct Mask {
    int scale = 4;
    int width = 0, height = 0;  // in samples
    std::vector<uint8_t> in;
    std::vector<double> dist_in;   // > 0 inside: distance to the outside
    std::vector<double> dist_out;  // > 0 outside: distance to the inside

    Mask(int scale_)
        : scale(scale_), width(kWidth * scale_), height(kHeight * scale_), in(size_t(width) * height, 0) {}
    bool Get(int sx, int sy) const {
        if (sx < 0 || sy < 0 || sx >= width || sy >= height) return false;
        return in[size_t(sy) * width + sx] != 0;
    }
    // Signed distance (canvas pixels), negative inside.
    double Signed(int sx, int sy) const;
    // Unit vector pointing out of the shape at a sample (from the signed
    // distance's gradient).
    void Outward(int sx, int sy, double &nx, double &ny) const;
    void ComputeDistances();
};

// Chamfered upscaling of a block bitmap: the shape whose outline follows
// marching squares over the block centres, so that staircases become 45
// degree edges and corners are cut. (u, v) in block units, blocks
// [0, w) x [0, h); block(i, j) says whether a block is ink.
template <typename Block>
bool ChamferedInside(double u, double v, Block block);

// Text set in a font and laid onto a mask, smoothed as above: the text's
// top-left at (x, y) canvas pixels, cell size in canvas pixels, and a
// horizontal shear (italic: x moves right by shear * (height - v)).
void TextToMask(Mask &mask, FontId font, const char *text, double x, double y, double cell_w, double cell_h,
                double shear);
double TextWidthPixels(FontId font, const char *text, double cell_w);  // shear not included

// Text set pixel for pixel at an integer scale: calls plot(x, y) for each
// pixel of ink.
template <typename Plot>
void DrawPixelText(FontId font, const char *text, int x, int y, int scale, Plot plot);

}  // namespace picgen

#include "raster_inl.h"
