// The timing log for the desktop benchmark: real times of retraces, frames
// shown, keys taken and tone changes heard, kept in memory while the
// program runs (writing as it runs would disturb what is measured) and
// written out when it ends.
#include <stdarg.h>
#include <stdio.h>

#include <mutex>
#include <string>

#include "platform/pc/outputs.h"
#include "platform/sdl/desktop.h"

namespace {

std::mutex LogLock;  // the sound device's thread logs too
std::string LogText;

}  // namespace

bool TimingLogWanted() { return Options.timing_log_path != nullptr; }

void LogTiming(const char *format, ...) {
    if (!TimingLogWanted()) return;
    char line[512];
    const int prefix = snprintf(line, sizeof(line), "%llu ", static_cast<unsigned long long>(RealNowNs()));
    va_list args;
    va_start(args, format);
    vsnprintf(line + prefix, sizeof(line) - prefix, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(LogLock);
    LogText += line;
    LogText += '\n';
}

void WriteTimingLog() {
    if (!TimingLogWanted()) return;
    std::lock_guard<std::mutex> lock(LogLock);
    static OutputFile log;
    if (OpenOutput(log, Options.timing_log_path)) {
        WriteOutput(log, LogText.data(), LogText.size());
        FinishOutput(log);
    }
    LogText.clear();
}
