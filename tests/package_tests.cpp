// The Debian package, as a user gets it: built by CPack from this build,
// checked by lintian, unpacked into a root of its own and run from there.
// Slow (lintian takes seconds): suite prefix Package, label package.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "support/game_folder.h"
#include "support/release.h"

namespace {

class PackageTest : public GameFolderTest {
protected:
    // Runs a shell command line in the test's folder; its exit status, with
    // standard output in *out and standard error in *err.
    int Shell(const std::string &command, std::string *out = nullptr, std::string *err = nullptr) {
        return RunInFolder({"sh", "-c", command}, {}, 600, out, err);
    }

    // Builds the package into pkg/; its path.
    std::string Build() {
        std::string out;
        EXPECT_EQ(Shell("'" GKMENU_CPACK "' -G DEB --config '" GKMENU_BINARY_DIR "/CPackConfig.cmake' -B pkg",
                        &out),
                  0)
            << out;
        EXPECT_EQ(Shell("ls pkg/gkmenu_" GKMENU_PROJECT_VERSION "-*_*.deb", &out), 0) << out;
        return out.substr(0, out.find('\n'));
    }

    // Checks a package as a user gets it: lintian, its fields and files,
    // and, unpacked into root/, its programs and man pages.
    void CheckPackage(const std::string &deb);
};

// The options --help names: every "  --name" at a line's start.
std::vector<std::string> HelpOptions(const std::string &help) {
    std::vector<std::string> names;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("--");
        if (line.rfind("  -", 0) != 0 || at == std::string::npos) continue;
        names.push_back(line.substr(at, line.find_first_of("= ", at) - at));
    }
    return names;
}

void PackageTest::CheckPackage(const std::string &deb) {
    std::string out, err;
    ASSERT_EQ(Shell("dpkg-deb -x '" + deb + "' root", &out), 0) << out;

    // lintian: no error, no warning (overrides carry their reasons).
    EXPECT_EQ(Shell("lintian --fail-on error,warning --no-tag-display-limit '" + deb + "'", &out), 0) << out;
    EXPECT_EQ(out.find("E: "), std::string::npos) << out;
    EXPECT_EQ(out.find("W: "), std::string::npos) << out;

    // The control fields.
    const struct {
        const char *field;
        const char *value;  // what it must start with
    } fields[] = {
        {"Package", "gkmenu\n"},
        {"Version", GKMENU_PROJECT_VERSION "-1\n"},
        {"Section", "games\n"},
        {"Priority", "optional\n"},
        {"Maintainer", "gkmenu maintainers <"},
        {"Description", "title screen and start menu of the DOS game GRAVLOK\n"},
    };
    for (const auto &f : fields) {
        ASSERT_EQ(Shell("dpkg-deb -f '" + deb + "' " + f.field, &out), 0);
        EXPECT_EQ(out.rfind(f.value, 0), 0u) << f.field << ": " << out;
    }
    // Dependencies come from the binaries (dpkg-shlibdeps), not a list kept by hand.
    ASSERT_EQ(Shell("dpkg-deb -f '" + deb + "' Depends", &out), 0);
    for (const char *library : {"libc6 (>= ", "zlib1g (>= ", "libsdl2-2.0-0 (>= "}) {
        EXPECT_NE(out.find(library), std::string::npos) << library << " missing from Depends: " << out;
    }

    // Nothing outside /usr, and the install layout in it.
    ASSERT_EQ(Shell("dpkg-deb -c '" + deb + "' | awk '{print $6}'", &out), 0);
    std::istringstream paths(out);
    for (std::string path; std::getline(paths, path);) {
        EXPECT_EQ(path.rfind("./usr/", 0), 0u) << path;
    }
    for (const char *file : {"usr/bin/gkmenu-sim", "usr/games/gkmenu", "usr/share/gkmenu/GKMENU.COM",
                             "usr/share/gkmenu/game/zarn.dat", "usr/share/gkmenu/game/gk-menu.dat",
                             "usr/share/gkmenu/game/config.dta", "usr/share/doc/gkmenu/copyright",
                             "usr/share/doc/gkmenu/changelog.Debian.gz", "usr/share/doc/gkmenu/README.md",
                             "usr/share/man/man6/gkmenu.6.gz", "usr/share/man/man6/gkmenu-sim.6.gz"}) {
        EXPECT_TRUE(Exists(std::string("root/") + file)) << file;
    }

    // The installed gkmenu-sim on the installed sample game folder.
    const std::string game = "root/usr/share/gkmenu/game";
    EXPECT_FALSE(Exists(game + "/gkfile02.bat"));
    EXPECT_EQ(Shell("cd " + game + " && ../../../bin/gkmenu-sim --keys 'Down Up Enter' zarn", &out, &err), 0)
        << err;
    EXPECT_EQ(out, "");
    EXPECT_EQ(ReadFile(game + "/gkfile02.bat"), kPlayScript);
    EXPECT_EQ(ReadFile(game + "/gkfile02.bat").size(), 97u);

    // Both installed programs answer --version and --help, with no display.
    for (const std::string program : {"root/usr/bin/gkmenu-sim", "root/usr/games/gkmenu"}) {
        SCOPED_TRACE(program);
        const std::string name = program.substr(program.rfind('/') + 1);
        ASSERT_EQ(Shell("env -u DISPLAY -u WAYLAND_DISPLAY " + program + " --version", &out, &err), 0) << err;
        EXPECT_EQ(out.rfind(name + " (gkmenu) " GKMENU_PROJECT_VERSION, 0), 0u) << out;
        ASSERT_EQ(Shell("env -u DISPLAY -u WAYLAND_DISPLAY " + program + " --help", &out, &err), 0) << err;
        const std::vector<std::string> options = HelpOptions(out);
        EXPECT_GE(options.size(), 5u) << out;

        // Its man page renders without a warning and names every option.
        const std::string page = "root/usr/share/man/man6/" + name + ".6.gz";
        EXPECT_EQ(Shell("zcat " + page + " | groff -ww -man -Tutf8 -z", &out, &err), 0);
        EXPECT_EQ(err, "") << "groff -ww: " << err;
        EXPECT_EQ(Shell("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " + page, &out, &err), 0) << err;
        EXPECT_EQ(err, "") << "man -l: " << err;
        EXPECT_NE(out.find("EXIT STATUS"), std::string::npos);
        ASSERT_EQ(Shell("zcat " + page + " | groff -man -Tascii -P-cbou", &out, &err), 0) << err;
        for (const std::string &option : options) EXPECT_NE(out.find(option), std::string::npos) << option;
    }
}

TEST_F(PackageTest, BuildsCleanAndRunsFromItsInstalledFiles) {
    const std::string deb = Build();
    ASSERT_FALSE(deb.empty());
    CheckPackage(deb);
}

// ---- The downloads of dist/ (tools/release.sh) -------------------------------------------

class ReleaseDistTest : public PackageTest {};

// The Debian package of the release passes every check the build's own does.
TEST_F(ReleaseDistTest, DebianPackageIsCleanAndRuns) {
    std::string arch;
    ASSERT_EQ(Shell("dpkg --print-architecture", &arch), 0);
    const std::string deb =
        DistPath("gkmenu_" GKMENU_PROJECT_VERSION "-1_" + arch.substr(0, arch.find('\n')) + ".deb");
    ASSERT_EQ(MissingDownload(deb), "");
    CheckPackage(deb);
}

// dist/ holds the downloads, each named with the project's version, and
// SHA256SUMS with a right sum for every one of them.
TEST_F(ReleaseDistTest, SumsNameEveryDownload) {
    const std::string sums = DistPath("SHA256SUMS");
    ASSERT_EQ(MissingDownload(sums), "");
    std::string out, err;
    ASSERT_EQ(Shell("cd '" + DistPath("") + "' && sha256sum --strict -c SHA256SUMS", &out, &err), 0)
        << out << err;
    std::vector<std::string> summed;
    std::istringstream lines(ReadWholeFile(sums));
    for (std::string line; std::getline(lines, line);) summed.push_back(line.substr(line.find("  ") + 2));
    std::sort(summed.begin(), summed.end());
    const std::vector<std::string> downloads = EntriesOf(DistPath(""));
    std::vector<std::string> expected;
    for (const std::string &name : downloads) {
        if (name != "SHA256SUMS") expected.push_back(name);
    }
    EXPECT_EQ(summed, expected);
    for (const std::string suffix : {"-dos.zip", "-web.zip", "-windows-x86_64.zip"}) {
        EXPECT_NE(std::find(summed.begin(), summed.end(), ReleaseName(suffix)), summed.end()) << suffix;
    }
    EXPECT_EQ(summed.size(), 4u) << "the three zips and the Debian package";
}

}  // namespace
