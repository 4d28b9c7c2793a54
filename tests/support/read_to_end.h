// read_to_end.h - for the tests that read what a child process or the kernel wrote: a
// descriptor read to its end of file (or its first failed read). bounded_wait.h's
// ReadToEndBy does the same against a deadline, a read at a time through ReadInto.
#pragma once

#include <cerrno>
#include <string>

#include <unistd.h>

// One read, appended to `bytes` (retried if a signal interrupts it): what read(2) returned.
inline ssize_t ReadInto(int descriptor, std::string &bytes)
{
    char buffer[8192];
    ssize_t got = 0;
    do {
        got = read(descriptor, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return got;
}

inline std::string ReadToEnd(int descriptor)
{
    std::string bytes;
    while (ReadInto(descriptor, bytes) > 0) {
    }
    return bytes;
}
