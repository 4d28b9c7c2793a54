// read_to_end.h - for the tests that run the program as a child: everything a descriptor has
// left to give, up to its end of file (or the first failed read).
#pragma once

#include <string>

#include <unistd.h>

inline std::string ReadToEnd(int descriptor)
{
    std::string bytes;
    char buffer[8192];
    ssize_t got = 0;
    while ((got = read(descriptor, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}
