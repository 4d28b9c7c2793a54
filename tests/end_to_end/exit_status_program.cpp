// A program of its own on the layer's console start-up, for the start-up's contract alone: its
// wmain returns the number given as its one argument, which must become the exit status.
// (The shared event's program always returns 0, so it cannot show that.)

#include <cwchar>

int wmain(int argc, wchar_t *argv[], [[maybe_unused]] wchar_t *envp[])
{
    return argc == 2 ? static_cast<int>(std::wcstol(argv[1], nullptr, 10)) : -1;
}
