// Template parts of raster.h.
#pragma once

#include "font.h"

namespace picgen {

// The four block centres around (u, v) form one marching-squares cell, and t and s are the
// position within it. da..dd are the L1 distances to the cell's corners, so "< 0.5" is a 45-degree
// triangle cut from that corner. One ink corner keeps only its triangle, and three ink corners
// lose only the empty corner's triangle.
template <typename Block>
bool ChamferedInside(double u, double v, Block block) {
    // Marching squares over the block centres (i + 0.5, j + 0.5) with the
    // outline through the midpoints between an ink centre and an empty one.
    const double fu = u - 0.5, fv = v - 0.5;
    const int i0 = int(Floor(fu)), j0 = int(Floor(fv));
    const double t = fu - i0, s = fv - j0;
    const bool a = block(i0, j0), b = block(i0 + 1, j0);
    const bool c = block(i0, j0 + 1), d = block(i0 + 1, j0 + 1);
    const int n = int(a) + int(b) + int(c) + int(d);
    const double da = t + s, db = (1 - t) + s, dc = t + (1 - s), dd = (1 - t) + (1 - s);
    switch (n) {
        case 0: return false;
        case 4: return true;
        case 1:
            if (a) return da < 0.5;
            if (b) return db < 0.5;
            if (c) return dc < 0.5;
            return dd < 0.5;
        case 3:
            if (!a) return da >= 0.5;
            if (!b) return db >= 0.5;
            if (!c) return dc >= 0.5;
            return dd >= 0.5;
        default:
            if (a && b) return s < 0.5;
            if (c && d) return s >= 0.5;
            if (a && c) return t < 0.5;
            if (b && d) return t >= 0.5;
            // A diagonal pair is joined across the cell: inside unless the point lies in either
            // empty corner's triangle.
            if (a && d) return !(db < 0.5 || dc < 0.5);  // diagonal pair: joined
            return !(da < 0.5 || dd < 0.5);
    }
}

// Each '#' block becomes a scale × scale square. No clipping is done here, so plot must reject
// out-of-range pixels itself.
template <typename Plot>
void DrawPixelText(FontId font, const char *text, int x, int y, int scale, Plot plot) {
    int pen = x;
    bool first = true;
    for (const char *p = text; *p; ++p) {
        const Glyph *g = FindGlyph(font, *p);
        if (!g) continue;
        if (!first) pen += FontGap(font) * scale;
        first = false;
        for (int j = 0; j < g->height; ++j)
            for (int i = 0; i < g->width; ++i)
                if (g->rows[j][i] == '#')
                    for (int yy = 0; yy < scale; ++yy)
                        for (int xx = 0; xx < scale; ++xx) plot(pen + i * scale + xx, y + j * scale + yy);
        pen += g->width * scale;
    }
}

}  // namespace picgen
