// The pieces both pictures are drawn from: deep space, a ringed planet,
// bevelled metal (chrome lettering, the menu's frame) and glints.
#pragma once

#include <functional>

#include "raster.h"

namespace picgen {

struct SpaceLook {
    uint32_t seed;
    int stars;          // how many
    double nebula;      // strength of the clouds, 0..1
    double brightness;  // of the whole sky, 1 = full
};

// Sky gradient, nebula clouds and a starfield of varying brightness.
void DrawSpace(Canvas &canvas, const SpaceLook &look);

struct PlanetLook {
    double cx, cy, radius;             // canvas pixels
    double tilt;                       // axial tilt in the picture plane, radians
    double ring_elevation;             // how open the ring is seen, radians (0 = edge on)
    double ring_inner, ring_outer;     // in planet radii; outer 0 = no ring
    double light_x, light_y, light_z;  // towards the sun (x right, y down, z to the viewer)
    uint32_t seed;
    bool rocky = false;  // a grey, mottled moon instead of a gas giant
};

// A banded gas giant lit from one side, with a terminator, haze on the
// limb, and a ring that passes in front of and behind it, casting and
// catching shadow.
void DrawPlanet(Canvas &canvas, const PlanetLook &look);

// How a piece of bevelled metal is lit and coloured.
struct MetalLook {
    // Face colour at canvas point (x, y).
    std::function<Color(double x, double y)> face;
    double bevel = 2.0;    // bevel width, canvas pixels
    double outline = 1.2;  // dark outline outside the shape, canvas pixels
    Color outline_color{1, 1, 4};
    double shadow_dx = 3, shadow_dy = 4;  // drop shadow offset (0, 0 = none)
    double shadow_dark = 0.25;            // background kept under the shadow
    double highlight = 0.85;              // how far lit bevels go to white
    double shade = 0.75;                  // how far unlit bevels go to dark
};

// Renders the shape of a mask (distances computed) as metal over the
// canvas, anti-aliased through the mask's samples.
void DrawMetal(Canvas &canvas, const Mask &mask, const MetalLook &look);

// A soft halo around a mask's shape (distances computed), added to what is
// there: strongest at the shape's edge, gone at radius pixels.
void DrawHalo(Canvas &canvas, const Mask &mask, double radius, Color color);

// A four-pointed glint with a soft core.
void DrawGlint(Canvas &canvas, double x, double y, double arm, double strength);

// Small print: the small font at 1x in one colour, with an optional
// one-pixel shadow below and to the right.
void DrawSmallText(Canvas &canvas, const char *text, int x, int y, Color ink, bool shadow,
                   Color shadow_color);

}  // namespace picgen
