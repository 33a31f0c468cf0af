/*
 * Reads the desktop program's recorded sound as 16-bit samples, removes the silent padding that
 * the timing log says each underrun inserted, splits what is left into stretches of sound
 * separated by silence, and compares those stretches with the simulated PC's.
 * HeardWithoutUnderruns first finds how much leading silence SDL recorded before the first
 * handed-over buffer and shifts every logged underrun offset by it, because the log counts from
 * that buffer. KeysAsRead turns a trace's key-read events into a --keys script.
 */
#include "support/desktop_sound.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <sstream>

std::vector<int16_t> ReadSamples(const std::string &path) {
    const std::string bytes = ReadWholeFile(path);
    // Integer division drops an odd trailing byte; the bytes are copied in host byte order.
    std::vector<int16_t> samples(bytes.size() / 2);
    memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

std::vector<int16_t> HeardWithoutUnderruns(const std::string &audio, const std::string &timing_log,
                                           int &underruns) {
    const std::vector<int16_t> stream = ReadSamples(audio);
    std::vector<std::pair<size_t, size_t>> gaps;  // begin, length
    size_t handed = 0;
    std::istringstream log(ReadWholeFile(timing_log));
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        std::string when, what;
        size_t missing = 0, at = 0;
        uint64_t started_ns = 0;
        if (!(fields >> when >> what)) continue;
        // Only lines that parse all three fields count as underruns; `at` is an offset from the
        // first callback's buffer.
        if (what == "underrun" && fields >> missing >> started_ns >> at) gaps.push_back({at, missing});
        // A later sound-handed line overwrites an earlier one, so the last total wins.
        if (what == "sound-handed") fields >> handed;
    }
    underruns = static_cast<int>(gaps.size());
    // SDL's own silence while the device was paused comes first in the
    // recording; the log counts from the first callback's buffer.
    EXPECT_GE(stream.size(), handed) << "the recording is shorter than what the callback handed over";
    // Example: 10000 recorded samples with 9000 handed gives 1000 paused samples, and a logged
    // underrun at 500 is cut at 1500.
    const size_t paused = stream.size() >= handed ? stream.size() - handed : 0;
    EXPECT_TRUE(std::all_of(stream.begin(), stream.begin() + paused, [](int16_t v) { return v == 0; }));
    for (auto &g : gaps) g.first += paused;
    // Sorting lets the cut proceed front to back with one running `from`.
    std::sort(gaps.begin(), gaps.end());
    std::vector<int16_t> out;
    size_t from = 0;
    for (const auto &g : gaps) {
        EXPECT_LE(g.first + g.second, stream.size()) << "an underrun past the recording's end";
        // A gap that begins inside an earlier one, or runs past the end (already reported above),
        // is left in the stream rather than cut.
        if (g.first < from || g.first + g.second > stream.size()) continue;
        EXPECT_TRUE(std::all_of(stream.begin() + g.first, stream.begin() + g.first + g.second,
                                [](int16_t v) { return v == 0; }))
            << "the padding of the underrun at sample " << g.first << " is not silent";
        // Keeps the sound between the previous gap's end and this gap's start.
        out.insert(out.end(), stream.begin() + from, stream.begin() + g.first);
        from = g.first + g.second;
    }
    // The tail after the last gap.
    out.insert(out.end(), stream.begin() + from, stream.end());
    return out;
}

std::vector<Stretch> SoundStretches(const std::vector<int16_t> &x, size_t gap) {
    std::vector<Stretch> out;
    size_t i = 0;
    while (i < x.size()) {
        if (x[i] == 0) {
            ++i;
            continue;
        }
        size_t last = i;
        // The scan goes on while fewer than `gap` samples have passed since the last nonzero one.
        // With gap 200 and a nonzero sample at 150, one at 349 joins the stretch but one at 350
        // ends the scan, so it starts a new stretch.
        for (size_t j = i; j < x.size() && j - last < gap; ++j) {
            if (x[j] != 0) last = j;
        }
        // The stretch ends one past its last nonzero sample, so trailing silence is never part of
        // it.
        out.push_back({i, last + 1});
        i = last + 1;
    }
    return out;
}

void ExpectClicksAndSweepAs(const std::vector<int16_t> &heard, const std::vector<int16_t> &simulated) {
    const std::vector<Stretch> ours = SoundStretches(heard), theirs = SoundStretches(simulated);
    // Both ASSERTs stop the check before the indexing below if either side has other than three
    // stretches.
    ASSERT_EQ(theirs.size(), 3u);
    ASSERT_EQ(ours.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        // Equal lengths are asserted first so that std::equal never reads past the simulated
        // stretch.
        ASSERT_EQ(ours[k].end - ours[k].begin, theirs[k].end - theirs[k].begin);
        EXPECT_TRUE(std::equal(heard.begin() + ours[k].begin, heard.begin() + ours[k].end,
                               simulated.begin() + theirs[k].begin))
            << "stretch " << k << " differs";
    }
}

std::string KeysAsRead(const std::vector<TraceEvent> &events) {
    std::string script;
    bool scan_next = false;
    for (const TraceEvent &e : events) {
        if (e.name != "key") continue;
        const int code = std::stoi(e.args);
        std::string name;
        // A key code of 0 emits nothing itself; it makes the next key event's code be written as a
        // scan code, e.g. "scan:0x48".
        if (scan_next) {
            char hex[16];
            snprintf(hex, sizeof(hex), "scan:0x%02X", code);
            name = hex;
            scan_next = false;
        } else if (code == 0) {
            scan_next = true;
            continue;
        } else if (code == 13) {
            name = "Enter";
        } else if (code == 27) {
            name = "Esc";
        } else if (code == 32) {
            name = "Space";
        } else if (code == 9) {
            name = "Tab";
        } else if (code == 8) {
            name = "Backspace";
        } else {
            // Any other code is written as its single character.
            name = std::string(1, static_cast<char>(code));
        }
        // Microseconds are truncated to milliseconds, so 8000999 us gives "@8000:Enter ". Every
        // entry, the last one included, ends with a space.
        script += "@" + std::to_string(e.time_us / 1000) + ":" + name + " ";
    }
    return script;
}
