// platform/init_once_atomic.h - the atomic operations on an INIT_ONCE word: all that
// init_once.cpp and the inline fast path in <windows.h> do to the word, and nothing else.
//
// Apart, and reached with angle brackets, so that the interleaving checker
// (tests/interleavings/) can put a header of its own by this name first on its include path
// and run the code's own steps under its scheduler. Each order is a template argument, a
// constant even at -O0, where a builtin handed an order it cannot fold takes it as seq_cst.
//
// The compiler's builtins rather than std::atomic_ref: with Clang, libstdc++'s atomic_ref
// leaves a reference to the C++ exception runtime's personality routine in every object that
// uses it, and the program would load libstdc++ for it.
#pragma once

#include <platform/win_types.h>

namespace platform::init_once::atomic {

template <int Order>
inline PVOID Load(PVOID const *word)
{
    return __atomic_load_n(word, Order);
}

// Weak: it may fail while the word is `expected`. On failure `expected` takes the word's value.
template <int Success, int Failure>
inline bool CompareExchangeWeak(PVOID *word, PVOID &expected, PVOID desired)
{
    return __atomic_compare_exchange_n(word, &expected, desired, true, Success, Failure);
}

template <int Order>
inline PVOID Exchange(PVOID *word, PVOID desired)
{
    return __atomic_exchange_n(word, desired, Order);
}

}  // namespace platform::init_once::atomic
