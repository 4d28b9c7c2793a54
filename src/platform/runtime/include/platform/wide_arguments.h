// platform/wide_arguments.h - the wide-character argument and environment vectors that the
// console start-up hands to wmain.
//
// Contract: conversion never fails and never prints. Valid UTF-8 becomes its code points;
// every byte that does not start a valid sequence (overlong forms, encoded surrogates,
// values past U+10FFFF, stray or truncated bytes) becomes U+DC00 plus the byte, so no byte
// is lost and the original can be rebuilt.
#pragma once

#include <cstddef>

namespace platform {

// The escape of a byte b that is not UTF-8 is kByteEscapeBase + b, U+DC80..U+DCFF; the
// runtime's output turns it back into b.
inline constexpr wchar_t kByteEscapeBase = 0xDC00;

// Decodes the `length` bytes at `bytes`, which are followed by a NUL, into `out`, which has
// room for length + 1 wide characters (never more are written); returns the place after
// the terminating L'\0'.
wchar_t *WidenInto(const char *bytes, std::size_t length, wchar_t *out) noexcept;

struct WideArguments {
    int argc;
    wchar_t **argv;  // argc entries, then a null pointer
    wchar_t **envp;  // the environment's entries, then a null pointer
};

// Converts both vectors into one heap block, which starts at argv: the start-up keeps it
// for the life of the process, anyone else may free(argv). If the block cannot be had, the
// result is an empty argument vector and an empty environment in static storage.
WideArguments WidenArguments(int argc, char **argv, char **envp) noexcept;

}  // namespace platform
