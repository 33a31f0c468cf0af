// Test support: the downloads in dist/ (release.h).
#include "support/release.h"

#include <sys/stat.h>

#include "support/files.h"
#include "support/process.h"

// Only a regular file counts as present: a folder of that name, like an absent path, gets the
// message that names the script that makes the downloads.
std::string DistPath(const std::string &name) { return SourcePath("dist/" + name); }

std::string ReleaseName(const std::string &suffix) {
    return std::string("gkmenu-") + GKMENU_PROJECT_VERSION + suffix;
}

std::string MissingDownload(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return "";
    return path + " is missing: tools/release.sh makes the downloads";
}

bool Unzip(const std::string &zip, const std::string &folder, std::string &why) {
    std::string out;
    // -o overwrites existing files without prompting, so unpacking twice into one folder never
    // waits on input; the tool is given at most 60 seconds.
    const int status = RunTool({"unzip", "-q", "-o", zip, "-d", folder}, {}, &out, 60);
    if (status == 0) return true;
    why = "unzip " + zip + " ended with " + std::to_string(status) + ": " + out;
    return false;
}
