// futex.h - sleeping on a 32-bit word until another thread changes it.
#pragma once

#include <cstdint>

namespace platform {

// Sleeps while *word == expected; may return early (signals, spurious wake-ups), so the
// caller re-checks the word.
void FutexWait(const std::uint32_t *word, std::uint32_t expected) noexcept;

void FutexWakeAll(const std::uint32_t *word) noexcept;

}  // namespace platform
