// Test support: whole files, folders and tools on the PATH, each done one
// way for every test.
#pragma once

#include <sys/types.h>

#include <string>

// The file's bytes; "" when it cannot be read.
std::string ReadWholeFile(const std::string &path);

// Creates or truncates `path` with these bytes. False, with the reason in
// `why`, when a write or the close fails.
bool WriteWholeFile(const std::string &path, const std::string &bytes, std::string &why, mode_t mode = 0644);

// Copies a file, giving the copy `mode`; false with the reason in `why`.
bool CopyWholeFile(const std::string &from, const std::string &to, mode_t mode, std::string &why);

// Removes `path` and everything under it without following links, first
// giving the owner back the right to list and change each folder (tests
// leave read-only folders behind on purpose). True when nothing remains;
// otherwise the first failure is in `why`.
bool RemoveTree(const std::string &path, std::string &why);

// Whether an executable of that name is on the PATH.
bool ToolOnPath(const std::string &name);

// The path of a file of the source tree.
std::string SourcePath(const std::string &relative);
