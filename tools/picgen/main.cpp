// gkmenu-picgen OUTDIR [--glow-previews | --icons]
//
// Writes OUTDIR/zarn.dat and OUTDIR/gk-menu.dat (PCX, as the program reads
// them) and OUTDIR/zarn.png and OUTDIR/gk-menu.png (the same pictures for
// people). The output is the same, byte for byte, on every run. --icons
// writes the web page's app icons instead (platform/web/icons/): the
// logo's ringed planet, 192 and 512 pixels square.
#include <cstdio>
#include <string>

#include "image_files.h"
#include "pictures.h"

int main(int argc, char **argv) {
    using namespace picgen;
    const bool previews = argc == 3 && std::string(argv[2]) == "--glow-previews";
    const bool icons = argc == 3 && std::string(argv[2]) == "--icons";
    if (argc != 2 && !previews && !icons) {
        std::fprintf(stderr, "usage: gkmenu-picgen OUTDIR [--glow-previews | --icons]\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (icons) {
        // The planet and its rings, on the logo's starry sky.
        const int kIconX = 206, kIconY = 96, kIconSide = 104;
        const Picture title = MakeTitle();
        for (const int size : {192, 512}) {
            const std::string path = dir + "/icon-" + std::to_string(size) + ".png";
            if (!WriteIconPng(path, title.pixels, title.palette, kIconX, kIconY, kIconSide, size)) {
                std::fprintf(stderr, "gkmenu-picgen: cannot write %s\n", path.c_str());
                return 1;
            }
        }
        return 0;
    }
    struct Job {
        const char *name;
        Picture (*make)();
    };
    const Job jobs[] = {{"zarn", MakeTitle}, {"gk-menu", MakeMenu}};
    for (const Job &job : jobs) {
        const Picture p = job.make();
        const std::string base = dir + "/" + job.name;
        if (!WriteFile(base + ".dat", EncodePcx(p.pixels, p.palette))) {
            std::fprintf(stderr, "gkmenu-picgen: cannot write %s.dat\n", base.c_str());
            return 1;
        }
        if (!WritePng(base + ".png", p.pixels, p.palette)) {
            std::fprintf(stderr, "gkmenu-picgen: cannot write %s.png\n", base.c_str());
            return 1;
        }
    }
    if (previews) {
        // The menu as it looks with each item at the height of its glow,
        // for checking the design by eye.
        const Picture menu = MakeMenu();
        for (int item = 1; item <= 3; ++item) {
            PaletteLevels glow = menu.palette;
            for (int c = kMenuItemColours[item].first; c < kMenuItemColours[item].end; ++c)
                for (int k = 0; k < 3; ++k) glow.level[c][k] = GlowLevel(glow.level[c][k], kGlowHighestStep);
            const std::string path = dir + "/gk-menu-glow" + std::to_string(item) + ".png";
            if (!WritePng(path, menu.pixels, glow)) return 1;
        }
    }
    return 0;
}
