// What the suites that start the built program put before its path: the emulator that runs
// the build's programs on this machine (qemu-user with the target's libraries, from the
// toolchain file), or nothing where the machine runs them itself.
#pragma once

#include <string>
#include <vector>

inline const std::vector<std::string> kEmulator{SHARED_EVENT_EMULATOR};
// Known as the build is configured, so that a case the emulator cannot run is not registered.
inline constexpr bool kUnderEmulator = SHARED_EVENT_UNDER_EMULATOR;

// The system call number that the kernel shows (in /proc/PID/task/TID/syscall) for a futex
// call made through the emulator, which makes the call itself: the host's SYS_futex. 0 where
// the programs run natively.
inline constexpr long kEmulatorSysFutex = SHARED_EVENT_EMULATOR_SYS_FUTEX;

inline bool UnderEmulator()
{
    return kUnderEmulator;
}

// A command line for one of the build's programs, as it runs here.
inline std::vector<std::string> Emulated(std::vector<std::string> command)
{
    command.insert(command.begin(), kEmulator.begin(), kEmulator.end());
    return command;
}
