// The machine outputs a user asks a hosted PC for -- the trace, frames,
// the speaker recording, screenshots, the timing log -- written in blocks
// with every write and close checked.
//
// An output that could not be written completely is lost: it is said once
// on standard error, naming the file, and the program's exit status 0
// becomes kOutputLostStatus. The step script is the program's business and
// is written exactly as in any other run.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

static const uint8_t kOutputLostStatus = 5;

// The name the messages start with ("gkmenu-sim", "gkmenu").
extern const char *OutputProgramName;

struct OutputFile {
    int fd = -1;
    bool owns_fd = false;            // false for standard output
    std::string *capture = nullptr;  // in memory instead of a file (tests)
    std::string path;
    std::string failure;  // why it was lost; "" while all is well
    bool reported = false;
    uint64_t bytes = 0;  // handed to WriteOutput so far
    size_t used = 0;
    // kOutputBlockBytes, on the heap from the first write to FinishOutput:
    // an OutputFile may live on a stack that a tight limit keeps small.
    uint8_t *block = nullptr;
};
static const size_t kOutputBlockBytes = 1 << 16;

// Creates (or truncates) the file, "-" meaning standard output. False,
// with the output lost and said, when it cannot be created. The folder may
// be shared: a symbolic link at the name is not followed to a file, and a
// file with other names (a hard link) is not written through; a link to a
// device or a pipe (/dev/stdout) is.
bool OpenOutput(OutputFile &f, const std::string &path);
// Creates a new file, exclusively and without following a link; anything
// already at the name (a file, a link) makes it lost and said.
bool CreateOutput(OutputFile &f, const std::string &path);
// Takes over a descriptor already open for writing (a name claimed with
// O_EXCL, say), which FinishOutput closes.
void AdoptOutput(OutputFile &f, int fd, const std::string &path);
// Keeps what is written in `text` instead.
void CaptureOutput(OutputFile &f, std::string *text);

bool OutputIsOpen(const OutputFile &f);

// Appends bytes, written out a block at a time. False once the output is
// lost (the first failure is said; later calls do nothing).
bool WriteOutput(OutputFile &f, const void *data, size_t count);
// Overwrites bytes already written (a header completed at the end).
bool RewriteOutputAt(OutputFile &f, uint64_t offset, const void *data, size_t count);

// Writes out what is left and closes the file: false when anything of it
// was lost, at any point.
bool FinishOutput(OutputFile &f);

// Marks the output lost for `why`, saying so once.
void LoseOutput(OutputFile &f, const std::string &why);

// Makes descriptors 0, 1 and 2 valid, opening /dev/null for each that is
// closed. Call it first, before anything opens a file: the kernel hands out
// the lowest free descriptor, so with standard error closed the next file
// opened -- a trace, the WAV, the X server's connection -- would become
// descriptor 2, and every message would be written into it.
void MakeStandardDescriptorsValid();

// Makes memory running out (the address space limited, say) end the
// program with kOutputLostStatus and one line on standard error instead of
// an abort: the outputs are lost, the step script is left as it was (a
// scratch file of it removed).
void EndOnMemoryExhaustion();

// True once any output of this run was lost.
bool AnyOutputLost();
void ResetOutputsLost();
// The exit status with lost outputs taken into account: 0 becomes
// kOutputLostStatus; the program's other statuses say more and stand.
int StatusWithOutputs(int status);
