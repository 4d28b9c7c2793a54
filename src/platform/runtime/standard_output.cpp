// Standard output's stream, and the C library's entry points for wide formatted output to
// it, which the runtime provides in place of the C library's own: that one hands each
// 16-byte piece of converted text to its own write call, and lines from processes that
// share a pipe then tear.

#include <platform/wide_output.h>

#include "output_stream.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include <linux/futex.h>
#include <sys/select.h>
#include <sys/syscall.h>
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

// Who holds standard output: 0 when no one does, else the holder's number (ThisThread) shifted
// left by one, with the low bit set once another thread may be asleep waiting for it. The
// holder's number in the word tells a signal handler, at once and with no window, whether it
// interrupted a call on its own thread, which it must not wait for. A plain word, the one the
// kernel sleeps on, changed only through the compiler's atomic builtins: with Clang,
// libstdc++'s std::atomic leaves a reference to the C++ exception runtime's personality
// routine in the object, and the program would load libstdc++ for it.
std::uint32_t g_holder = 0;
constexpr std::uint32_t kWaiters = 1;
std::uint32_t g_threadsNumbered = 0;
// 1 to 2^31 - 1, so that shifted it is never 0; numbers repeat only after that many threads.
constexpr std::uint32_t kThreadNumbers = 0x7FFFFFFF;
thread_local std::uint32_t t_thread = 0;  // 0 until the thread first needs its number

// The kernel sleeps on the word itself, so it must be changed in place, with no lock beside
// it. (On ARMv5, which has no compare-and-swap instruction, the compiler's calls go to
// libgcc's routines over the kernel's user helpers, which change the word in place.)
static_assert(__atomic_always_lock_free(sizeof(g_holder), nullptr));

std::uint32_t ThisThread()
{
    if (t_thread == 0) {
        t_thread = __atomic_fetch_add(&g_threadsNumbered, 1, __ATOMIC_RELAXED) % kThreadNumbers + 1;
    }
    return t_thread;
}

// Takes standard output for this thread, waiting (asleep) while another thread has it; false,
// at once, if this thread has it already: a signal handler interrupted one of its calls.
bool Take()
{
    const std::uint32_t mine = ThisThread() << 1;
    std::uint32_t seen = 0;
    if (__atomic_compare_exchange_n(&g_holder, &seen, mine, false, __ATOMIC_ACQUIRE,
                                    __ATOMIC_RELAXED)) [[likely]] {
        return true;
    }
    if ((seen & ~kWaiters) == mine) {
        return false;
    }
    for (;;) {
        if (seen == 0) {
            // Taken with the waiters' bit, since others may still be asleep behind this one.
            if (__atomic_compare_exchange_n(&g_holder, &seen, mine | kWaiters, true,
                                            __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
                return true;
            }
            continue;
        }
        if ((seen & kWaiters) == 0 &&
            !__atomic_compare_exchange_n(&g_holder, &seen, seen | kWaiters, true, __ATOMIC_RELAXED,
                                         __ATOMIC_RELAXED)) {
            continue;
        }
        // EAGAIN (the word changed first) and EINTR both mean: look at the word again.
        syscall(SYS_futex, &g_holder, FUTEX_WAIT_PRIVATE, seen | kWaiters, nullptr, nullptr, 0);
        seen = __atomic_load_n(&g_holder, __ATOMIC_RELAXED);
    }
}

void Give()
{
    if ((__atomic_exchange_n(&g_holder, 0, __ATOMIC_RELEASE) & kWaiters) != 0) {
        syscall(SYS_futex, &g_holder, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
}

// Zero until first use, so it takes no space in the program's file. Touched only by the
// thread that has taken it.
OutputStream g_standardOutput{};
bool g_started = false;
bool g_flushedAtExit = false;  // the exit-time flush is registered and has not yet run

// At exit: once a call in progress on another thread has finished, so that its text goes out
// whole. exit() from a signal handler that interrupted a call on this thread cannot wait for
// that call, which will not go on: what earlier calls left goes out, unless the call was in
// the middle of writing it (how much its interrupted write took cannot be known).
void FlushStandardOutput()
{
    if (!Take()) {
        if (!g_standardOutput.writing) {
            Flush(g_standardOutput);
        }
        return;
    }
    Flush(g_standardOutput);
    // A call made after this (by a function run at exit after it, or by another thread before
    // the process ends) has no flush to come: it writes its text itself.
    g_flushedAtExit = false;
    Give();
}

// Buffering chosen and the exit-time flush registered on first use, by the thread that has
// taken the stream.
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
    if (!Take()) {
        errno = EDEADLK;
        return -1;
    }
    OutputStream &stream = StandardOutput();
    int result = FormatInto(stream, format, args);
    // With no flush at exit to come, what the call left in the buffer would be lost there.
    if (!g_flushedAtExit && !Flush(stream)) {
        result = -1;
    }
    Give();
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
