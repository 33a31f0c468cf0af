// Whether an output path a user names leads to one of the program's own
// files in the current folder (CheckOutputPath, command_line.h). How a
// path is followed is the host system's business: command_line_posix.cpp
// and command_line_windows.cpp, chosen by CMake.
#pragma once

#include <string>

// The pictures and the marker the program reads, and the step script with
// every scratch name it may write first (all gkfile02.*), in any letter
// case.
bool IsProgramFileName(const char *name);

// True when `path` leads to one of them: by its name in a folder that is
// the current one (reached by whatever path), by being the same file as
// one of them, or, for a dangling link, by where the link would create
// the file.
bool NamesProgramFile(const std::string &path);

// Where an output written through `path` lands, as a key: two paths with
// the same key write the same file, whatever path or link leads there (a
// file that exists by its own identity; one still to be made by its
// folder's identity and its name there, a dangling link followed to where
// it would create the file).
std::string OutputPlaceKey(const std::string &path);
