// wide_arguments.h - the wide-character argument and environment vectors that the console
// start-up hands to wmain; the layer's own, reachable by its tests.
//
// Contract:
//   - Each string converts without fail: valid UTF-8 becomes its code points, and every byte
//     that does not start a valid sequence (overlong forms, encoded surrogates, values past
//     U+10FFFF, stray or truncated bytes) becomes U+DC00 plus the byte, so no byte is lost
//     and the original can be rebuilt.
//   - Both vectors, and their text, take one allocation. If it cannot be had, the result is
//     argc 0 with both vectors empty, in static storage: the strings are not converted.
#pragma once

namespace platform::runtime {

// Decodes the NUL-terminated `bytes` into `out`, which has room for strlen(bytes) + 1 wide
// characters (each byte widens to at most one, and no more are written); returns the place
// after the terminating L'\0'.
wchar_t *WidenInto(const char *bytes, wchar_t *out) noexcept;

struct WideArguments {
    int argc;
    wchar_t **argv;  // argc entries, then a null pointer
    wchar_t **envp;  // the environment's entries, then a null pointer
    void *block;     // the heap block holding all of it, for free(); null for the empty vectors
};

WideArguments WidenArguments(int argc, char **argv, char **envp) noexcept;

}  // namespace platform::runtime
