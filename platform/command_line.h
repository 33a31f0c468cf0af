// The program's command line as DOS hands it over and every layer reads
// it: words are separated by runs of bytes 0..32 (space, tab and the
// control characters), and the program looks at the first word only.
//
// Freestanding: no library, fit for the 16-bit DOS build.
#pragma once

#include <stdint.h>

#include "platform/machine.h"

// The first word of the `length` bytes at `line`; empty when there is
// none. A word longer than a short string is cut at 255 characters.
inline ShortString FirstWordOf(const uint8_t *line, uint16_t length) {
    ShortString word;
    word.length = 0;
    uint16_t i = 0;
    while (i < length && line[i] <= 32) ++i;
    for (; i < length && line[i] > 32; ++i) {
        if (word.length < sizeof(word.text)) word.text[word.length++] = static_cast<char>(line[i]);
    }
    return word;
}
