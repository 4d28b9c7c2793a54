// platform/wide_output.h - the runtime's wide-character formatted output, as wprintf gives it.
//
// Contract of wprintf (and of __wprintf_chk, the entry that a fortified build's calls reach):
//   - Formats into standard output's buffer and returns the number of wide characters it
//     produced, or -1 if a write failed during the call.
//   - Conversions: %d and %i (int), %u (unsigned int), %%; no flags, width, precision or
//     length. A format with any other conversion writes nothing and returns -1 with errno
//     EINVAL, so %n, which the fortified entry must refuse, is refused always.
//   - Characters go out as UTF-8. U+DC80..U+DCFF, which the start-up makes of bytes that are
//     not UTF-8, go out as those bytes again; other surrogates and values past U+10FFFF as
//     U+FFFD.
//   - Buffering is chosen at the first output. A terminal gets each line in a write of its
//     own as soon as its line feed is formatted. Anything else is fully buffered: bytes leave
//     when the buffer is full (never splitting a character) and at exit, so a short run's
//     output leaves in one write and cannot be torn by another process writing to the same
//     pipe or file.
//   - A write interrupted by a signal is retried and a short write is completed. Any other
//     failure drops what was buffered and is otherwise silent; nothing is printed about it.
//   - One thread at a time: the stream takes no lock (the program has one thread).
#pragma once

#include <cstdarg>
#include <cstddef>

#include <sys/types.h>

namespace platform::runtime {

inline constexpr std::size_t kOutputBufferSize = 4096;

using WriteFunction = ssize_t (*)(int descriptor, const void *bytes, std::size_t count);

struct OutputStream {
    int descriptor;
    bool lineBuffered;
    WriteFunction write;  // ::write, or a test's stand-in
    std::size_t used;
    char buffer[kOutputBufferSize];
};

// Formats as wprintf does, into `stream`.
int FormatInto(OutputStream &stream, const wchar_t *format, std::va_list args);

// Writes out what is buffered and empties the buffer; false if a write failed.
bool Flush(OutputStream &stream);

}  // namespace platform::runtime
