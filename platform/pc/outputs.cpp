/*
 * Buffers output bytes for a file descriptor, standard output or a string, and keeps the first
 * failure of each output, after which every later write to it is refused. An output starts with
 * OpenOutput, CreateOutput, AdoptOutput or CaptureOutput, each of which first frees and resets the
 * previous state; WriteOutput and RewriteOutputAt feed it, and FinishOutput flushes it, closes a
 * descriptor it owns and says whether anything was lost. Writes gather in a block of
 * kOutputBlockBytes allocated on first use. A failure prints its reason to stderr once and sets a
 * process-wide flag, through which StatusWithOutputs turns a success status into
 * kOutputLostStatus.
 */
#include "platform/pc/outputs.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include "platform/pc/host_outputs.h"
#include "platform/pc/host_text.h"
#include "platform/pc/pc.h"

const char *OutputProgramName = "gkmenu";

namespace {

// The desktop's screenshots are written from its display thread.
std::atomic<bool> OutputsLost{false};

// Error 0 stands for a write that returned no bytes.
std::string Reason(int error) { return error == 0 ? "short write" : strerror(error); }

// Writes all of it, through short writes and interrupted calls.
bool WriteAll(int fd, const uint8_t *data, size_t count, int &error) {
    while (count > 0) {
        const ssize_t n = write(fd, data, count);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes makes no progress, so it ends the loop with error 0 rather than
        // repeating forever.
        if (n <= 0) {
            error = n < 0 ? errno : 0;
            return false;
        }
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// Gives back the block and starts the output afresh.
void ResetOutput(OutputFile &f) {
    free(f.block);
    f = OutputFile{};
}

bool Flush(OutputFile &f) {
    // After a failure, the buffered bytes are dropped and false is returned, so nothing more
    // reaches the file.
    if (f.used == 0 || !f.failure.empty()) {
        f.used = 0;
        return f.failure.empty();
    }
    int error = 0;
    const bool ok = WriteAll(f.fd, f.block, f.used, error);
    f.used = 0;
    if (!ok) LoseOutput(f, Reason(error));
    return ok;
}

}  // namespace

bool OpenOutput(OutputFile &f, const std::string &path) {
    ResetOutput(f);
    f.path = path;
    if (path == "-") {
        f.fd = STDOUT_FILENO;
        return true;
    }
    std::string why;
    f.fd = OpenNamedOutputFile(path.c_str(), why);
    if (f.fd < 0) {
        LoseOutput(f, why);
        return false;
    }
    f.owns_fd = true;
    return true;
}

bool CreateOutput(OutputFile &f, const std::string &path) {
    ResetOutput(f);
    f.path = path;
    f.fd = CreateNewOutputFile(path.c_str());
    if (f.fd < 0) {
        LoseOutput(f, errno == EEXIST ? "something of that name exists, not overwritten" : strerror(errno));
        return false;
    }
    f.owns_fd = true;
    return true;
}

void AdoptOutput(OutputFile &f, int fd, const std::string &path) {
    ResetOutput(f);
    f.path = path;
    f.fd = fd;
    f.owns_fd = true;
}

void CaptureOutput(OutputFile &f, std::string *text) {
    ResetOutput(f);
    f.path = "(memory)";
    f.capture = text;
}

bool OutputIsOpen(const OutputFile &f) { return f.fd >= 0 || f.capture != nullptr; }

bool WriteOutput(OutputFile &f, const void *data, size_t count) {
    if (!f.failure.empty() || !OutputIsOpen(f)) return false;
    f.bytes += count;
    if (f.capture != nullptr) {
        f.capture->append(static_cast<const char *>(data), count);
        return true;
    }
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    if (f.block == nullptr) {
        f.block = static_cast<uint8_t *>(malloc(kOutputBlockBytes));
        if (f.block == nullptr) {
            LoseOutput(f, "out of memory");
            return false;
        }
    }
    // A write that would overflow the block flushes it first; one at least a block long then goes
    // straight to the descriptor, so the bytes keep their order.
    if (f.used + count > kOutputBlockBytes) {
        if (!Flush(f)) return false;
        if (count >= kOutputBlockBytes) {
            int error = 0;
            if (!WriteAll(f.fd, bytes, count, error)) {
                LoseOutput(f, Reason(error));
                return false;
            }
            return true;
        }
    }
    memcpy(f.block + f.used, bytes, count);
    f.used += count;
    return true;
}

bool RewriteOutputAt(OutputFile &f, uint64_t offset, const void *data, size_t count) {
    if (!f.failure.empty() || !OutputIsOpen(f)) return false;
    if (f.capture != nullptr) {
        // An offset past the string's end makes std::string::replace throw.
        f.capture->replace(offset, count, static_cast<const char *>(data), count);
        return true;
    }
    // Flushing first puts every earlier byte into the file before the patch; pwrite leaves the
    // descriptor's position alone, so later writes still append.
    if (!Flush(f)) return false;
    const ssize_t n = pwrite(f.fd, data, count, static_cast<off_t>(offset));
    if (n != static_cast<ssize_t>(count)) {
        LoseOutput(f, n < 0 ? strerror(errno) : "short write");
        return false;
    }
    return true;
}

bool FinishOutput(OutputFile &f) {
    // An output never opened or already finished only reports its failure, so a second call
    // returns the same result.
    if (!OutputIsOpen(f)) return f.failure.empty();
    Flush(f);
    if (f.owns_fd) {
        // A file system may report a failed write only at close.
        if (close(f.fd) != 0) LoseOutput(f, strerror(errno));
    }
    f.fd = -1;
    f.capture = nullptr;
    free(f.block);
    f.block = nullptr;
    return f.failure.empty();
}

void LoseOutput(OutputFile &f, const std::string &why) {
    // Only the first reason is kept and only one message is printed for each output, however many
    // writes fail after it.
    if (f.failure.empty()) f.failure = why;
    OutputsLost = true;
    if (f.reported) return;
    f.reported = true;
    Say(stderr, "%s: cannot write %s: %s; the output is lost\n", OutputProgramName, f.path.c_str(),
        f.failure.c_str());
}

namespace {

// Installed as the new-handler, it runs when operator new cannot allocate, and it ends the process
// with kOutputLostStatus instead of letting the allocation throw; the empty if only consumes
// write's results.
void OnMemoryExhausted() {
    // Nothing here may allocate: only write(2) and the file clean-up.
    static const char kWhat[] = ": out of memory; the outputs are lost\n";
    if (write(STDERR_FILENO, OutputProgramName, strlen(OutputProgramName)) > 0 &&
        write(STDERR_FILENO, kWhat, sizeof(kWhat) - 1) > 0) {
    }
    CloseProgramFiles();
    _exit(kOutputLostStatus);
}

}  // namespace

void EndOnMemoryExhaustion() { std::set_new_handler(OnMemoryExhausted); }

bool AnyOutputLost() { return OutputsLost; }
void ResetOutputsLost() { OutputsLost = false; }

// Only a success changes: status 0 with any lost output becomes kOutputLostStatus, and every other
// status passes through.
int StatusWithOutputs(int status) { return status == 0 && OutputsLost ? kOutputLostStatus : status; }
