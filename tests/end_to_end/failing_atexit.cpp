// Linked into a copy of output_program in place of the C library's atexit: every
// registration fails, as it may where the C library cannot allocate room for one more, so that
// the runtime cannot count on its flush at exit.

#include <cstdlib>

extern "C" int atexit(void (* /*function*/)()) noexcept
{
    return -1;
}
