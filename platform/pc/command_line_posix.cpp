// The output path check of the command line (own_files.h), on POSIX
// systems: a file is known by its device and inode.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/pc/own_files.h"

namespace {

// How deep CheckOutputPath follows a chain of dangling links, as the
// kernel's own limit for a path (ELOOP) does.
const int kMaxLinkDepth = 40;

bool SameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when path leads to one of the program's files in the current folder:
// by its name in a folder that is the current one (reached by whatever
// path), by being the same file as one of them (a hard or symbolic link),
// or, for a dangling link, by where the link would create the file.
bool NamesProgramFile(std::string path, int depth) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);

    struct stat here, there;
    if (stat(".", &here) != 0) return false;
    if (stat(folder.c_str(), &there) == 0 && SameFile(here, there) && IsProgramFileName(name.c_str()))
        return true;

    struct stat target;
    if (stat(path.c_str(), &target) == 0) {
        bool same = false;
        if (DIR *dir = opendir(".")) {
            while (const dirent *entry = readdir(dir)) {
                struct stat own;
                if (IsProgramFileName(entry->d_name) && stat(entry->d_name, &own) == 0 &&
                    SameFile(own, target)) {
                    same = true;
                }
            }
            closedir(dir);
        }
        return same;
    }
    // A dangling link: opening it for writing creates its target.
    char link[4096];
    const ssize_t n = readlink(path.c_str(), link, sizeof(link) - 1);
    if (n <= 0 || depth >= kMaxLinkDepth) return false;
    link[n] = 0;
    const std::string next = link[0] == '/' || slash == std::string::npos ? link : folder + "/" + link;
    return NamesProgramFile(next, depth + 1);
}

std::string IdKey(const struct stat &st) {
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string OutputPlaceKey(std::string path, int depth) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return IdKey(st);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A dangling link: the file would be made where it points.
    char link[4096];
    const ssize_t n = readlink(path.c_str(), link, sizeof(link) - 1);
    if (n > 0 && depth < kMaxLinkDepth) {
        link[n] = 0;
        return OutputPlaceKey(link[0] == '/' || slash == std::string::npos ? link : folder + "/" + link,
                              depth + 1);
    }
    if (stat(folder.c_str(), &st) == 0) return IdKey(st) + "/" + name;
    return "?" + path;  // compared by spelling alone
}

}  // namespace

bool NamesProgramFile(const std::string &path) { return NamesProgramFile(path, 0); }

std::string OutputPlaceKey(const std::string &path) { return OutputPlaceKey(path, 0); }
