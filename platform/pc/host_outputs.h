// How the outputs a user asks for are opened on the host system
// (outputs.h says what each output promises): never through a name that
// someone sharing the folder may have planted. POSIX does it with
// O_NOFOLLOW and O_EXCL (host_outputs_posix.cpp); Windows with CreateFileW
// opening a reparse point itself, never what it leads to
// (host_outputs_windows.cpp). CMake picks the file.
#pragma once

#include <string>

// Why a named output is refused, in the same words on every host.
static const char kLinkToFileReason[] = "a symbolic link to a file, not written through";
static const char kLinkToNothingReason[] = "a symbolic link to nothing, not followed";
static const char kHardLinkReason[] = "the file has other names (a hard link), not written through";

// Opens a file the user named for writing: creates it, or truncates a
// plain file that has no other name. A symbolic link at the name is
// refused unless it leads to a device or a pipe (POSIX: /dev/stdout), as
// is a file with other names (a hard link); nothing is truncated before
// both checks have passed. A device or a pipe named directly is opened.
// -1, with the reason in `why`, when refused.
int OpenNamedOutputFile(const char *path, std::string &why);

// Creates a new file for writing, exclusively and following no link: -1
// with errno EEXIST when anything (a file, a link, a dangling link, a
// folder) stands at the name, else with the reason in errno.
int CreateNewOutputFile(const char *path);
