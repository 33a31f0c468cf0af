// The command line of the hosted programs (command_line.h).
#include "platform/pc/command_line.h"

#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <vector>

#include "gkmenu_version.h"
#include "platform/pc/host_text.h"
#include "platform/pc/own_files.h"

namespace {

const char *CommandName = "gkmenu";

// getopt_long's ids for the options every hosted program has; the
// program's own options are numbered from kFirstOwnId.
const int kHelpId = 'h';
const int kVersionId = 'V';
const int kFirstOwnId = 256;
const int kHelpColumn = 26;

void PrintOption(const char *names, const char *value, const char *help) {
    std::string left = std::string("  ") + names;
    if (value != nullptr) left += std::string("=") + value;
    Say(stdout, "%s", left.c_str());
    int column = static_cast<int>(left.size());
    if (column >= kHelpColumn - 1) {
        Say(stdout, "\n");
        column = 0;
    }
    Say(stdout, "%*s", kHelpColumn - column, "");
    for (const char *c = help; *c != 0; ++c) {
        Say(stdout, "%c", *c);
        if (*c == '\n') Say(stdout, "%*s", kHelpColumn, "");
    }
    Say(stdout, "\n");
}

void PrintHelp(const CommandLineSpec &table) {
    Say(stdout, "Usage: %s [OPTION]... [--] [zarn [WORD]...]\n%s\n\nOptions:\n", table.program,
        table.purpose);
    for (int i = 0; i < table.option_count; ++i) {
        const CommandOption &o = table.options[i];
        PrintOption(("--" + std::string(o.name)).c_str(), o.value, o.help);
    }
    PrintOption("-h, --help", nullptr, "show this help and exit");
    PrintOption("-V, --version", nullptr, "show the version and exit");
    Say(stdout,
        "\nThe first word that is not an option, and every word after it (or every\n"
        "word after \"--\"), is the DOS program's command line. Its first word must\n"
        "be exactly \"zarn\", as the game's GRAVLOK command gives it.\n"
        "\nExit status:\n%s",
        table.exit_statuses);
    Say(stdout, "\nSee %s(6).\n", table.program);
}

void PrintVersion(const CommandLineSpec &table) {
    if (GKMENU_COMMIT[0] != 0) {
        Say(stdout, "%s (gkmenu) %s, commit %s\n", table.program, GKMENU_VERSION, GKMENU_COMMIT);
    } else {
        Say(stdout, "%s (gkmenu) %s\n", table.program, GKMENU_VERSION);
    }
    // The copyright, the licence in one line and the warranty, as GNU
    // programs give them; LICENSE holds the licence's whole text.
    Say(stdout,
        "Copyright (C) 2026 the gkmenu developers\n"
        "License MIT: <https://spdx.org/licenses/MIT.html>\n"
        "This is free software: you are free to change and redistribute it.\n"
        "There is NO WARRANTY, to the extent permitted by law.\n");
}

// The long option a word like "--sc" or "--scale=2" stands for, by GNU
// rules: the whole name, or a prefix of exactly one.
int CountOptionsStartingWith(const std::vector<option> &longs, const char *word) {
    const char *name = word + 2;
    const size_t length = strcspn(name, "=");
    int count = 0;
    for (const option &o : longs) {
        if (o.name == nullptr) continue;
        if (strlen(o.name) == length && strncmp(o.name, name, length) == 0) return 1;
        if (strncmp(o.name, name, length) == 0) ++count;
    }
    return count;
}

// The outputs checked so far, each with where it lands, so that two never
// name the same file.
struct OutputTaken {
    std::string option;
    std::string place;
};
std::vector<OutputTaken> OutputsTaken;

}  // namespace

bool IsProgramFileName(const char *name) {
    // The pictures and the marker the program reads, and the step script
    // with every scratch name it may write first (all gkfile02.*). DOS
    // names match without regard to letter case, and so do the emulated
    // PC's: a new ZARN.DAT would be read as the logo.
    return strcasecmp(name, "zarn.dat") == 0 || strcasecmp(name, "gk-menu.dat") == 0 ||
           strcasecmp(name, "config.dta") == 0 || strncasecmp(name, "gkfile02.", 9) == 0;
}

void CommandLineError(const std::string &what) {
    Say(stderr, "%s: %s\nTry '%s --help' for more information.\n", CommandName, what.c_str(), CommandName);
    exit(kUsageErrorStatus);
}

int ParseCommandLine(int argc, char **argv, const CommandLineSpec &table,
                     void (*take)(int id, const char *value)) {
    CommandName = table.program;
    std::vector<option> longs;
    for (int i = 0; i < table.option_count; ++i) {
        const CommandOption &o = table.options[i];
        longs.push_back(
            {o.name, o.value != nullptr ? required_argument : no_argument, nullptr, kFirstOwnId + i});
    }
    longs.push_back({"help", no_argument, nullptr, kHelpId});
    longs.push_back({"version", no_argument, nullptr, kVersionId});
    longs.push_back({nullptr, 0, nullptr, 0});

    // "+": stop at the first word that is not an option, whatever
    // POSIXLY_CORRECT says, so the DOS program's words are never taken for
    // ours; ":": a missing value is told apart from an unknown option.
    opterr = 0;
    optind = 1;
    for (;;) {
        const int id = getopt_long(argc, argv, "+:hV", longs.data(), nullptr);
        if (id == -1) break;
        const char *word = argv[optind - 1];
        if (id == kHelpId) {
            PrintHelp(table);
            exit(0);
        } else if (id == kVersionId) {
            PrintVersion(table);
            exit(0);
        } else if (id == ':') {
            CommandLineError(std::string("option '") + word + "' needs a value");
        } else if (id == '?') {
            if (optopt >= kFirstOwnId || optopt == kHelpId || optopt == kVersionId) {
                if (strncmp(word, "--", 2) == 0) {
                    CommandLineError(std::string("option '") + std::string(word, strcspn(word, "=")) +
                                     "' takes no value");
                }
            }
            if (optopt > 0 && optopt < kFirstOwnId) {
                CommandLineError(std::string("unrecognized option '-") + static_cast<char>(optopt) + "'");
            }
            if (strncmp(word, "--", 2) == 0 && CountOptionsStartingWith(longs, word) > 1) {
                CommandLineError(std::string("option '") + word + "' is ambiguous");
            }
            CommandLineError(std::string("unrecognized option '") + word + "'");
        } else {
            // "--trace --" is a forgotten value, not a trace file named "--".
            if (optarg != nullptr && strcmp(optarg, "--") == 0) {
                CommandLineError(std::string("option '--") + table.options[id - kFirstOwnId].name +
                                 "' needs a value");
            }
            take(id - kFirstOwnId, optarg);
        }
    }
    return optind;
}

uint64_t NumberValue(const char *option, const char *value, uint64_t low, uint64_t high) {
    uint64_t number = 0;
    bool fits = *value != 0;
    for (const char *c = value; *c != 0 && fits; ++c) {
        const unsigned digit = static_cast<unsigned>(*c - '0');
        if (digit > 9 || number > (UINT64_MAX - digit) / 10) {
            fits = false;
        } else {
            number = number * 10 + digit;
        }
    }
    if (!fits || number < low || number > high) {
        CommandLineError(std::string("--") + option + ": '" + value + "' is not a whole number from " +
                         std::to_string(low) + " to " + std::to_string(high));
    }
    return number;
}

void CheckOutputPath(const char *option, const char *path) {
    if (strcmp(path, "-") == 0) return;
    if (*path == 0) CommandLineError(std::string("--") + option + ": an empty file name");
    if (NamesProgramFile(path)) {
        CommandLineError(std::string("--") + option + ": '" + path +
                         "' is one of the program's own files (the pictures, config.dta, gkfile02.*)");
    }
    // One output written over another would leave neither whole.
    const std::string place = OutputPlaceKey(path);
    for (const OutputTaken &taken : OutputsTaken) {
        if (taken.option != option && taken.place == place) {
            CommandLineError(std::string("--") + option + ": '" + path + "' is the file --" + taken.option +
                             " writes");
        }
    }
    OutputsTaken.push_back(OutputTaken{option, place});
}
