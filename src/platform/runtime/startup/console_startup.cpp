// The console start-up: what the platform's runtime does before and after wmain.

#include "wide_arguments.h"

#include <csignal>

int wmain(int argc, wchar_t *argv[], wchar_t *envp[]);

namespace {
// Held for the life of the process, as the platform holds its wide vectors: never freed.
platform::runtime::WideArguments g_wideArguments;
}  // namespace

int main(int argc, char *argv[], char *envp[])
{
    // On the platform a write to a pipe whose reader is gone, or past a file-size limit,
    // fails; it does not end the process, so the exit status stays what wmain returns.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    g_wideArguments = platform::runtime::WidenArguments(argc, argv, envp);
    return wmain(g_wideArguments.argc, g_wideArguments.argv, g_wideArguments.envp);
}
