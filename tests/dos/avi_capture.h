// Test support: DOSBox's own video capture (Ctrl+Alt+F5), an AVI file of
// every emulated frame, in DOSBox's lossless ZMBV codec, with the mixer's
// sound beside it. Both run on the emulated machine's clock, not the
// host's, so frame counts and sample counts are emulated time.
//
// What DOSBox 0.74 writes, and this reader relies on:
//   - RIFF "AVI " with a "hdrl" list (an "avih", then per stream "strh" and
//     "strf") and a "movi" list of chunks "00dc" (one frame each) and
//     "01wb" (16-bit stereo PCM). The headers are written when the capture
//     ends, so the file is whole only after a second Ctrl+Alt+F5 or after
//     DOSBox has left by itself.
//   - ZMBV: a frame's first byte has bit 0 set for a key frame and bit 1 for
//     a palette change. A key frame then holds 6 header bytes (version 0.1,
//     compression 1 = zlib, format 4 = 8 bits a pixel, block 16x16) and
//     restarts one zlib stream that goes on through the following frames;
//     each frame's part ends with a sync flush. Inflated, a key frame is the
//     palette (256 x RGB) and the pixels; any other frame is the palette
//     XOR the last one (with bit 1 only), two bytes a 16x16 block (dx << 1
//     | XOR-follows, dy << 1, signed), padded to 4 bytes, then for each
//     block with XOR data its pixels XOR the last frame's at the vector.
#pragma once

#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

struct AviCapture {
    double frames_per_s = 0;
    uint32_t sample_rate = 0;
    int width = 0, height = 0;
    // One hash per frame of what it shows (palette and pixels).
    std::vector<uint64_t> frame_hashes;
    // The first channel of the sound.
    std::vector<int16_t> samples;
};

namespace avi_detail {

inline uint32_t Le32(const std::string &b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
           static_cast<uint8_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

inline uint64_t Fnv(const uint8_t *p, size_t n, uint64_t h = 1469598103934665603ull) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

class ZmbvDecoder {
public:
    ~ZmbvDecoder() {
        if (open_) inflateEnd(&z_);
    }
    bool Start(int width, int height, std::string &why) {
        width_ = width;
        height_ = height;
        frame_.assign(static_cast<size_t>(width) * height, 0);
        last_ = frame_;
        memset(&z_, 0, sizeof(z_));
        if (inflateInit(&z_) != Z_OK) {
            why = "inflateInit failed";
            return false;
        }
        open_ = true;
        return true;
    }

    bool Frame(const std::string &chunk, std::string &why) {
        if (chunk.empty()) {
            why = "empty frame";
            return false;
        }
        const uint8_t flags = static_cast<uint8_t>(chunk[0]);
        size_t at = 1;
        if (flags & 1) {
            if (chunk.size() < 7 || chunk[3] != 1 || chunk[4] != 4 || chunk[5] != 16 || chunk[6] != 16) {
                why = "not a zlib, 8-bit, 16x16 ZMBV key frame";
                return false;
            }
            at = 7;
            inflateReset(&z_);
        }
        std::vector<uint8_t> work;
        if (!Inflate(chunk, at, work, why)) return false;
        last_.swap(frame_);
        size_t w = 0;
        if (flags & 1) {
            if (work.size() < 768 + frame_.size()) {
                why = "short key frame";
                return false;
            }
            memcpy(palette_, work.data(), 768);
            memcpy(frame_.data(), work.data() + 768, frame_.size());
            return true;
        }
        if (flags & 2) {
            if (work.size() < 768) {
                why = "short palette change";
                return false;
            }
            for (int i = 0; i < 768; ++i) palette_[i] ^= work[i];
            w = 768;
        }
        const int bx = (width_ + 15) / 16, by = (height_ + 15) / 16;
        const size_t vectors = w;
        w = (w + static_cast<size_t>(bx * by) * 2 + 3) & ~static_cast<size_t>(3);
        for (int b = 0; b < bx * by; ++b) {
            if (vectors + 2 * b + 1 >= work.size()) {
                why = "short block table";
                return false;
            }
            const int8_t vx_raw = static_cast<int8_t>(work[vectors + 2 * b]);
            const int8_t vy_raw = static_cast<int8_t>(work[vectors + 2 * b + 1]);
            const bool has_xor = vx_raw & 1;
            const int vx = vx_raw >> 1, vy = vy_raw >> 1;
            const int x0 = (b % bx) * 16, y0 = (b / bx) * 16;
            const int dx = std::min(16, width_ - x0), dy = std::min(16, height_ - y0);
            for (int y = 0; y < dy; ++y) {
                for (int x = 0; x < dx; ++x) {
                    const int sx = x0 + x + vx, sy = y0 + y + vy;
                    uint8_t v = 0;
                    if (sx >= 0 && sx < width_ && sy >= 0 && sy < height_) v = last_[sy * width_ + sx];
                    if (has_xor) {
                        if (w >= work.size()) {
                            why = "short XOR data";
                            return false;
                        }
                        v ^= work[w++];
                    }
                    frame_[(y0 + y) * width_ + x0 + x] = v;
                }
            }
        }
        return true;
    }

    uint64_t Hash() const { return Fnv(frame_.data(), frame_.size(), Fnv(palette_, sizeof(palette_))); }

private:
    bool Inflate(const std::string &chunk, size_t at, std::vector<uint8_t> &out, std::string &why) {
        z_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(chunk.data() + at));
        z_.avail_in = static_cast<uInt>(chunk.size() - at);
        uint8_t buffer[65536];
        while (z_.avail_in > 0) {
            z_.next_out = buffer;
            z_.avail_out = sizeof(buffer);
            const int r = inflate(&z_, Z_SYNC_FLUSH);
            if (r != Z_OK && r != Z_BUF_ERROR && r != Z_STREAM_END) {
                why = std::string("inflate: ") + (z_.msg != nullptr ? z_.msg : "error");
                return false;
            }
            out.insert(out.end(), buffer, buffer + (sizeof(buffer) - z_.avail_out));
            if (r == Z_BUF_ERROR && z_.avail_out == sizeof(buffer)) break;
        }
        return true;
    }

    z_stream z_;
    bool open_ = false;
    int width_ = 0, height_ = 0;
    uint8_t palette_[768] = {};
    std::vector<uint8_t> frame_, last_;
};

}  // namespace avi_detail

// Reads a finished DOSBox capture; false with the reason in `why`.
inline bool ReadAviCapture(const std::string &bytes, AviCapture &out, std::string &why) {
    using avi_detail::Le32;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "AVI ") != 0) {
        why = "not an AVI file";
        return false;
    }
    avi_detail::ZmbvDecoder decoder;
    bool started = false;
    std::string stream_type;
    // Walks the chunks, descending into every LIST.
    std::vector<std::pair<size_t, size_t>> stack = {{12, bytes.size()}};
    while (!stack.empty()) {
        size_t &at = stack.back().first;
        const size_t end = stack.back().second;
        if (at + 8 > end) {
            stack.pop_back();
            continue;
        }
        const std::string id = bytes.substr(at, 4);
        const size_t size = Le32(bytes, at + 4);
        const size_t body = at + 8;
        if (body + size > bytes.size()) {
            why = "chunk " + id + " runs past the end of the file (capture not finished?)";
            return false;
        }
        at = body + size + (size & 1);
        if (id == "LIST") {
            stack.push_back({body + 4, body + size});
        } else if (id == "avih" && size >= 40) {
            out.width = static_cast<int>(Le32(bytes, body + 32));
            out.height = static_cast<int>(Le32(bytes, body + 36));
        } else if (id == "strh" && size >= 28) {
            stream_type = bytes.substr(body, 4);
            if (stream_type == "vids" && Le32(bytes, body + 20) != 0) {
                out.frames_per_s = static_cast<double>(Le32(bytes, body + 24)) / Le32(bytes, body + 20);
            }
        } else if (id == "strf" && stream_type == "auds" && size >= 8) {
            out.sample_rate = Le32(bytes, body + 4);
        } else if (id == "00dc") {
            if (!started) {
                if (out.width <= 0 || out.height <= 0 || !decoder.Start(out.width, out.height, why)) {
                    if (why.empty()) why = "no frame size in the header";
                    return false;
                }
                started = true;
            }
            if (!decoder.Frame(bytes.substr(body, size), why)) return false;
            out.frame_hashes.push_back(decoder.Hash());
        } else if (id == "01wb") {
            for (size_t s = body; s + 4 <= body + size; s += 4) {
                out.samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[s]) |
                                                           static_cast<uint8_t>(bytes[s + 1]) << 8));
            }
        }
    }
    if (out.frame_hashes.empty() || out.frames_per_s <= 0 || out.sample_rate == 0) {
        why = "no frames, frame rate or sound rate";
        return false;
    }
    return true;
}
