// init_once_word.h - the one-time-initialization record's word as the tests read it: relaxed,
// so that reading it orders nothing the code under test should have ordered itself.
#pragma once

#include <windows.h>

namespace test_support {

inline ULONG_PTR WordOf(const INIT_ONCE &once)
{
    return reinterpret_cast<ULONG_PTR>(__atomic_load_n(&once.Ptr, __ATOMIC_RELAXED));
}

}  // namespace test_support
