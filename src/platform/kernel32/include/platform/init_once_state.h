// platform/init_once_state.h - how this layer encodes the state of an INIT_ONCE word.
//
// The two low bits hold the state; once the record is initialized the rest of the word is
// the context, which is why a context must leave those bits clear. The all-zero word is a
// fresh record, so INIT_ONCE_STATIC_INIT needs no constructor.
//
//   0b00  fresh: never initialized, or the last attempt failed
//   0b01  a callback is running and nobody waits for it
//   0b11  a callback is running and at least one caller sleeps on the word
//   0b10  initialized; the word minus these bits is the context
//
// Only the low 32 bits of the word are waited on (a futex is 32-bit); the running states
// keep the upper bits zero, so those 32 bits alone tell a running record from any other.
#pragma once

#include <platform/win_types.h>

namespace platform::init_once {

inline constexpr ULONG_PTR kStateMask = 0b11;
inline constexpr ULONG_PTR kFresh = 0b00;
inline constexpr ULONG_PTR kRunning = 0b01;
inline constexpr ULONG_PTR kRunningWithWaiters = 0b11;
inline constexpr ULONG_PTR kInitialized = 0b10;

static_assert(INIT_ONCE_CTX_RESERVED_BITS == 2 && kStateMask == (ULONG_PTR{1} << 2) - 1,
              "the state takes exactly the reserved context bits");

}  // namespace platform::init_once
