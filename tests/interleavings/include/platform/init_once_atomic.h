// platform/init_once_atomic.h, the checker's: first on the checker's include path, so that
// init_once.cpp and <windows.h> reach it. It maps the compiler's atomic builtins to the
// checker's operations (checker.h), then includes the program's own header, whose bodies,
// orders and all, are what the checker runs. A builtin the checker does not model is a
// compile error here, not an operation run behind the scheduler's back.
#pragma once

#include <platform/win_types.h>

namespace interleavings {
PVOID AtomicLoad(PVOID const *word, int order);
void AtomicStore(PVOID *word, PVOID desired, int order);
bool AtomicCompareExchange(PVOID *word, PVOID *expected, PVOID desired, bool weak, int success,
                           int failure);
PVOID AtomicExchange(PVOID *word, PVOID desired, int order);
void AtomicThreadFence(int order);
// Named by the error a builtin the checker does not model gives.
void AtomicBuiltinTheCheckerDoesNotModel(...) = delete;
}  // namespace interleavings

// NOLINTBEGIN(cppcoreguidelines-macro-usage)
#define __atomic_load_n(word, order) ::interleavings::AtomicLoad(word, order)
#define __atomic_store_n(word, desired, order) ::interleavings::AtomicStore(word, desired, order)
#define __atomic_compare_exchange_n(word, expected, desired, weak, success, failure)               \
    ::interleavings::AtomicCompareExchange(word, expected, desired, weak, success, failure)
#define __atomic_exchange_n(word, desired, order)                                                  \
    ::interleavings::AtomicExchange(word, desired, order)
#define __atomic_thread_fence(order) ::interleavings::AtomicThreadFence(order)
#define __atomic_load(...) ::interleavings::AtomicBuiltinTheCheckerDoesNotModel(__VA_ARGS__)
#define __atomic_store(...) ::interleavings::AtomicBuiltinTheCheckerDoesNotModel(__VA_ARGS__)
#define __atomic_exchange(...) ::interleavings::AtomicBuiltinTheCheckerDoesNotModel(__VA_ARGS__)
#define __atomic_compare_exchange(...)                                                             \
    ::interleavings::AtomicBuiltinTheCheckerDoesNotModel(__VA_ARGS__)
#define __atomic_signal_fence(...) ::interleavings::AtomicBuiltinTheCheckerDoesNotModel(__VA_ARGS__)
#define __atomic_fetch_add(...) ::interleavings::AtomicBuiltinTheCheckerDoesNotModel(__VA_ARGS__)
#define __atomic_fetch_sub(...) ::interleavings::AtomicBuiltinTheCheckerDoesNotModel(__VA_ARGS__)
#define __atomic_fetch_and(...) ::interleavings::AtomicBuiltinTheCheckerDoesNotModel(__VA_ARGS__)
#define __atomic_fetch_or(...) ::interleavings::AtomicBuiltinTheCheckerDoesNotModel(__VA_ARGS__)
#define __atomic_fetch_xor(...) ::interleavings::AtomicBuiltinTheCheckerDoesNotModel(__VA_ARGS__)
#define __atomic_add_fetch(...) ::interleavings::AtomicBuiltinTheCheckerDoesNotModel(__VA_ARGS__)
#define __atomic_sub_fetch(...) ::interleavings::AtomicBuiltinTheCheckerDoesNotModel(__VA_ARGS__)
#define __atomic_and_fetch(...) ::interleavings::AtomicBuiltinTheCheckerDoesNotModel(__VA_ARGS__)
#define __atomic_or_fetch(...) ::interleavings::AtomicBuiltinTheCheckerDoesNotModel(__VA_ARGS__)
#define __atomic_xor_fetch(...) ::interleavings::AtomicBuiltinTheCheckerDoesNotModel(__VA_ARGS__)
// NOLINTEND(cppcoreguidelines-macro-usage)

// The program's own header (its path from the build: this header has taken its name).
#include INTERLEAVINGS_SHIPPED_SEAM

#undef __atomic_load_n
#undef __atomic_store_n
#undef __atomic_compare_exchange_n
#undef __atomic_exchange_n
#undef __atomic_thread_fence
#undef __atomic_load
#undef __atomic_store
#undef __atomic_exchange
#undef __atomic_compare_exchange
#undef __atomic_signal_fence
#undef __atomic_fetch_add
#undef __atomic_fetch_sub
#undef __atomic_fetch_and
#undef __atomic_fetch_or
#undef __atomic_fetch_xor
#undef __atomic_add_fetch
#undef __atomic_sub_fetch
#undef __atomic_and_fetch
#undef __atomic_or_fetch
#undef __atomic_xor_fetch
