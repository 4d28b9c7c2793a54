// platform/wide_output.h - the runtime's wide-character formatted output to standard
// output: wprintf as <wchar.h> declares it, and __wprintf_chk, the entry that a fortified
// build's calls reach. The runtime defines both in place of the C library's.
//
// Contract:
//   - A call formats into standard output's buffer and returns the number of wide
//     characters it produced; -1 if a write failed during the call; -1 with errno
//     EOVERFLOW if it produced more than INT_MAX characters (they still go out).
//   - Conversions: %d and %i (int), %u (unsigned int), %%; no flags, width, precision or
//     length. A format with any other conversion writes nothing and returns -1 with errno
//     EINVAL, so %n, which the fortified entry must refuse, is refused always.
//   - Characters go out as UTF-8. U+DC80..U+DCFF, which the start-up makes of bytes that are
//     not UTF-8, go out as those bytes again; other surrogates and values past U+10FFFF as
//     U+FFFD.
//   - Buffering is chosen at the first output. A terminal gets each line in a write of its
//     own as soon as its line feed is formatted. Anything else is fully buffered: bytes leave
//     when the buffer is full (never splitting a character) and at exit, on a return from
//     main or a call to exit(), so a short run's output leaves in one write and cannot be
//     torn by another process writing to the same pipe or file. If the flush at exit cannot
//     be registered (atexit fails), each call's text leaves before the call returns, and so
//     it does for a call made after the flush at exit has run (by a function registered with
//     atexit before the first output, which runs after that flush, or by another thread).
//   - Nothing is lost to a descriptor that is busy: a write interrupted by a signal is
//     retried, a short write is completed, and a write that would block (a non-blocking pipe
//     that is full) waits until the descriptor can take bytes, for as long as that takes, as
//     a blocking write would. The wait is select's, which no open-file limit refuses (a limit
//     of 0 included) and which takes only descriptors below FD_SETSIZE: standard output is
//     descriptor 1. Any other failure (a closed descriptor, a full disk, a reader gone, a
//     file-size limit) drops what was buffered and is otherwise silent: nothing is printed
//     about it and the exit status is not changed.
//   - The only writer of standard output: anything else writing to descriptor 1 (printf,
//     std::cout, a direct write) keeps a buffer of its own, or none, and its text comes out
//     in another order than it was written.
//   - Safe from many threads at once: each call has the stream to itself from its start to its
//     return, so its text leaves whole, never mixed with another call's, and nothing is lost;
//     a call made while another thread's is in progress waits for it, asleep. The flush at
//     exit waits in the same way, so a call in progress on another thread finishes first.
//   - Never waits for its own thread. A call made from a signal handler that interrupted a
//     call on the same thread writes nothing and returns -1 with errno EDEADLK; exit() from
//     such a handler writes what earlier calls left and ends the process, unless the
//     interrupted call was in the middle of writing it (how much of that a write interrupted
//     by the signal took cannot be known, and rather than write any of it twice the rest is
//     dropped). Of the interrupted call's own text, only what it had written itself is out.
//   - A child of fork made while another thread was inside a call has the stream held by a
//     thread it does not have: its calls, and its flush at exit, would wait for ever, so such a
//     child must not call wprintf (nor exit(); _exit() and exec are fine), as POSIX allows it
//     only async-signal-safe functions. A child forked while no call is in progress writes as
//     any process does; what the parent had buffered is buffered in the child too.
#pragma once

#include <wchar.h>
