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
// A futex is 32-bit, so on a 64-bit target only the word's low 32 bits, the half that holds
// the state, are waited on: at the word's own address on a little-endian machine, in its
// second half on a big-endian one. The running states keep the upper bits zero, so that
// half equals kRunningWithWaiters exactly when the record is in that state, whatever the
// upper half of a context holds.
#pragma once

#include <platform/win_types.h>

#include <bit>
#include <cstddef>
#include <cstdint>

namespace platform::init_once {

inline constexpr ULONG_PTR kStateMask = 0b11;
inline constexpr ULONG_PTR kFresh = 0b00;
inline constexpr ULONG_PTR kRunning = 0b01;
inline constexpr ULONG_PTR kRunningWithWaiters = 0b11;
inline constexpr ULONG_PTR kInitialized = 0b10;

// Where the word's low 32 bits lie, in bytes from its address.
inline constexpr std::size_t kWaitedHalfOffset =
    std::endian::native == std::endian::little ? 0 : sizeof(ULONG_PTR) - sizeof(std::uint32_t);

// The kernel refuses a futex whose address is not a multiple of 4 (EINVAL, at once): a caller
// would spin on the record rather than sleep.
static_assert(sizeof(ULONG_PTR) >= sizeof(std::uint32_t) && alignof(INIT_ONCE) % 4 == 0 &&
                  kWaitedHalfOffset % 4 == 0,
              "the waited half is a 32-bit word that a futex can wait on");

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "a word's bytes are in one order or the other");

static_assert(INIT_ONCE_CTX_RESERVED_BITS == 2 && kStateMask == (ULONG_PTR{1} << 2) - 1,
              "the state takes exactly the reserved context bits");

}  // namespace platform::init_once
