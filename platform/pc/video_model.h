// The timing and picture of a period PC with an ISA VGA in mode 13h, in one
// place so that the simulated PC follows it in virtual time and the desktop
// program in real time.
//
// VGA facts: mode 13h scans 449 lines of 31.778 us per frame (70.086 Hz);
// bit 3 of port 3DAh is set during the vertical retrace, the last 2 lines
// of the frame. A DAC data write over the ISA bus takes about 1 us, so the
// 236-byte first chunk of a palette upload outlasts the retrace and each
// chunk waits for a retrace of its own: an upload spans three frames.
#pragma once

#include <stdint.h>

static const uint64_t kLineNs = 31778;
static const uint64_t kLinesPerFrame = 449;
static const uint64_t kRetraceLines = 2;
static const uint64_t kFrameNs = kLineNs * kLinesPerFrame;  // 14.268 ms
static const uint64_t kRetraceStartNs = kLineNs * (kLinesPerFrame - kRetraceLines);
static const uint64_t kDacWriteNs = 1000;

static const int kScreenWidth = 320;
static const int kScreenHeight = 200;

// Frame n's retrace runs from n * kFrameNs + kRetraceStartNs to (n + 1) * kFrameNs.
inline bool InRetrace(uint64_t time_ns) { return time_ns % kFrameNs >= kRetraceStartNs; }

// The start of the first retrace at or after time_ns, and its frame number.
inline uint64_t RetraceFrameAtOrAfter(uint64_t time_ns) {
    const uint64_t frame = time_ns / kFrameNs;
    return time_ns % kFrameNs <= kRetraceStartNs ? frame : frame + 1;
}
inline uint64_t RetraceStartNs(uint64_t frame) { return frame * kFrameNs + kRetraceStartNs; }

// A 6-bit DAC level as an 8-bit colour component.
inline uint8_t Rgb8FromRgb6(uint8_t rgb6) { return static_cast<uint8_t>((rgb6 << 2) | (rgb6 >> 4)); }
