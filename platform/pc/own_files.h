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
