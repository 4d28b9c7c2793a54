// What the suites that start the built program put before its path: the emulator that runs
// the build's programs on this machine (qemu-user with the target's libraries, from the
// toolchain file), or nothing where the machine runs them itself.
#pragma once

#include <string>
#include <vector>

inline const std::vector<std::string> kEmulator{SHARED_EVENT_EMULATOR};

inline bool UnderEmulator()
{
    return !kEmulator.empty();
}

// A command line for one of the build's programs, as it runs here.
inline std::vector<std::string> Emulated(std::vector<std::string> command)
{
    command.insert(command.begin(), kEmulator.begin(), kEmulator.end());
    return command;
}
