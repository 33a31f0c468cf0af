// The key script of the simulated PC, as BIOS keyboard entries.
//
// BIOS facts: an entry is (scan code << 8) | character. Grey keys and Alt
// combinations have character 0; the program reads those as 0 and then the
// scan code. Alt+letter and Alt+digit come from the key table that the
// desktop program and the web page use (platform/pc/keys.h).
#include <ctype.h>
#include <stdlib.h>
#include <strings.h>

#include "platform/pc/keys.h"
#include "platform/sim/sim.h"

namespace {

struct NamedKey {
    const char *name;
    uint16_t bios_key;
};

const NamedKey kNamedKeys[] = {
    {"Up", 0x4800},     {"Down", 0x5000},  {"Left", 0x4B00},  {"Right", 0x4D00},
    {"PgUp", 0x4900},   {"PgDn", 0x5100},  {"Home", 0x4700},  {"End", 0x4F00},
    {"Enter", 0x1C0D},  {"Space", 0x3920}, {"Esc", 0x011B},   {"Tab", 0x0F09},
    {"Backspace", 0x0E08},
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
        if (isdigit(static_cast<unsigned char>(c))) place = static_cast<uint16_t>(c == '0' ? kPlace0 : kPlace1 + c - '1');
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

}  // namespace

bool ParseKeyScript(const std::string &script, std::vector<SimKey> &keys, std::string &bad) {
    size_t i = 0;
    while (i < script.size()) {
        if (isspace(static_cast<unsigned char>(script[i]))) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < script.size() && !isspace(static_cast<unsigned char>(script[end]))) ++end;
        const std::string token = script.substr(i, end - i);
        i = end;

        SimKey key = {0, 0, false};
        std::string name = token;
        if (token[0] == '@' && token.size() > 1 && isdigit(static_cast<unsigned char>(token[1]))) {
            size_t digits = 1;
            while (digits < token.size() && isdigit(static_cast<unsigned char>(token[digits]))) ++digits;
            key.at_ns = strtoull(token.substr(1, digits - 1).c_str(), nullptr, 10) * 1000000ull;
            if (digits < token.size() && token[digits] == ':') ++digits;
            name = token.substr(digits);
        }
        if (name.empty() || !ParseKeyName(name, key)) {
            bad = token;
            return false;
        }
        keys.push_back(key);
    }
    return true;
}
