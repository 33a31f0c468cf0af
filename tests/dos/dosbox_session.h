// Test support for the DOS program: one DOSBox session on an X server of
// its own (Xvfb), driven by real X key events (xdotool), with DOSBox's own
// screen captures (Ctrl+F5, exact 320x200 PNGs in mode 13h) and speaker
// recordings (Ctrl+F6, 44.1 kHz stereo WAV).
//
// The X server is the tests' own (support/x_session.h), which runs Xvfb
// with -noreset: otherwise the server resets when its last client leaves,
// and a DOSBox started just then cannot connect.
//
// Facts about DOSBox 0.74 under Xvfb that this relies on:
//   - Keys typed before a program runs are lost to the shell, so a session
//     waits until the program shows mode 13h before it types.
//   - A file that a DOS program writes reaches the host folder when the
//     program closes it.
//   - DOSBox aborts (libpng: "Invalid IHDR data") when asked for a capture
//     before it has drawn its first frame, so the session takes no capture
//     before the autoexec has written D:\READY.TXT (D: is the session's
//     own, apart from the game on C:) and the window shows the shell's
//     banner: on a loaded host the autoexec may run before the first frame.
//   - DOSBox stopped (SIGSTOP) and continued runs at most 20 ms of emulated
//     time to catch up with the host's clock (its main loop caps the ticks
//     it owes at 20), so the emulated PC's clock stands while it is held;
//     X events sent meanwhile wait in its connection and are taken at its
//     next emulated millisecond, key presses into a keyboard buffer of 32
//     scan codes.
// Every wait is bounded; the session ends only the processes it started.
#pragma once

#include <dirent.h>
#include <png.h>
#include <signal.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/process.h"
#include "support/x_session.h"

struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

inline bool ReadPng(const std::string &path, RgbImage &image) {
    png_image png;
    memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.swap(rgb);
    return true;
}

// Pixels that differ between two pictures of the same size; -1 otherwise.
inline long DifferingPixels(const RgbImage &a, const RgbImage &b) {
    if (a.width != b.width || a.height != b.height) return -1;
    long n = 0;
    for (size_t i = 0; i + 2 < a.rgb.size(); i += 3) {
        if (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2]) ++n;
    }
    return n;
}

// The first channel of a 16-bit PCM WAV file.
struct Recording {
    uint32_t rate = 0;
    std::vector<int16_t> samples;
};

inline bool ReadWav(const std::string &path, Recording &out) {
    const std::string bytes = ReadWholeFile(path);
    const auto le = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
        return v;
    };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return false;
    uint16_t channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const uint32_t size = le(at + 4, 4);
        const size_t body = at + 8;
        if (id == "fmt " && body + 16 <= bytes.size()) {
            channels = static_cast<uint16_t>(le(body + 2, 2));
            out.rate = le(body + 4, 4);
            bits = static_cast<uint16_t>(le(body + 14, 2));
        } else if (id == "data" && channels > 0 && bits == 16) {
            const size_t end = std::min(bytes.size(), body + size);
            for (size_t s = body; s + 2 * channels <= end; s += 2 * channels) {
                out.samples.push_back(static_cast<int16_t>(le(s, 2)));
            }
            return true;
        }
        at = body + size + (size & 1);
    }
    return false;
}

// The name of the entry of `dir` that equals `name` but for letter case
// (DOS writes its names in capitals), or "" when there is none.
inline std::string FindCaseless(const std::string &dir, const std::string &name) {
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) return "";
    std::string found;
    while (const dirent *e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) found = e->d_name;
    }
    closedir(d);
    return found;
}

class DosBoxSession {
public:
    typedef std::chrono::steady_clock Clock;

    // root: a folder of the test's own; C: is root/c, captures go to
    // root/captures, DOSBox's home and configuration to root.
    explicit DosBoxSession(const std::string &root) : root_(root) {
        mkdir(Drive().c_str(), 0755);
        mkdir((root_ + "/d").c_str(), 0755);
        mkdir(Captures().c_str(), 0755);
        mkdir((root_ + "/home").c_str(), 0755);
    }
    ~DosBoxSession() {
        Release();
        StopProcess(dosbox_);
        x_.Stop();
    }

    std::string Drive() const { return root_ + "/c"; }
    std::string Captures() const { return root_ + "/captures"; }
    // The host path of a DOS file in C:\, whatever case DOS gave its name.
    std::string DosFile(const std::string &name) const {
        const std::string found = FindCaseless(Drive(), name);
        return Drive() + "/" + (found.empty() ? name : found);
    }
    bool DosFileExists(const std::string &name) const { return !FindCaseless(Drive(), name).empty(); }
    std::string Log() const { return ReadWholeFile(root_ + "/dosbox.log"); }

    // Starts DOSBox on C:, running TEST.BAT (the test's script, CR LF
    // lines) and then leaving. False, with the reason in `why`, when
    // Xvfb, DOSBox or its window do not come up. `cpu` is the [cpu]
    // section's body.
    bool Start(const std::string &test_bat, std::string &why,
               const std::string &cpu = "core=normal\ncycles=auto\n") {
        if (!WriteWholeFile(Drive() + "/TEST.BAT", test_bat, why)) return false;
        std::stringstream conf;
        conf << "[sdl]\nfullscreen=false\noutput=surface\nautolock=false\n"
             << "[dosbox]\ncaptures=" << Captures() << "\nmemsize=16\n"
             << "[render]\nframeskip=0\n"
             << "[cpu]\n"
             << cpu << "[mixer]\nnosound=true\nrate=44100\n"
             << "[speaker]\npcspeaker=true\npcrate=44100\n"
             << "[autoexec]\n@echo off\nmount c " << Drive() << "\nmount d " << root_ << "/d\n"
             << "echo ready>d:\\READY.TXT\nc:\ncall TEST.BAT\nexit\n";
        if (!WriteWholeFile(root_ + "/dosbox.conf", conf.str(), why)) return false;
        if (!x_.Start(root_, "800x600x24", false, why)) return false;
        // Xvfb's keymap makes Ctrl+Alt+F5 a console switch, which X then
        // keeps from DOSBox (its video capture key).
        if (Tool({"setxkbmap", "-option", "srvrkeys:none"}) != 0) {
            why = "setxkbmap cannot give Ctrl+Alt+Fn to the programs";
            return false;
        }
        ProcessSpec launch;
        launch.argv = {"dosbox", "-conf", root_ + "/dosbox.conf"};
        launch.env = Env();
        launch.out_path = launch.err_path = root_ + "/dosbox.log";
        launch.own_group = true;
        dosbox_ = StartProcess(launch, why);
        if (dosbox_ <= 0) return false;
        // DOSBox aborts when asked for a capture before it has drawn a
        // frame; once its shell runs the autoexec, it has.
        // A short run may be over by then: nothing is left to capture.
        const Clock::time_point until = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < until) {
            const bool running = Running();
            std::string out;
            if (window_.empty() && Tool({"xdotool", "search", "--class", "dosbox"}, &out) == 0 &&
                !out.empty()) {
                window_ = out.substr(0, out.find('\n'));
                Tool({"xdotool", "windowfocus", window_});
            }
            const bool ready = !window_.empty() && access((root_ + "/d/READY.TXT").c_str(), F_OK) == 0;
            if (ready && (!running || HasDrawn())) return true;
            if (!running) break;
            Sleep(0.1);
        }
        why = "DOSBox did not come up; its log:\n" + Log();
        return false;
    }

    // Whether DOSBox's window shows anything but black: its shell's banner,
    // once it has drawn a frame. On a loaded host the autoexec may write
    // READY.TXT before that, and a capture asked for then aborts DOSBox.
    // The window is read from the X server (xwd), not captured by DOSBox.
    bool HasDrawn() {
        std::string dump;
        if (Tool({"xwd", "-silent", "-id", window_}, &dump) != 0) return false;
        // The pixels follow the header (its size the first field) and the
        // colour map (12 bytes an entry, their count the 20th field); the
        // header's fields are 32-bit, most significant byte first.
        const auto field = [&dump](size_t index) {
            const size_t at = index * 4;
            if (dump.size() < at + 4) return static_cast<size_t>(-1);
            size_t value = 0;
            for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(dump[at + i]);
            return value;
        };
        const size_t header = field(0), colours = field(19);
        if (header > dump.size() || colours > dump.size()) return false;
        for (size_t i = header + colours * 12; i < dump.size(); ++i) {
            if (dump[i] != 0) return true;
        }
        return false;
    }

    // Types keys (xdotool names, separated by spaces) into DOSBox.
    void Keys(const std::string &keys) {
        std::vector<std::string> argv = {"xdotool", "windowfocus", window_, "key", "--delay", "80"};
        std::stringstream s(keys);
        std::string key;
        while (s >> key) argv.push_back(key);
        Tool(argv);
    }

    // A Ctrl+F5 screen capture; width 0 when none came. DOSBox writes it at
    // the end of the next frame, well within the wait; a capture asked for
    // while DOSBox is still starting never comes.
    RgbImage Capture() {
        RgbImage image;
        const std::set<std::string> before = CaptureFiles(".png");
        Keys("ctrl+F5");
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(1500);
        while (Clock::now() < until) {
            for (const std::string &name : CaptureFiles(".png")) {
                if (before.count(name) == 0 && ReadPng(Captures() + "/" + name, image)) return image;
            }
            Sleep(0.05);
        }
        return RgbImage();
    }

    // DOSBox held where it is, so that a phase of the program that ends on
    // its own (the logo's hold, a fade) waits for the test's slow steps;
    // false when DOSBox has ended. Release lets it run on.
    bool Hold() {
        if (held_) return true;
        if (dosbox_ <= 0 || kill(dosbox_, SIGSTOP) != 0) return false;
        // Until every thread has stopped; the report is left for no one.
        siginfo_t info;
        if (waitid(P_PID, static_cast<id_t>(dosbox_), &info, WSTOPPED | WEXITED | WNOWAIT) != 0 ||
            info.si_code != CLD_STOPPED) {
            kill(dosbox_, SIGCONT);
            return false;
        }
        held_ = true;
        return true;
    }
    void Release() {
        if (held_ && dosbox_ > 0) kill(dosbox_, SIGCONT);
        held_ = false;
    }

    // A capture taken with DOSBox held: asked for while it stands, taken
    // as soon as it runs on, and DOSBox held again once it is written, so
    // the emulated clock moves by a frame or two per capture however slow
    // the host. Width 0 when none came or DOSBox could not be held.
    RgbImage HeldCapture() {
        RgbImage image;
        if (!Hold()) return image;
        const std::set<std::string> before = CaptureFiles(".png");
        Keys("ctrl+F5");
        Release();
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(1500);
        while (Clock::now() < until && image.width == 0) {
            for (const std::string &name : CaptureFiles(".png")) {
                if (before.count(name) == 0 && ReadPng(Captures() + "/" + name, image)) break;
            }
            if (image.width == 0) Sleep(0.005);
        }
        Hold();
        return image;
    }

    // Waits until a capture shows 320x200, that is until a program is in
    // mode 13h. With `hold`, each capture is taken held (HeldCapture) and
    // DOSBox stays held at the first in 320x200.
    bool WaitForGraphics(double seconds, bool hold = false) {
        const Clock::time_point until = Clock::now() + Seconds(seconds);
        while (Clock::now() < until && Running()) {
            const RgbImage image = hold ? HeldCapture() : Capture();
            if (image.width == 320 && image.height == 200) return true;
            Release();
            Sleep(0.1);
        }
        return false;
    }

    // Waits until the DOS file exists and holds `text`.
    bool WaitForFile(const std::string &name, const std::string &text, double seconds) {
        const Clock::time_point until = Clock::now() + Seconds(seconds);
        while (Clock::now() < until) {
            if (DosFileExists(name) && ReadWholeFile(DosFile(name)).find(text) != std::string::npos)
                return true;
            if (!Running()) return false;
            Sleep(0.1);
        }
        return false;
    }

    // Waits for DOSBox to leave by itself; ends it when it does not.
    bool WaitForExit(double seconds) {
        Release();
        const Clock::time_point until = Clock::now() + Seconds(seconds);
        while (Clock::now() < until) {
            if (!Running()) return true;
            Sleep(0.1);
        }
        StopProcess(dosbox_);
        return false;
    }

    std::set<std::string> CaptureFiles(const std::string &suffix) const {
        std::set<std::string> names;
        DIR *d = opendir(Captures().c_str());
        if (d == nullptr) return names;
        while (const dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0) {
                names.insert(n);
            }
        }
        closedir(d);
        return names;
    }

    pid_t DosBoxPid() const { return dosbox_; }

    static void Sleep(double seconds) { std::this_thread::sleep_for(Seconds(seconds)); }

private:
    static std::chrono::microseconds Seconds(double s) {
        return std::chrono::microseconds(static_cast<long long>(s * 1e6));
    }

    bool Running() { return !ProcessEnded(dosbox_); }

    // DOSBox and the X tools run with the session's display and a HOME of
    // their own, so that no configuration of the user's gets in.
    std::vector<std::string> Env() const { return x_.Env({"HOME=" + root_ + "/home"}); }

    // Runs an X tool to its end (at most 10 s) and returns its exit status;
    // its standard output goes to *out when given.
    int Tool(const std::vector<std::string> &argv, std::string *out = nullptr) {
        return RunTool(argv, Env(), out, 10);
    }

    std::string root_;
    XSession x_;
    std::string window_;
    pid_t dosbox_ = -1;
    bool held_ = false;
};
