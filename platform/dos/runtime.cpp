// The four memory routines gcc calls on its own, for struct copies such as
// CurrentPalette = TargetPalette and for loops it recognises. Written with
// the string instructions, so that the compiler cannot turn them back into
// calls to themselves. ES = DS throughout (see dos.h); DF is clear.
#include <stddef.h>

extern "C" {

void *memcpy(void *destination, const void *source, size_t count) {
    void *d = destination;
    asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

void *memmove(void *destination, const void *source, size_t count) {
    if (destination <= source || static_cast<const char *>(source) + count <= destination) {
        return memcpy(destination, source, count);
    }
    // Overlapping with the destination above: copy from the top down.
    char *d = static_cast<char *>(destination) + count - 1;
    const char *s = static_cast<const char *>(source) + count - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
    return destination;
}

void *memset(void *destination, int value, size_t count) {
    void *d = destination;
    asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return destination;
}

int memcmp(const void *a, const void *b, size_t count) {
    if (count == 0) return 0;
    const unsigned char *p = static_cast<const unsigned char *>(a);
    const unsigned char *q = static_cast<const unsigned char *>(b);
    // repe cmpsb stops after the first difference, one byte past it.
    asm volatile("repe cmpsb" : "+S"(p), "+D"(q), "+c"(count) : : "memory", "cc");
    return p[-1] - q[-1];
}

}  // extern "C"
