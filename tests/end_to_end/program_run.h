// Runs the built program as a child process and collects what it wrote and how it ended.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
    std::string out;
    std::string err;
    int status = -1;  // as waitpid gives it
};

struct Launch {
    std::vector<std::string> arguments;  // after the program's own name
    bool emptyEnvironment = false;
    bool closeStdin = false;
};

ProgramRun RunProgram(const std::string &program, const Launch &launch);
