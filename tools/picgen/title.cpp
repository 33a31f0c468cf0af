// The title picture, "zarn.dat": GRAVLOK in chrome over deep space and a
// ringed gas giant.
#include "pictures.h"
#include "scene.h"

namespace picgen {

namespace {

// The classic chrome of the era: sky above a horizon, earth below.
Color Chrome(double t, double x) {
    static const std::vector<GradientKey> sky = {
        {0.0, {4, 10, 30}}, {0.3, {12, 26, 48}}, {0.7, {34, 48, 62}}, {1.0, {60, 62, 63}}};
    static const std::vector<GradientKey> earth = {
        {0.0, {8, 3, 1}}, {0.12, {22, 9, 2}}, {0.5, {44, 24, 6}}, {0.85, {58, 44, 18}}, {1.0, {63, 58, 38}}};
    // The horizon sways with x between 0.505 and 0.555 of the letter height; t below it reads the
    // sky from its own 0..1 range, so with a horizon of 0.53, t = 0.3 takes the sky at about 0.57.
    const double horizon = 0.53 + 0.025 * Sin(x * 0.055 + 1.3);
    if (t < horizon) return Gradient(sky, t / horizon);
    return Gradient(earth, (t - horizon) / (1 - horizon));
}

}  // namespace

Picture MakeTitle() {
    Canvas canvas;
    DrawSpace(canvas, {1994, 240, 1.0, 1.0});

    PlanetLook planet;
    planet.cx = 250;
    planet.cy = 142;
    planet.radius = 50;
    planet.tilt = -0.38;
    planet.ring_elevation = 0.40;
    planet.ring_inner = 1.3;
    planet.ring_outer = 2.2;
    planet.light_x = -0.85;
    planet.light_y = -0.35;
    planet.light_z = 0.25;
    planet.seed = 77;
    DrawPlanet(canvas, planet);

    // The moon starts as a copy of the planet, so it is lit from the same side; an outer ring of 0
    // drops the ring.
    PlanetLook moon = planet;
    moon.cx = 62;
    moon.cy = 156;
    moon.radius = 10;
    moon.ring_outer = 0;
    moon.rocky = true;
    moon.seed = 5;
    DrawPlanet(canvas, moon);

    // The name, large, leaning forward.
    const char *name = "GRAVLOK";
    const double cell_w = 4.4, cell_h = 5.5, shear = 0.22;
    const double text_h = FontHeight(FontId::Bold) * cell_h;
    // Shear pushes each letter's top right by shear times the height, so that much is added before
    // centring.
    const double text_w = TextWidthPixels(FontId::Bold, name, cell_w) + shear * text_h;
    const double x0 = (kWidth - text_w) / 2, y0 = 22;
    Mask mask(4);
    TextToMask(mask, FontId::Bold, name, x0, y0, cell_w, cell_h, shear);
    // DrawHalo and DrawMetal both need the distances, so they are computed first.
    mask.ComputeDistances();

    // The halo goes on before the metal, so the chrome covers its inner part.
    DrawHalo(canvas, mask, 14, {3, 6, 14});

    MetalLook chrome;
    // The chrome's horizon falls across the middle of the letters because t runs 0..1 over the
    // text height.
    chrome.face = [&](double x, double y) { return Chrome((y - y0) / text_h, x); };
    chrome.bevel = 1.8;
    chrome.outline = 1.3;
    chrome.outline_color = {1, 1, 3};
    chrome.shadow_dx = 4;
    chrome.shadow_dy = 5;
    chrome.shadow_dark = 0.15;
    DrawMetal(canvas, mask, chrome);

    // The first glint sits on the top-left corner of the slanted name.
    DrawGlint(canvas, x0 + shear * text_h + 3, y0 + 2, 9, 0.9);
    DrawGlint(canvas, x0 + text_w - 24, y0 + text_h * 0.55, 6, 0.7);

    const char *tag = "SHAREWARE VERSION 1.0";
    const int tw = TextWidth(FontId::Small, tag);
    DrawSmallText(canvas, tag, (kWidth - tw) / 2, int(y0 + text_h + 14), {40, 42, 50}, true, {0, 0, 2});

    Picture p;
    p.palette = BasePalette();
    p.pixels = Reduce(canvas, p.palette);
    return p;
}

}  // namespace picgen
