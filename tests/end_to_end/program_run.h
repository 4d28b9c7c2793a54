// Runs the built program as a child process and collects what it wrote and how it ended.
#pragma once

#include "program_lines.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct ProgramRun {
    std::string out;
    std::string err;
    int status = -1;            // as waitpid gives it
    double cpuSeconds = 0;      // user and system time of the program (and its launcher)
    bool ranUntilRead = false;  // still running when its output was first read
};

// Where the program's standard output goes.
enum class Output {
    Captured,             // a pipe read into ProgramRun::out
    Closed,               // no descriptor 1 at all
    DevFull,              // every write fails with ENOSPC
    ReaderGone,           // a pipe whose read end is closed: writes fail with EPIPE
    Terminal,             // a pseudo-terminal in raw mode, read into ProgramRun::out
    File,                 // a regular file, read into ProgramRun::out after the exit
    FullNonBlockingPipe,  // a pipe set non-blocking and filled to the brim before the start;
                          // what the program adds is read into ProgramRun::out
    FullPipe,             // the same, left blocking
};

struct Launch {
    std::vector<std::string> arguments{};  // after the program's own name
    // No argument vector at all, not even the program's name; natively only, since an
    // emulator takes the program from arguments of its own.
    bool noArguments = false;
    std::optional<std::vector<std::string>> environment{};  // all of it; none: this process's
    bool closeStdin = false;
    bool closeStderr = false;  // then ProgramRun::err stays empty
    Output output = Output::Captured;
    std::vector<std::string> launcher{};     // runs the program, given before its name (and
                                             // before the emulator, if any)
    std::chrono::milliseconds readAfter{0};  // how long after the start reading begins
};

ProgramRun RunProgram(const std::string &program, const Launch &launch);

// Whatever happened, the program writes nothing to stderr and exits 0, not by a signal.
void ExpectCleanExit(const ProgramRun &run);
