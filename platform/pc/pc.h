// The emulated PC that the hosted layers (simulated PC, desktop program, web page)
// share: it implements every machine service of platform/machine.h over
// plain memory and the host's files, on a machine clock that follows the
// video timing model. What differs between hosts -- how time passes, where
// frames, sound and console text go, where keys come from and how the
// program ends -- goes through the host hooks below, which each hosted
// layer supplies once.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "platform/common/random.h"
#include "platform/machine.h"
#include "platform/pc/outputs.h"
#include "platform/pc/video_model.h"

// ---- The machine's state ---------------------------------------------------

struct PcState {
    uint64_t clock_ns;           // the machine clock
    uint8_t video_mode;          // 3 or 0x13
    uint8_t display_code;        // what function 1A00h answers in BL
    uint8_t screen[64000];       // mode 13h frame buffer
    uint64_t screen_generation;  // counts changes to screen, so hosts redraw only after one
    uint32_t screen_overruns;    // FillScreenMemory calls that reached past byte 63999
    uint8_t dac_rgb6[768];       // what the DAC holds
    uint8_t dac_index;           // colour the next data byte goes to
    uint8_t dac_component;       // 0 red, 1 green, 2 blue
    uint16_t pit_divisor;        // the tone sounding, 0 silent
    uint16_t key_queue[16];      // BIOS ring: (scan << 8) | character
    uint8_t key_head, key_count;
    int16_t pending_scan;  // an extended key's scan code, -1 none
    bool break_pending;
    bool file_failed;
    int open_file;             // host descriptor of the OpenFile file, -1 none
    int text_file;             // host descriptor of the CreateText file, -1 none
    char text_file_name[256];  // its DOS name, "" none
    char text_file_host[272];  // the private host file behind it, "" none on disk
    int folder_lock;           // host descriptor of the locked folder, -1 none
    uint16_t heap_used;
    char command_line[1024];  // the words after the program name, space separated
};

extern PcState Pc;

static const uint8_t kBiosKeyQueueSize = 15;
static const uint16_t kHeapBytes = 16384;

// Powers the machine on: text mode, empty queue, silent speaker, clock 0,
// the random seed 0. command_line is the program's arguments joined by
// spaces, as DOS hands them over in the PSP. The clock starts at start_ns:
// 0, or far along for a machine that has been up for long.
void ResetPc(const char *command_line, uint64_t start_ns = 0);

// Moves the machine clock forward to time_ns, through every retrace on the
// way (HostRetrace for each) and pacing with HostPace.
void AdvanceClockTo(uint64_t time_ns);

// A key pressed now: (scan << 8) | character. False when the BIOS queue is
// full and the key is dropped.
bool PressKey(uint16_t bios_key);
// Ctrl-Break: noted at once, and a key 0 goes into the queue.
void PressBreak();

// Writes the picture as the monitor shows it: 320x200 RGB through the DAC.
void RenderRgb8(uint8_t *rgb /* 320*200*3 */);

// Writes a line to the trace when one is open: "<us> <event> [args]".
extern OutputFile *TraceOut;
void Trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
void FlushDacTrace();

// Closes every file the program left open, removes a text file it never
// moved into place and gives up the folder lock, as DOS closes a program's
// handles when it ends. Safe to call more than once.
void CloseProgramFiles();

// ---- Host hooks: each hosted layer supplies these ---------------------------

// Called as the clock moves to time_ns (never further than the next retrace
// at a time): the simulated PC delivers scripted keys, the desktop program
// sleeps until real time catches up and takes window events.
void HostPace(uint64_t time_ns);
// A retrace has begun: frame `frame` is complete on the screen.
void HostRetrace(uint64_t frame);
// The video mode was set (3 or 0x13).
void HostVideoMode(uint8_t mode);
// The speaker changed at the clock's time: divisor, or 0 for silence.
void HostSpeaker(uint16_t pit_divisor);
// A line of console text (without line break).
void HostConsoleLine(const char *text);
// The program ends with this status; the host saves what it must.
[[noreturn]] void HostExit(uint8_t status);
