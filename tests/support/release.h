// Test support: the downloads that tools/release.sh leaves in dist/, and
// unpacking them as a player would.
#pragma once

#include <string>

// The path of a file of dist/, e.g. DistPath(ReleaseName("-dos.zip")).
std::string DistPath(const std::string &name);

// "gkmenu-<version>" followed by `suffix`: a download's name, with the
// project's version.
std::string ReleaseName(const std::string &suffix);

// "" when `path` is a file of dist/; otherwise what to do about it.
std::string MissingDownload(const std::string &path);

// Unzips `zip` into `folder` (unzip -q); false with the reason in `why`.
bool Unzip(const std::string &zip, const std::string &folder, std::string &why);
