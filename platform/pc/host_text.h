// Text between the hosted programs and the host system: the words of the
// command line, the names of files the user gives, and the messages on
// standard output and standard error.
//
// Inside the programs every such text is UTF-8 (ASCII, mostly). On POSIX
// systems it passes as bytes, both ways (host_text_posix.cpp). Windows
// keeps names and the console in UTF-16 (host_text_windows.cpp): the
// words come from the UTF-16 command line, files are opened by their
// UTF-16 names, so a name outside the ANSI code page works, and messages
// are written as the console shows them (see Say).
#pragma once

#include <stdio.h>

// Makes argc and argv the command line's words in UTF-8: as they are on
// POSIX; on Windows, made anew from GetCommandLineW (the C library's argv
// there is in the ANSI code page, and a character outside it is lost).
void TakeHostArguments(int &argc, char **&argv);

// mkdir() for a folder name the user gave. (Files are opened by
// host_outputs.h.)
int MakeHostFolder(const char *path);

// printf to standard output or standard error (a message; the run's data
// written there, a trace or a WAV, goes as bytes). On Windows, a stream
// that is a console gets the text as UTF-16 (WriteConsoleW), whatever the
// console's code page; one redirected to a file or a pipe gets it in the
// console's output code page when the program has a console, else in the
// ANSI code page, as other Windows programs write it; a character the code
// page lacks becomes "?". Lines end in CR LF there.
void Say(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
