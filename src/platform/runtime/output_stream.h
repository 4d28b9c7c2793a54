// output_stream.h - the buffered stream behind the runtime's wprintf (platform/wide_output.h
// has its contract); the layer's own, reachable by its tests.
#pragma once

#include <cstdarg>
#include <cstddef>

#include <sys/types.h>

namespace platform::runtime {

inline constexpr std::size_t kOutputBufferSize = 4096;

// What a stream writes through: write(2), and a wait until the descriptor can take bytes
// (false if it cannot be waited on); or a test's stand-ins.
using WriteFunction = ssize_t (*)(int descriptor, const void *bytes, std::size_t count);
using WaitFunction = bool (*)(int descriptor);

struct OutputStream {
    int descriptor;
    bool lineBuffered;
    WriteFunction write;
    WaitFunction waitWritable;
    std::size_t used;
    // Set while the buffer is being written (Flush, and a call's drain from just before its
    // own text joins the buffer): a signal handler's exit() on the same thread then writes
    // none of it (standard_output.cpp).
    bool writing;
    char buffer[kOutputBufferSize];
};

// Formats as wprintf does, into `stream`.
int FormatInto(OutputStream &stream, const wchar_t *format, std::va_list args);

// Writes out what is buffered and empties the buffer; false if it was dropped. A write
// interrupted by a signal is retried, a short one completed, and one that would block waits
// for the descriptor and goes on; any other failure drops the rest.
bool Flush(OutputStream &stream);

}  // namespace platform::runtime
