// The two pictures.
#pragma once

#include <cstdint>
#include <vector>

#include "menu/glow.h"
#include "palette.h"

namespace picgen {

struct Picture {
    std::vector<uint8_t> pixels;  // 320 x 200 palette indices, row after row
    PaletteLevels palette;
};

Picture MakeTitle();  // "zarn.dat": the logo
Picture MakeMenu();   // "gk-menu.dat": the start menu

// The menu's item colours, which the program makes glow: item 1 is painted in colour 2
// only, item 2 in colour 4 only, item 3 in colours 6 (letters) and 7
// (their shade); none of these appears anywhere else, and colours 1, 3, 5,
// 8 and 9 appear in neither picture.
constexpr int kItem1Color = kMenuItemColours[1].first;
constexpr int kItem2Color = kMenuItemColours[2].first;
constexpr int kItem3Color = kMenuItemColours[3].first;
constexpr int kItem3Shade = kMenuItemColours[3].end - 1;

}  // namespace picgen
