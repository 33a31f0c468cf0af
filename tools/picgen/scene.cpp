/*
 * Paints the full-colour layers of a Canvas: a starry nebula sky, a ringed planet, bevelled metal
 * shapes from a Mask, halos, glints and small pixel text. Alongside colour, the painters set the
 * per-pixel dither that Reduce applies. The sky and the planet set positive amounts, while stars,
 * glints, text and metal ink set it to 0 so they stay crisp. DrawSpace overwrites every pixel, so
 * anything painted before it is lost. DrawPlanet, DrawMetal and DrawHalo blend over the existing
 * colour, and the two mask painters need a mask whose ComputeDistances has already run.
 */
#include "scene.h"

namespace picgen {

namespace {

// Additive and clamped to 0..63 per channel; pixels off the canvas are ignored.
void Add(Canvas &canvas, int x, int y, Color c) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
    Color &p = canvas.At(x, y);
    p = {Clamp(p.r + c.r, 0, 63), Clamp(p.g + c.g, 0, 63), Clamp(p.b + c.b, 0, 63)};
}

void NoDither(Canvas &canvas, int x, int y) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
    canvas.dither[y * kWidth + x] = 0;
}

double Pow4(double v) { return v * v * v * v; }

}  // namespace

// ---- Space ----------------------------------------------------------------------

void DrawSpace(Canvas &canvas, const SpaceLook &look) {
    // Darkest at the top and brightest at the bottom, since t = y / 199.
    const std::vector<GradientKey> sky = {{0.0, {0, 0, 1}}, {0.45, {1, 1, 5}}, {1.0, {4, 2, 10}}};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            Color c = Gradient(sky, y / double(kHeight - 1));
            // A band of cloud across the sky, from lower left to upper right.
            const double along = (y - (150 - x * 0.42)) / 70.0;
            const double band = 1 - Smoothstep(0.0, 1.0, along < 0 ? -along : along);
            const double n1 = Fractal(x / 64.0, y / 48.0, look.seed, 5);
            const double n2 = Fractal(x / 26.0 + 40, y / 22.0, look.seed + 7, 4);
            const double n3 = Fractal(x / 40.0 + 13, y / 30.0 + 5, look.seed + 19, 4);
            // Clouds are scaled by look.nebula. Wisps appear only inside clouds, and dark lanes
            // dim a cloud by up to 55%.
            const double cloud = Smoothstep(0.38, 0.72, n1) * band * look.nebula;
            const double wisps = Smoothstep(0.45, 0.78, n2) * cloud;
            const double lanes = Smoothstep(0.52, 0.75, n3);
            c = c + Color{7, 3, 16} * cloud + Color{20, 5, 17} * wisps;
            c = c * (1 - 0.55 * lanes * cloud);
            c = c * look.brightness;
            canvas.At(x, y) = c;
            canvas.dither[y * kWidth + x] = 1.6;
        }
    }

    // The star sequence depends only on the seed, so every run places the same stars.
    Random rng(look.seed * 2654435761u + 1);
    for (int i = 0; i < look.stars; ++i) {
        const double sx = rng.Range(0, kWidth), sy = rng.Range(0, kHeight);
        const double u = rng.Unit();
        // u = 0.5 gives b = 0.0625. Only u above about 0.71 passes the b > 0.25 core test, and
        // only u above about 0.74 gets spikes.
        const double b = Pow4(u);  // most stars faint, a few bright
        const double tint = rng.Unit();
        Color tone = tint < 0.25 ? Color{0.85, 0.9, 1.0}
                                 : (tint > 0.85 ? Color{1.0, 0.92, 0.8} : Color{0.95, 0.95, 1.0});
        const double level = (10 + 53 * b) * look.brightness;
        // Spread the star over the four nearest pixels.
        const double fx = sx - 0.5, fy = sy - 0.5;
        const int x0 = int(Floor(fx)), y0 = int(Floor(fy));
        const double ax = fx - x0, ay = fy - y0;
        // Boosting the weights by 1.6, with each one clamped to 1, concentrates a bright star's
        // light in its nearest pixel.
        const double sharp = b > 0.25 ? 1.6 : 1.0;  // bright stars keep a hot core
        const double w[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
        for (int k = 0; k < 4; ++k) {
            const int px = x0 + (k & 1), py = y0 + (k >> 1);
            Add(canvas, px, py, tone * (level * Clamp(w[k] * sharp, 0, 1)));
            NoDither(canvas, px, py);
        }
        if (b > 0.3) {
            // Diffraction spikes for the brightest.
            const int arm = int(2 + 9 * (b - 0.3));
            const int cx = int(Floor(sx)), cy = int(Floor(sy));
            for (int d = 1; d <= arm; ++d) {
                // Brightness falls off quadratically along each spike; the last pixel, d = arm,
                // still gets 1 / (arm + 1) before squaring.
                const double f = (1 - double(d) / (arm + 1));
                const Color c = tone * (level * 0.55 * f * f);
                Add(canvas, cx + d, cy, c);
                Add(canvas, cx - d, cy, c);
                Add(canvas, cx, cy + d, c);
                Add(canvas, cx, cy - d, c);
                NoDither(canvas, cx + d, cy);
                NoDither(canvas, cx - d, cy);
                NoDither(canvas, cx, cy + d);
                NoDither(canvas, cx, cy - d);
            }
        }
    }
}

// ---- Planet ---------------------------------------------------------------------

namespace {

struct Vec {
    double x, y, z;
};
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Scale(Vec a, double k) { return {a.x * k, a.y * k, a.z * k}; }
Vec Plus(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec Minus(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// Needs a non-zero vector, or the scale divides by zero.
Vec Normalized(Vec a) { return Scale(a, 1 / Sqrt(Dot(a, a))); }

struct PlanetModel {
    const PlanetLook &look;
    double ct, st;  // tilt
    Vec light;      // in the planet's frame
    Vec pole;       // ring plane normal

    // ct and st rotate screen offsets into the planet's frame, and the light is rotated the same
    // way so shading follows the tilt. The ring normal lies in the y-z plane, tipped by
    // ring_elevation.
    explicit PlanetModel(const PlanetLook &l) : look(l) {
        ct = Cos(look.tilt);
        st = Sin(look.tilt);
        const Vec L = Normalized({look.light_x, look.light_y, look.light_z});
        light = {L.x * ct + L.y * st, -L.x * st + L.y * ct, L.z};
        pole = {0, -Cos(look.ring_elevation), Sin(look.ring_elevation)};
    }

    double RingOpacity(double r) const {
        // Radii are in planet radii; a ring_outer of 0 or less means no ring.
        if (look.ring_outer <= 0 || r < look.ring_inner || r > look.ring_outer) return 0;
        const double s = (r - look.ring_inner) / (look.ring_outer - look.ring_inner);
        // Opacity fades in over the inner 6% of the ring's width and out over the outer 7%.
        double o = Smoothstep(0.0, 0.06, s) * (1 - Smoothstep(0.93, 1.0, s));
        o *= 0.45 + 0.55 * Noise(r * 16, 0.5, look.seed + 11);
        if (s > 0.6 && s < 0.66) o *= 0.12;  // the great gap
        if (s > 0.86 && s < 0.88) o *= 0.4;
        return o * 0.92;
    }

    Color RingColor(double r) const {
        static const std::vector<GradientKey> keys = {
            {0.0, {14, 12, 11}}, {0.4, {34, 31, 26}}, {0.75, {48, 44, 37}}, {1.0, {58, 55, 49}}};
        const double tone = 0.35 + 0.6 * Noise(r * 30, 1.5, look.seed + 3);
        return Gradient(keys, tone);
    }

    // Light that reaches a point of space (planet radii): 0 in the
    // planet's shadow.
    double SunAt(Vec p) const {
        const double along = Dot(p, light);
        // Points on the sunward side of the planet's centre are fully lit. Behind it, the distance
        // from the shadow axis decides, with a soft edge from 0.97 to 1.03 radii.
        if (along >= 0) return 1;
        const Vec off = Minus(p, Scale(light, along));
        const double d = Sqrt(Dot(off, off));
        return Smoothstep(0.97, 1.03, d);
    }

    // Colour of one sample, or false when neither planet nor ring is there.
    bool Sample(double px, double py, Color background, Color &out) const {
        // Offsets in planet radii, then rotated by the tilt into u, v.
        const double X = (px - look.cx) / look.radius, Y = (py - look.cy) / look.radius;
        const double u = X * ct + Y * st, v = -X * st + Y * ct;
        const double r2 = u * u + v * v;
        bool any = false;
        Color c = background;

        // The ring plane point under this sample.
        double ring_z = 0, ring_r = 0, ring_o = 0;
        const double se = Sin(look.ring_elevation);
        // A nearly edge-on ring is skipped, which avoids dividing by a sine near zero.
        if (look.ring_outer > 0 && se > 1e-6) {
            // Solving pole · (u, v, z) = 0, that is -v cos e + z sin e = 0, gives the depth where
            // the view ray meets the ring plane.
            ring_z = v * Cos(look.ring_elevation) / se;
            ring_r = Sqrt(u * u + v * v + ring_z * ring_z);
            ring_o = RingOpacity(ring_r);
        }
        auto ring_color = [&]() {
            const Vec p = {u, v, ring_z};
            const double face = Dot(pole, light);
            // Both faces of the ring are lit, never below 25%. Inside the planet's shadow the ring
            // drops to 12% of that.
            const double lit = 0.25 + 0.75 * (face < 0 ? -face : face);
            return RingColor(ring_r) * (lit * (0.12 + 0.88 * SunAt(p)));
        };

        const double limb = 1.0;
        if (r2 < limb) {
            // Depth of the unit sphere towards the viewer; n is also the surface normal.
            const double z = Sqrt(1 - r2);
            const Vec n = {u, v, z};
            // Bands follow latitude about the ring's axis, stirred a little.
            const double lat = Dot(n, pole);
            const double stir = Fractal(u * 3 + 5, v * 7 + 2, look.seed + 5, 4) - 0.5;
            const double band = Fractal(lat * 6.5 + stir * 0.35, 3.7, look.seed, 4);
            const double belt = Noise(lat * 3.1, 9.2, look.seed + 8);
            static const std::vector<GradientKey> surface = {{0.0, {22, 9, 4}},
                                                             {0.3, {36, 17, 7}},
                                                             {0.55, {48, 30, 14}},
                                                             {0.8, {56, 44, 28}},
                                                             {1.0, {60, 54, 40}}};
            Color s = Gradient(surface, Clamp(band * 1.3 - 0.15 - 0.25 * Smoothstep(0.55, 0.8, belt), 0, 1));
            if (look.rocky) {
                // Dark plains and bright highlands.
                const double m = Fractal(u * 2.2 + 3, v * 2.2 + 1, look.seed + 21, 5);
                const double g = 26 + 30 * Smoothstep(0.3, 0.7, m);
                s = Color{g, g * 0.97, g * 0.95};
            }
            const double d = Dot(n, light);
            // The terminator is softened between d = -0.12 and 0.22, and the night side keeps a
            // 30% share of the lit term.
            const double term = Smoothstep(-0.12, 0.22, d);
            const double lambert = Clamp(d, 0, 1);
            double bright = term * (0.3 + 0.7 * lambert);
            bright *= 0.7 + 0.3 * z;  // limb darkening
            // Shadow of the ring on the cloud tops.
            const double pl = Dot(pole, light);
            if (pl * pl > 1e-9) {
                // Follows the ray from the surface point towards the light to the ring plane. t >
                // 0 means the ring lies sunward, and its opacity at the radius reached darkens the
                // clouds.
                const double t = -Dot(pole, n) / pl;
                if (t > 0) {
                    const Vec q = Plus(n, Scale(light, t));
                    bright *= 1 - 0.85 * RingOpacity(Sqrt(Dot(q, q)));
                }
            }
            // The 0.02 floor keeps the night side just above the surface colour's black.
            c = s * (0.02 + bright);
            // Blue haze on the sunlit limb.
            const double rim = (1 - z) * (1 - z);
            if (!look.rocky) c = c + Color{10, 24, 40} * (rim * Smoothstep(-0.2, 0.5, d) * 0.9);
            any = true;
            // The ring covers the disc only where the ring point is nearer the viewer (ring_z >
            // z); elsewhere the planet hides it.
            if (ring_o > 0 && ring_z > z) c = Mix(c, ring_color(), ring_o);
        } else {
            // Thin glow of atmosphere outside the limb, on the lit side.
            const double r = Sqrt(r2);
            // The glow reaches 5 pixels beyond the limb and fades cubically to nothing there.
            const double beyond_px = (r - 1) * look.radius;  // pixels beyond the limb
            if (beyond_px < 5 && !look.rocky) {
                const Vec dir = {u / r, v / r, 0};
                const double lit = Smoothstep(-0.3, 0.6, Dot(dir, light));
                const double g = (1 - beyond_px / 5);
                c = c + Color{10, 26, 44} * (g * g * g * lit * 0.8);
                any = true;
            }
            if (ring_o > 0) {
                c = Mix(c, ring_color(), ring_o);
                any = true;
            }
        }
        out = c;
        return any;
    }
};

}  // namespace

void DrawPlanet(Canvas &canvas, const PlanetLook &look) {
    const PlanetModel model(look);
    // Nine samples per pixel, at (i + 0.5) / 3 offsets in each direction.
    const int n = 3;  // 3 x 3 samples a pixel
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Color bg = canvas.At(x, y);
            Color acc{0, 0, 0};
            int hits = 0;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    Color c;
                    if (model.Sample(x + (i + 0.5) / n, y + (j + 0.5) / n, bg, c)) {
                        ++hits;
                        acc = acc + c;
                    } else {
                        // Samples that miss contribute the background, so edges blend: 3 hits out
                        // of 9 give one third planet.
                        acc = acc + bg;
                    }
                }
            // Pixels with no hit keep their colour and their dither untouched.
            if (hits == 0) continue;
            canvas.At(x, y) = acc * (1.0 / (n * n));
            canvas.dither[y * kWidth + x] = 1.4;
        }
    }
}

// ---- Metal ----------------------------------------------------------------------

void DrawMetal(Canvas &canvas, const Mask &mask, const MetalLook &look) {
    const int s = mask.scale;
    // The shadow offset, given in canvas pixels, is rounded to whole samples.
    const int ox = int(Floor(look.shadow_dx * s + 0.5)), oy = int(Floor(look.shadow_dy * s + 0.5));
    const bool shadow = ox != 0 || oy != 0;
    // (-0.6, -0.8) has unit length; with y growing downwards it points up and to the left.
    const double lx = -0.6, ly = -0.8;  // towards the light: up and left
    const Color white{63, 63, 63}, dark{1, 2, 6};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // The centre sample decides whether the pixel is skipped: this happens only when both
            // the shape and its shadow are more than outline + 2 pixels away.
            const int cx = x * s + s / 2, cy = y * s + s / 2;
            const double reach = look.outline + 2;
            if (mask.Signed(cx, cy) > reach && (!shadow || mask.Signed(cx - ox, cy - oy) > reach)) continue;
            const Color bg = canvas.At(x, y);
            Color acc{0, 0, 0};
            bool ink = false;
            for (int j = 0; j < s; ++j) {
                for (int i = 0; i < s; ++i) {
                    const int sx = x * s + i, sy = y * s + j;
                    const double d = mask.Signed(sx, sy);
                    Color c;
                    if (d < 0) {
                        ink = true;
                        const double px = (sx + 0.5) / s, py = (sy + 0.5) / s;
                        c = look.face(px, py);
                        // Within the bevel, faces turned to the light mix towards white and the
                        // others towards dark. The strength falls from 1 at the edge to 0.65 at
                        // full bevel depth.
                        const double depth = -d;
                        if (depth < look.bevel) {
                            double nx, ny;
                            mask.Outward(sx, sy, nx, ny);
                            const double facing = nx * lx + ny * ly;
                            const double edge = 1 - 0.35 * (depth / look.bevel);
                            if (facing > 0)
                                c = Mix(c, white, look.highlight * facing * edge);
                            else
                                c = Mix(c, dark, look.shade * -facing * edge);
                        }
                    } else if (d < look.outline) {
                        // A band of width look.outline just outside the shape takes the outline
                        // colour.
                        ink = true;
                        c = look.outline_color;
                    } else if (shadow && mask.Signed(sx - ox, sy - oy) < look.outline) {
                        // The shadow is the shape plus outline, shifted by (ox, oy) samples; it
                        // darkens the background beneath.
                        c = bg * look.shadow_dark;
                    } else {
                        c = bg;
                    }
                    acc = acc + c;
                }
            }
            canvas.At(x, y) = acc * (1.0 / (s * s));
            // Only pixels with ink lose dithering; shadow-only pixels keep theirs.
            if (ink) canvas.dither[y * kWidth + x] = 0;
        }
    }
}

void DrawHalo(Canvas &canvas, const Mask &mask, double radius, Color color) {
    const int s = mask.scale;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double d = mask.Signed(x * s + s / 2, y * s + s / 2);
            if (d >= radius) continue;
            // Full colour inside the shape, then a falloff of (1 - d / radius)², reaching 0 at
            // radius.
            const double f = d <= 0 ? 1 : 1 - d / radius;
            Add(canvas, x, y, color * (f * f));
        }
    }
}

void DrawGlint(Canvas &canvas, double x, double y, double arm, double strength) {
    // The box reaches two pixels past the arm, enough for the arms' one-pixel width.
    const int r = int(arm) + 2;
    const int x0 = int(Floor(x)), y0 = int(Floor(y));
    for (int py = y0 - r; py <= y0 + r; ++py) {
        for (int px = x0 - r; px <= x0 + r; ++px) {
            const double dx = px + 0.5 - x, dy = py + 0.5 - y;
            const double adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
            double v = 0;
            // A horizontal arm within one pixel of the centre row, a vertical arm likewise, and a
            // core term 1.2 / (1 + 0.9 r²). The sum is capped at 1.5 before strength applies.
            if (ady < 1.0) {
                const double f = Clamp(1 - adx / arm, 0, 1);
                v += f * f * (1 - ady);
            }
            if (adx < 1.0) {
                const double f = Clamp(1 - ady / arm, 0, 1);
                v += f * f * (1 - adx);
            }
            const double r2 = dx * dx + dy * dy;
            v += 1.2 / (1 + r2 * 0.9);
            // Skips negligible values so the glint adds nothing beyond its visible area.
            if (v < 0.02) continue;
            Add(canvas, px, py, Color{63, 63, 63} * (Clamp(v, 0, 1.5) * strength));
            NoDither(canvas, px, py);
        }
    }
}

void DrawSmallText(Canvas &canvas, const char *text, int x, int y, Color ink, bool shadow,
                   Color shadow_color) {
    // The shadow sits one pixel down and right and is drawn first, so the ink overwrites it where
    // they overlap. Both layers replace colour rather than add to it.
    if (shadow) {
        DrawPixelText(FontId::Small, text, x + 1, y + 1, 1, [&](int px, int py) {
            if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) return;
            canvas.At(px, py) = shadow_color;
            NoDither(canvas, px, py);
        });
    }
    DrawPixelText(FontId::Small, text, x, y, 1, [&](int px, int py) {
        if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) return;
        canvas.At(px, py) = ink;
        NoDither(canvas, px, py);
    });
}

}  // namespace picgen
