// Standard output's stream, and the C library's entry points for wide formatted output to
// it, which the runtime provides in place of the C library's own: that one hands each
// 16-byte piece of converted text to its own write call, and lines from processes that
// share a pipe then tear.

#include <platform/wide_output.h>

#include "output_stream.h"

#include <cerrno>
#include <cstdlib>

#include <sys/select.h>
#include <unistd.h>

namespace platform::runtime {
namespace {

// Sleeps until `descriptor` can take bytes (or has failed, which the next write reports);
// false if it cannot be waited on. select, not poll: poll counts its descriptors against the
// open-file limit and refuses even one under a limit of 0. select takes only descriptors
// below FD_SETSIZE, which standard output, the one waited on, is.
bool WaitWritable(int descriptor)
{
    for (;;) {
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(descriptor, &writable);
        const int ready = select(descriptor + 1, nullptr, &writable, nullptr, nullptr);
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

// Zero until first use, so it takes no space in the program's file.
OutputStream g_standardOutput{};
bool g_started = false;
bool g_flushedAtExit = false;  // the exit-time flush is registered

void FlushStandardOutput()
{
    Flush(g_standardOutput);
}

// Buffering chosen and the exit-time flush registered on first use.
OutputStream &StandardOutput()
{
    if (!g_started) {
        g_started = true;
        g_standardOutput.descriptor = STDOUT_FILENO;
        g_standardOutput.lineBuffered = isatty(STDOUT_FILENO) != 0;
        g_standardOutput.write = ::write;
        g_standardOutput.waitWritable = WaitWritable;
        // Runs on return from main and on exit() alike.
        g_flushedAtExit = std::atexit(FlushStandardOutput) == 0;
    }
    return g_standardOutput;
}

int PrintToStandardOutput(const wchar_t *format, std::va_list args)
{
    OutputStream &stream = StandardOutput();
    const int result = FormatInto(stream, format, args);
    // With no flush at exit to come, what the call left in the buffer would be lost there.
    if (!g_flushedAtExit && !Flush(stream)) {
        return -1;
    }
    return result;
}

}  // namespace
}  // namespace platform::runtime

extern "C" int wprintf(const wchar_t *format, ...)
{
    std::va_list args;
    va_start(args, format);
    const int result = platform::runtime::PrintToStandardOutput(format, args);
    va_end(args);
    return result;
}

// The fortified build's wprintf. The flag asks that %n in a writable format be refused, and
// the formatter refuses %n in every format.
extern "C" int __wprintf_chk([[maybe_unused]] int flag, const wchar_t *format, ...)
{
    std::va_list args;
    va_start(args, format);
    const int result = platform::runtime::PrintToStandardOutput(format, args);
    va_end(args);
    return result;
}
