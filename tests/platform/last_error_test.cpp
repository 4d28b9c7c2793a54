/*
 * Checks that a new thread neither inherits its creator's last-error code nor changes it.
 */
#include <windows.h>

#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(LastError, BelongsToTheCallingThread)
{
    SetLastError(ERROR_NOT_SUPPORTED);
    // Both start at values their checks reject, so a missed store fails.
    DWORD seenAtStart = 1;
    DWORD seenAfterSet = 0;
    std::thread other([&] {
        seenAtStart = GetLastError();
        SetLastError(ERROR_GEN_FAILURE);
        seenAfterSet = GetLastError();
    });
    // Orders the thread's plain writes before the reads below.
    other.join();
    EXPECT_EQ(seenAtStart, ERROR_SUCCESS);
    EXPECT_EQ(seenAfterSet, ERROR_GEN_FAILURE);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

}  // namespace
