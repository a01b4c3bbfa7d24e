// The two memory routines that the compiler and the LZMA decoder call; the
// launcher links no C runtime. Built with loop-to-call conversion off, so
// these loops are not turned back into calls to themselves.
#include <stddef.h>

extern "C" void* memcpy(void* to, const void* from, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(to);
    const unsigned char* s = static_cast<const unsigned char*>(from);
    while (n--) {
        *d++ = *s++;
    }
    return to;
}

extern "C" void* memset(void* to, int value, size_t n) {
    unsigned char* d = static_cast<unsigned char*>(to);
    while (n--) {
        *d++ = static_cast<unsigned char>(value);
    }
    return to;
}
