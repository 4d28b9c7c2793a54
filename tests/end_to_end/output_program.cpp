// A wmain of its own on the layer's console start-up and runtime, for the output's contract
// alone: output_program [--signals] [--at-exit] LINE... writes each LINE and a line feed, in
// one wprintf call a line.
//
// With --signals it first has SIGALRM sent to it every millisecond, to a handler installed
// without SA_RESTART, so that the runtime's writes and waits are interrupted (EINTR) while it
// writes, at exit too; its last line is then "signals N", the number handled before it.
//
// With --at-exit a function that writes "at exit" runs at exit after the runtime's own flush:
// registered before the first call registers that flush, it runs after it.

#include <csignal>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <string_view>

#include <sys/time.h>

namespace {

volatile std::sig_atomic_t g_signals = 0;

void Count(int /*signal*/)
{
    g_signals = g_signals + 1;
}

bool InterruptEveryMillisecond()
{
    struct sigaction action {};
    action.sa_handler = Count;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: an interrupted call fails with EINTR
    const itimerval every{{0, 1000}, {0, 1000}};
    return sigaction(SIGALRM, &action, nullptr) == 0 &&
           setitimer(ITIMER_REAL, &every, nullptr) == 0;
}

void WriteAtExit()
{
    std::wprintf(L"at exit\n");
}

}  // namespace

int wmain(int argc, wchar_t *argv[], wchar_t * /*envp*/[])
{
    int first = 1;
    const bool signals = argc > 1 && std::wstring_view(argv[1]) == L"--signals";
    if (signals) {
        if (!InterruptEveryMillisecond()) {
            return 2;
        }
        first = 2;
    }
    if (argc > first && std::wstring_view(argv[first]) == L"--at-exit") {
        if (std::atexit(WriteAtExit) != 0) {
            return 2;
        }
        ++first;
    }
    for (int i = first; i < argc; ++i) {
        // The line is the format: a '%' in it is doubled.
        std::wstring line;
        for (const wchar_t *p = argv[i]; *p != L'\0'; ++p) {
            line += *p == L'%' ? L"%%" : std::wstring(1, *p);
        }
        line += L'\n';
        std::wprintf(line.c_str());
    }
    if (signals) {
        std::wprintf(L"signals %d\n", static_cast<int>(g_signals));
    }
    return 0;
}
