// The menu picture, "gk-menu.dat": the title in small chrome, a steel
// frame, a dark glass panel with the three items, and a line of key hints.
//
// The items are painted straight in their fixed palette colours (the
// program makes the selected one glow by changing those colours): item 1
// in colour 2, item 2 in colour 4, item 3's letters in colour 6 and their
// shade in colour 7. Items 1 and 2 get the same shade in a colour of their
// own (kItemShade below) that does not glow, so at rest all three look
// alike.
#include "pictures.h"
#include "scene.h"

namespace picgen {

namespace {

constexpr int kItemShade = kSpecialFirst;  // 240: shade of items 1 and 2
const Color kItemInk{44, 31, 9};           // amber, mid levels: room to glow
const Color kItemShadeColor{6, 3, 1};

// A rectangle with its corners cut at 45 degrees.
bool InChamferedRect(double x, double y, double x0, double y0, double x1, double y1, double cut) {
    if (x < x0 || y < y0 || x > x1 || y > y1) return false;
    if ((x - x0) + (y - y0) < cut) return false;
    if ((x1 - x) + (y - y0) < cut) return false;
    if ((x - x0) + (y1 - y) < cut) return false;
    if ((x1 - x) + (y1 - y) < cut) return false;
    return true;
}

template <typename Inside>
Mask MaskOf(Inside inside) {
    Mask m(4);
    for (int sy = 0; sy < m.height; ++sy)
        for (int sx = 0; sx < m.width; ++sx)
            if (inside((sx + 0.5) / m.scale, (sy + 0.5) / m.scale)) m.in[size_t(sy) * m.width + sx] = 1;
    m.ComputeDistances();
    return m;
}

Color Steel(double y) {
    static const std::vector<GradientKey> keys = {
        {0.0, {40, 45, 54}}, {0.45, {24, 29, 38}}, {0.55, {14, 17, 25}}, {1.0, {30, 34, 43}}};
    return Gradient(keys, y / (kHeight - 1));
}

Color ChromeSmall(double t) {
    static const std::vector<GradientKey> keys = {
        {0.0, {6, 14, 34}}, {0.28, {16, 32, 52}}, {0.5, {50, 58, 63}}, {0.53, {62, 63, 63}},
        {0.56, {14, 6, 1}}, {0.7, {36, 18, 4}},   {0.9, {56, 40, 14}}, {1.0, {63, 56, 34}}};
    return Gradient(keys, t);
}

// A key cap: a small bevelled box with a label; returns its width.
int DrawKeycap(Canvas &canvas, int x, int y, const char *label) {
    const int w = TextWidth(FontId::Small, label) + 6, h = 12;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            const bool edge_x = i == 0 || i == w - 1, edge_y = j == 0 || j == h - 1;
            if (edge_x && edge_y) continue;  // rounded corners
            Color c{6, 7, 12};               // the cap's face
            if (edge_y && j == 0)
                c = {40, 42, 50};  // rim, lit from above
            else if (edge_x)
                c = i == 0 ? Color{32, 34, 42} : Color{20, 21, 28};
            else if (edge_y)
                c = {14, 15, 21};
            else if (j == h - 2)
                c = {10, 11, 17};  // the cap's front side
            canvas.At(x + i, y + j) = c;
            canvas.dither[(y + j) * kWidth + x + i] = 0;
        }
    }
    DrawSmallText(canvas, label, x + 3, y + 2, {56, 57, 60}, false, {0, 0, 0});
    return w;
}

}  // namespace

Picture MakeMenu() {
    Canvas canvas;
    DrawSpace(canvas, {2001, 170, 0.75, 0.8});

    PlanetLook planet;
    planet.cx = 284;
    planet.cy = 34;
    planet.radius = 17;
    planet.tilt = -0.38;
    planet.ring_elevation = 0.55;
    planet.ring_inner = 1.3;
    planet.ring_outer = 2.2;
    planet.light_x = -0.85;
    planet.light_y = -0.3;
    planet.light_z = 0.3;
    planet.seed = 77;
    DrawPlanet(canvas, planet);

    // The glass panel behind the items: the sky shows through, darkened.
    const double px0 = 24, py0 = 60, px1 = 295, py1 = 158;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (InChamferedRect(x + 0.5, y + 0.5, px0, py0, px1, py1, 8)) {
                canvas.At(x, y) = canvas.At(x, y) * 0.3 + Color{1, 2, 5};
            }
    const Mask panel = MaskOf([&](double x, double y) {
        return InChamferedRect(x, y, px0 - 2, py0 - 2, px1 + 2, py1 + 2, 9) &&
               !InChamferedRect(x, y, px0 + 0.5, py0 + 0.5, px1 - 0.5, py1 - 0.5, 7.5);
    });
    MetalLook rim;
    rim.face = [](double, double y) { return Steel(y) * 0.8; };
    rim.bevel = 1.2;
    rim.outline = 0.8;
    rim.shadow_dx = 0;
    rim.shadow_dy = 0;
    rim.highlight = 0.7;
    DrawMetal(canvas, panel, rim);

    // The frame around the whole screen.
    const Mask frame = MaskOf([](double x, double y) {
        return InChamferedRect(x, y, 2, 2, 318, 198, 12) && !InChamferedRect(x, y, 9, 9, 311, 191, 8);
    });
    MetalLook steel;
    steel.face = [](double, double y) { return Steel(y); };
    steel.bevel = 2.2;
    steel.outline = 1.0;
    steel.shadow_dx = 2;
    steel.shadow_dy = 3;
    steel.shadow_dark = 0.3;
    DrawMetal(canvas, frame, steel);

    // Rivets at the frame's corners and midpoints.
    const double rivets[][2] = {{10.5, 10.5},   {309.5, 10.5}, {10.5, 189.5},
                                {309.5, 189.5}, {160, 5.5},    {160, 194.5}};
    const Mask heads = MaskOf([&](double x, double y) {
        for (const auto &r : rivets) {
            const double dx = x - r[0], dy = y - r[1];
            if (dx * dx + dy * dy < 2.2 * 2.2) return true;
        }
        return false;
    });
    MetalLook rivet;
    rivet.face = [](double, double) { return Color{30, 33, 40}; };
    rivet.bevel = 1.6;
    rivet.outline = 0.7;
    rivet.shadow_dx = 1;
    rivet.shadow_dy = 1;
    rivet.shadow_dark = 0.4;
    DrawMetal(canvas, heads, rivet);

    // The name in small chrome at the top.
    const char *name = "GRAVLOK";
    const double cell_w = 2.6, cell_h = 3.0, shear = 0.22;
    const double text_h = FontHeight(FontId::Bold) * cell_h;
    const double text_w = TextWidthPixels(FontId::Bold, name, cell_w) + shear * text_h;
    const double tx = (kWidth - text_w) / 2, ty = 18;
    Mask title(4);
    TextToMask(title, FontId::Bold, name, tx, ty, cell_w, cell_h, shear);
    title.ComputeDistances();
    MetalLook chrome;
    chrome.face = [&](double, double y) { return ChromeSmall((y - ty) / text_h); };
    chrome.bevel = 1.1;
    chrome.outline = 1.0;
    chrome.outline_color = {1, 1, 3};
    chrome.shadow_dx = 2;
    chrome.shadow_dy = 3;
    chrome.shadow_dark = 0.15;
    DrawMetal(canvas, title, chrome);
    DrawGlint(canvas, tx + shear * text_h + 2, ty + 1.5, 6, 0.8);

    // Key hints under the panel.
    {
        const Color words{34, 36, 44};
        struct Part {
            const char *text;
            bool key;
            int after;
        };
        const Part parts[] = {{"\x18", true, 2},  {"\x19", true, 4},    {"SELECT", false, 14},
                              {"ENTER", true, 4}, {"START", false, 14}, {"ESC", true, 4},
                              {"LEAVE", false, 0}};
        int total = 0;
        for (const Part &part : parts)
            total +=
                (part.key ? TextWidth(FontId::Small, part.text) + 6 : TextWidth(FontId::Small, part.text)) +
                part.after;
        int x = (kWidth - total) / 2;
        const int y = 168;
        for (const Part &part : parts) {
            if (part.key)
                x += DrawKeycap(canvas, x, y, part.text);
            else {
                DrawSmallText(canvas, part.text, x, y + 2, words, true, {0, 0, 1});
                x += TextWidth(FontId::Small, part.text);
            }
            x += part.after;
        }
    }

    // The three items, at twice the small font's size, left aligned on a
    // common edge so that the numbers line up.
    const char *items[3] = {"1  PLAY GRAVLOK", "2  ORDER THE FULL GAME", "3  QUIT"};
    const int ink[3] = {kItem1Color, kItem2Color, kItem3Color};
    const int shade[3] = {kItemShade, kItemShade, kItem3Shade};
    int widest = 0;
    for (const char *item : items) {
        const int w = TextWidth(FontId::Small, item) * 2;
        if (w > widest) widest = w;
    }
    const int ix = (kWidth - widest) / 2;
    const int iy[3] = {74, 102, 130};
    for (int k = 0; k < 3; ++k) {
        DrawPixelText(FontId::Small, items[k], ix + 1, iy[k] + 1, 2,
                      [&](int x, int y) { canvas.fixed[y * kWidth + x] = shade[k]; });
        DrawPixelText(FontId::Small, items[k], ix, iy[k], 2,
                      [&](int x, int y) { canvas.fixed[y * kWidth + x] = ink[k]; });
    }

    Picture p;
    p.palette = BasePalette();
    auto set = [&](int index, Color c) {
        p.palette.level[index] = {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)};
        p.palette.usable[index] = false;  // only ever placed on purpose
    };
    set(kItem1Color, kItemInk);
    set(kItem2Color, kItemInk);
    set(kItem3Color, kItemInk);
    set(kItem3Shade, kItemShadeColor);
    set(kItemShade, kItemShadeColor);
    p.pixels = Reduce(canvas, p.palette);
    return p;
}

}  // namespace picgen
