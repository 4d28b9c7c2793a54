// A wmain of its own on the layer's console start-up that reports what the start-up handed
// it: "argc N", then a line for each entry of argv and of envp, in order: "argv ESCAPED\tRAW"
// or "envp ESCAPED\tRAW". ESCAPED
// shows each character as the start-up made it: printable ASCII as itself, any other
// character (and '\' and '%') as \N; with N its code in decimal. RAW is the entry as the
// runtime writes it, which turns the start-up's escapes of bytes that are not UTF-8 back into
// those bytes.

#include <cwchar>

namespace {

// Unsigned, for the targets whose wchar_t is signed.
unsigned CodeOf(wchar_t character)
{
    return static_cast<unsigned>(character);
}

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
        const unsigned code = CodeOf(*p);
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

}  // namespace

int wmain(int argc, wchar_t *argv[], wchar_t *envp[])
{
    std::wprintf(L"argc %d\n", argc);
    for (int i = 0; i < argc; ++i) {
        Report(L"argv", argv[i]);
    }
    for (int i = 0; envp[i] != nullptr; ++i) {
        Report(L"envp", envp[i]);
    }
    return 0;
}
