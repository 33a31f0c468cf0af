// The command line of both hosted programs (platform/pc/command_line.h):
// --help, --version and bad options, as a table of whole runs. None opens a
// window or reaches the DOS program, so none needs X.
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "support/game_folder.h"

namespace {

// What one run left behind: its exit status and everything it wrote to standard output and
// standard error, each captured whole; status stays -1 until Start overwrites it with what
// RunInFolder returns.
struct Ran {
    int status = -1;
    std::string out, err;
};

class CommandLineTest : public GameFolderTest {
protected:
    // Runs exe with these arguments in the test's folder, without a display.
    Ran Start(const std::string &exe, const std::vector<std::string> &args) {
        // The program's own path goes first, as argv[0], then the test's arguments in their order.
        std::vector<std::string> argv = {exe};
        argv.insert(argv.end(), args.begin(), args.end());
        Ran r;
        // The two display variables named here are the ones the run is started without, so the
        // desktop program cannot reach a display, and both output streams are collected into the
        // Ran.
        r.status = RunInFolder(argv, {"DISPLAY", "WAYLAND_DISPLAY"}, 30, &r.out, &r.err);
        return r;
    }
};

// One hosted program under test: the name it prints in its messages, the path of its executable,
// and the strings its --help must contain.
struct Program {
    const char *name;
    std::string exe;
    std::vector<const char *> options;   // every option --help must name
    std::vector<const char *> statuses;  // every exit status --help must name
};

// gkmenu-sim is always in the list; the desktop program only when the build defines
// GKMENU_DESKTOP_EXE.
std::vector<Program> Programs() {
    std::vector<Program> programs = {
        {"gkmenu-sim",
         GKMENU_SIM_EXE,
         {"--keys=KEYS", "--display=TYPE", "--max-ms=MS", "--trace=FILE", "--frames=DIR", "--wav=FILE",
          "--help", "--version"},
         {"0", "1", "2", "3", "5", "255"}},
    };
#ifdef GKMENU_DESKTOP_EXE
    programs.push_back({"gkmenu",
                        GKMENU_DESKTOP_EXE,
                        {"--scale=N", "--fullscreen", "--square-pixels", "--mute", "--sound-buffer=SAMPLES",
                         "--trace=FILE", "--timing-log=FILE", "--help", "--version"},
                        {"0", "1", "2", "4", "5", "255"}});
#else
    // ADD_FAILURE does not stop the test, so a build without the desktop program still has every
    // check run against gkmenu-sim.
    ADD_FAILURE() << "the desktop program gkmenu was not built (libsdl2-dev, tools/setup-debian.sh)";
#endif
    return programs;
}

TEST_F(CommandLineTest, HelpAndVersion) {
    for (const Program &p : Programs()) {
        const std::string version_line = std::string(p.name) + " (gkmenu) " GKMENU_PROJECT_VERSION;
        // The cases cover short forms (-h, -V), unique prefixes (--he, --vers) and extra words
        // after the option; with both options given, the first one decides, so "--version --help"
        // must show the version.
        const struct {
            std::vector<std::string> args;
            const char *shows;  // "help" or "version"
        } cases[] = {
            {{"--help"}, "help"},         {{"-h"}, "help"},
            {{"--help", "zarn"}, "help"}, {{"--he"}, "help"},
            {{"--version"}, "version"},   {{"-V"}, "version"},
            {{"--vers"}, "version"},      {{"--version", "--help"}, "version"},
        };
        for (const auto &c : cases) {
            // The trace names the program and at most the first two arguments, for example
            // "gkmenu-sim --help zarn".
            SCOPED_TRACE(std::string(p.name) + " " + c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
            const Ran r = Start(p.exe, c.args);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            if (std::string(c.shows) == "version") {
                // Only a prefix is compared, so the version line may not differ from "NAME
                // (gkmenu) " plus the project version up to that length.
                EXPECT_EQ(r.out.substr(0, version_line.size()), version_line);
                // The version line, then the copyright and the licence in
                // one line each, as GNU programs give them.
                const size_t end = r.out.find('\n');
                // Without a newline, end is npos and end + 1 wraps to 0, so the comparison below
                // would check the whole output; the assertion ends the test instead.
                ASSERT_NE(end, std::string::npos) << r.out;
                EXPECT_EQ(r.out.substr(end + 1),
                          "Copyright (C) 2026 the gkmenu developers\n"
                          "License MIT: <https://spdx.org/licenses/MIT.html>\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n");
            } else {
                // rfind from position 0 can only match at the start, so this checks that the help
                // begins with the usage line.
                EXPECT_EQ(
                    r.out.rfind(std::string("Usage: ") + p.name + " [OPTION]... [--] [zarn [WORD]...]\n", 0),
                    0u)
                    << r.out;
                for (const char *option : p.options)
                    EXPECT_NE(r.out.find(option), std::string::npos) << option;
                // Statuses are looked for only after the heading, each as a line of two spaces,
                // the number and a space, so "2" cannot be found inside "255".
                const size_t statuses = r.out.find("\nExit status:\n");
                ASSERT_NE(statuses, std::string::npos);
                for (const char *status : p.statuses) {
                    EXPECT_NE(r.out.find(std::string("\n  ") + status + " ", statuses), std::string::npos)
                        << status;
                }
            }
            // A run that reached the DOS program would have written this file in the folder, as
            // TheKeywordIsNeverAnOption shows.
            EXPECT_FALSE(Exists("gkfile02.bat")) << "the DOS program ran";
        }
    }
}

// The man pages are written by hand: each must name every option --help
// names, in its own escaped form ("\-\-max\-ms").
TEST_F(CommandLineTest, ManPagesNameEveryOption) {
    for (const Program &p : Programs()) {
        // An empty result means the page is missing or unreadable, and the assertion ends the test
        // there.
        const std::string page = ReadWholeFile(SourcePath(std::string("docs/man/") + p.name + ".6"));
        ASSERT_FALSE(page.empty()) << p.name;
        for (const char *option : p.options) {
            std::string escaped;
            // The option is copied up to its '=' with each '-' escaped, so "--max-ms=MS" is looked
            // for as "\-\-max\-ms".
            for (const char *c = option; *c != 0 && *c != '='; ++c) {
                escaped += *c == '-' ? std::string("\\-") : std::string(1, *c);
            }
            EXPECT_NE(page.find(escaped), std::string::npos) << p.name << "(6) does not name " << option;
        }
    }
}

// After the program's first word nothing is an option: "zarn --help" is
// the keyword and a word the program ignores, "-- --help" a wrong keyword.
TEST_F(CommandLineTest, TheKeywordIsNeverAnOption) {
    // With a valid keyword first, the run gives the setup message and leaves kNothingScript in
    // gkfile02.bat, even with --help after it.
    for (const Program &p : Programs()) {
        SCOPED_TRACE(p.name);
        Ran r = Start(p.exe, {"zarn", "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kSetupMessage);
        EXPECT_EQ(ReadFile("gkfile02.bat"), kNothingScript);
        // The file is removed so that the Exists checks on the following runs see only what those
        // runs write.
        unlink(Path("gkfile02.bat").c_str());
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"--", "--help"}, {"--", "--version"}, {"-", "zarn"}, {"--", "-h"}}) {
            r = Start(p.exe, args);
            EXPECT_EQ(r.status, 0) << args[1];
            EXPECT_EQ(r.out, kKeywordMessage) << args[1];
            EXPECT_FALSE(Exists("gkfile02.bat"));
        }
    }
}

// Every bad option must end the run with status 2, nothing on standard output and no gkfile02.bat.
TEST_F(CommandLineTest, BadOptionsAreUsageErrors) {
    // An empty program applies the case to both programs; the cases include options of the other
    // program, prefixes that match more than one option, values on options that take none, missing
    // values, and numbers with a sign, a space, a suffix, hex digits, no digits or too many.
    const struct {
        const char *program;  // "" both
        std::vector<std::string> args;
        std::string message;  // after "PROGRAM: "
    } cases[] = {
        {"", {"--bogus", "zarn"}, "unrecognized option '--bogus'"},
        {"", {"-x", "zarn"}, "unrecognized option '-x'"},
        {"", {"--help=yes"}, "option '--help' takes no value"},
        {"", {"--trace"}, "option '--trace' needs a value"},
        {"", {"--trace", "--", "zarn"}, "option '--trace' needs a value"},
        {"gkmenu-sim", {"--keys", "Down Bogus", "zarn"}, "--keys: bad key or time 'Bogus'"},
        {"gkmenu-sim", {"--keys=@300", "zarn"}, "--keys: bad key or time '@300'"},
        {"gkmenu-sim", {"--display=cga"}, "--display: 'cga' is not vga, vga-mono, mcga or none"},
        {"gkmenu-sim", {"--max-ms", "-1"}, "--max-ms: '-1' is not a whole number from 0 to 9223372036854"},
        {"gkmenu-sim", {"--max-ms", "+5"}, "--max-ms: '+5' is not a whole number from 0 to 9223372036854"},
        {"gkmenu-sim", {"--max-ms", " 5"}, "--max-ms: ' 5' is not a whole number from 0 to 9223372036854"},
        {"gkmenu-sim", {"--max-ms", "5s"}, "--max-ms: '5s' is not a whole number from 0 to 9223372036854"},
        {"gkmenu-sim", {"--max-ms="}, "--max-ms: '' is not a whole number from 0 to 9223372036854"},
        {"gkmenu-sim",
         {"--max-ms", "0x10"},
         "--max-ms: '0x10' is not a whole number from 0 to 9223372036854"},
        {"gkmenu-sim",
         {"--max-ms", "18446744073710"},
         "--max-ms: '18446744073710' is not a whole number from 0 to 9223372036854"},
        {"gkmenu-sim",
         {"--max-ms", "18446744073709551616"},
         "--max-ms: '18446744073709551616' is not a whole number from 0 to 9223372036854"},
        {"gkmenu-sim", {"--mute"}, "unrecognized option '--mute'"},
        {"gkmenu", {"--keys=Enter"}, "unrecognized option '--keys=Enter'"},
        {"gkmenu", {"--s", "2"}, "option '--s' is ambiguous"},
        {"gkmenu", {"--mute=yes"}, "option '--mute' takes no value"},
        {"gkmenu", {"--scale", "0"}, "--scale: '0' is not a whole number from 1 to 16"},
        {"gkmenu", {"--scale=17"}, "--scale: '17' is not a whole number from 1 to 16"},
        {"gkmenu", {"--scale=-3"}, "--scale: '-3' is not a whole number from 1 to 16"},
        {"gkmenu", {"--sound-buffer=63"}, "--sound-buffer: '63' is not a whole number from 64 to 8192"},
        {"gkmenu",
         {"--sound-buffer=4294967808"},
         "--sound-buffer: '4294967808' is not a whole number from 64 to 8192"},
    };
    for (const Program &p : Programs()) {
        for (const auto &c : cases) {
            // A case that names a program is skipped for the other one.
            if (*c.program != 0 && p.name != std::string(c.program)) continue;
            std::string what = p.name;
            for (const std::string &a : c.args) what += " '" + a + "'";
            SCOPED_TRACE(what);
            const Ran r = Start(p.exe, c.args);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            // Two lines are expected, for example "gkmenu: option '--s' is ambiguous" followed by
            // "Try 'gkmenu --help' for more information.".
            EXPECT_EQ(r.err, std::string(p.name) + ": " + c.message + "\nTry '" + p.name +
                                 " --help' for more information.\n");
            EXPECT_FALSE(Exists("gkfile02.bat"));
        }
    }
}

}  // namespace
