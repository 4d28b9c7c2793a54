// A wmain of its own on the layer's console start-up that reports what the start-up handed
// it: first "kernel K", the number of arguments the kernel gave the process (the entries of
// its /proc/self/cmdline), then "argc N", then a line for each entry of argv and of envp, in
// order: "argv ESCAPED\tRAW" or "envp ESCAPED\tRAW". ESCAPED shows each character as the
// start-up made it: printable ASCII as itself, any other character (and '\' and '%') as \N;
// with N its code in decimal. RAW is the entry as the runtime writes it, which turns the
// start-up's escapes of bytes that are not UTF-8 back into those bytes.

#include "code_of.h"

#include <cwchar>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Each character a call of its own: the runtime's wprintf takes only a format.
void Put(wchar_t character)
{
    const wchar_t one[] = {character, L'\0'};
    std::wprintf(character == L'%' ? L"%%" : one);
}

void Report(const wchar_t *vector, const wchar_t *entry)
{
    std::wprintf(vector);
    Put(L' ');
    for (const wchar_t *p = entry; *p != L'\0'; ++p) {
        const unsigned code = test_support::CodeOf(*p);
        if (code >= 0x20 && code < 0x7F && *p != L'\\' && *p != L'%') {
            Put(*p);
        } else {
            std::wprintf(L"\\%u;", code);
        }
    }
    Put(L'\t');
    for (const wchar_t *p = entry; *p != L'\0'; ++p) {
        Put(*p);
    }
    Put(L'\n');
}

// Each argument in /proc/self/cmdline ends with a NUL; -1 if it cannot be read.
int KernelArguments()
{
    const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    int count = 0;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            count += buffer[i] == '\0' ? 1 : 0;
        }
    }
    close(fd);
    return n < 0 ? -1 : count;
}

}  // namespace

int wmain(int argc, wchar_t *argv[], wchar_t *envp[])
{
    std::wprintf(L"kernel %d\n", KernelArguments());
    std::wprintf(L"argc %d\n", argc);
    for (int i = 0; i < argc; ++i) {
        Report(L"argv", argv[i]);
    }
    for (int i = 0; envp[i] != nullptr; ++i) {
        Report(L"envp", envp[i]);
    }
    return 0;
}
