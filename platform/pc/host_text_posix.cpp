// Text between the hosted programs and a POSIX host (host_text.h): names,
// words and messages are bytes, passed as they are.
#include "platform/pc/host_text.h"

#include <stdarg.h>
#include <sys/stat.h>

void TakeHostArguments(int &, char **&) {}

int MakeHostFolder(const char *path) { return mkdir(path, 0777); }

void Say(FILE *stream, const char *format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(stream, format, args);
    va_end(args);
}
