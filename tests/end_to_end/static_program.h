// Whether a program is linked statically, for the tests of what only a static program can
// meet: a dynamic one cannot even start where its loader cannot open the C library.
#pragma once

#include <string>

// True for an ELF program, 32- or 64-bit, with no PT_INTERP program header: nothing runs
// before its own start-up. False for a dynamic one and for what cannot be read as ELF.
bool IsStaticProgram(const std::string &path);
