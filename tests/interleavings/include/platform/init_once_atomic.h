// platform/init_once_atomic.h, the checker's own: first on the checker's include path, so
// that init_once.cpp and <windows.h> hand each operation on the word, with its orders, to
// the checker's scheduler (checker.h), which runs it when it picks that caller.
#pragma once

#include <platform/win_types.h>

namespace interleavings {
PVOID Load(PVOID const *word, int order);
void Store(PVOID *word, PVOID desired, int order);
bool CompareExchangeWeak(PVOID *word, PVOID &expected, PVOID desired, int success, int failure);
PVOID Exchange(PVOID *word, PVOID desired, int order);
}  // namespace interleavings

namespace platform::init_once::atomic {

template <int Order>
inline PVOID Load(PVOID const *word)
{
    return interleavings::Load(word, Order);
}

// Not used by the code: a store is how the code could go wrong (an attempt ended by a load
// and a store), so the checker takes one too.
template <int Order>
inline void Store(PVOID *word, PVOID desired)
{
    interleavings::Store(word, desired, Order);
}

template <int Success, int Failure>
inline bool CompareExchangeWeak(PVOID *word, PVOID &expected, PVOID desired)
{
    return interleavings::CompareExchangeWeak(word, expected, desired, Success, Failure);
}

template <int Order>
inline PVOID Exchange(PVOID *word, PVOID desired)
{
    return interleavings::Exchange(word, desired, Order);
}

}  // namespace platform::init_once::atomic
