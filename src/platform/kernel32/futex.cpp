#include "futex.h"

#include <climits>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

void FutexWait(const std::uint32_t *word, std::uint32_t expected) noexcept
{
    // EAGAIN (the word changed first) and EINTR both mean: look at the word again.
    syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWakeAll(const std::uint32_t *word) noexcept
{
    syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace platform
