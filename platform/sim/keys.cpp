// The key script of the simulated PC, as BIOS keyboard entries.
//
// BIOS facts: an entry is (scan code << 8) | character. Grey keys and Alt
// combinations have character 0; the program reads those as 0 and then the
// scan code. Alt+letter and Alt+digit come from the key table that the
// desktop program and the web page use (platform/pc/keys.h).
#include <ctype.h>
#include <stdlib.h>
#include <strings.h>

#include "platform/pc/command_line.h"
#include "platform/pc/keys.h"
#include "platform/sim/sim.h"

namespace {

struct NamedKey {
    const char *name;
    uint16_t bios_key;
};

const NamedKey kNamedKeys[] = {
    {"Up", 0x4800},   {"Down", 0x5000}, {"Left", 0x4B00},      {"Right", 0x4D00}, {"PgUp", 0x4900},
    {"PgDn", 0x5100}, {"Home", 0x4700}, {"End", 0x4F00},       {"Enter", 0x1C0D}, {"Space", 0x3920},
    {"Esc", 0x011B},  {"Tab", 0x0F09},  {"Backspace", 0x0E08},
};

bool ParseKeyName(const std::string &name, SimKey &key) {
    key.is_break = false;
    if (name.size() == 1 && name[0] > 32 && name[0] < 127) {
        key.bios_key = static_cast<uint8_t>(name[0]);
        return true;
    }
    if (strcasecmp(name.c_str(), "Break") == 0) {
        key.is_break = true;
        key.bios_key = 0;
        return true;
    }
    for (const NamedKey &k : kNamedKeys) {
        if (strcasecmp(name.c_str(), k.name) == 0) {
            key.bios_key = k.bios_key;
            return true;
        }
    }
    if (name.size() == 5 && strncasecmp(name.c_str(), "Alt+", 4) == 0) {
        const char c = name[4];
        uint16_t place = 0;
        if (isalpha(static_cast<unsigned char>(c))) place = static_cast<uint16_t>(kPlaceA + toupper(c) - 'A');
        if (isdigit(static_cast<unsigned char>(c)))
            place = static_cast<uint16_t>(c == '0' ? kPlace0 : kPlace1 + c - '1');
        if (place == 0) return false;
        key.bios_key = BiosKeyFor(place, kModAlt);
        return true;
    }
    if (strncasecmp(name.c_str(), "scan:", 5) == 0 && name.size() > 5) {
        char *end = nullptr;
        const unsigned long scan = strtoul(name.c_str() + 5, &end, 0);
        if (*end != 0 || scan > 0xFF) return false;
        key.bios_key = static_cast<uint16_t>(scan << 8);
        return true;
    }
    return false;
}

// "@MS" at the start of a token: the press time in nanoseconds, and how many
// characters it took. False when the time does not fit kLargestTimeMs.
bool ParsePressTime(const std::string &token, uint64_t &at_ns, size_t &length) {
    uint64_t ms = 0;
    length = 1;
    while (length < token.size() && isdigit(static_cast<unsigned char>(token[length]))) {
        ms = ms * 10 + static_cast<uint64_t>(token[length] - '0');
        if (ms > kLargestTimeMs) return false;
        ++length;
    }
    at_ns = ms * 1000000ull;
    return true;
}

}  // namespace

bool ParseKeyScript(const std::string &script, std::vector<SimKey> &keys, std::string &bad) {
    size_t i = 0;
    std::string time_word;  // a bare "@MS": the time of the key that follows
    uint64_t time_word_ns = 0;
    while (i < script.size()) {
        if (isspace(static_cast<unsigned char>(script[i]))) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < script.size() && !isspace(static_cast<unsigned char>(script[end]))) ++end;
        const std::string token = script.substr(i, end - i);
        i = end;

        SimKey key = {time_word_ns, 0, false};
        std::string name = token;
        if (token[0] == '@' && token.size() > 1 && isdigit(static_cast<unsigned char>(token[1]))) {
            size_t digits = 0;
            if (!time_word.empty() || !ParsePressTime(token, key.at_ns, digits)) {
                bad = time_word.empty() ? token : time_word;
                return false;
            }
            if (digits == token.size()) {
                time_word = token;
                time_word_ns = key.at_ns;
                continue;
            }
            if (token[digits] == ':') ++digits;
            name = token.substr(digits);
        }
        if (name.empty() || !ParseKeyName(name, key)) {
            bad = token;
            return false;
        }
        keys.push_back(key);
        time_word.clear();
        time_word_ns = 0;
    }
    if (!time_word.empty()) {
        bad = time_word;  // a time with no key after it
        return false;
    }
    return true;
}
