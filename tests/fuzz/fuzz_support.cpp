#include "fuzz_support.h"

#include "skips.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include <locale.h>

namespace fuzz {
namespace {

using platform::runtime::Flush;
using platform::runtime::FormatInto;
using platform::runtime::OutputStream;

std::string g_written;

ssize_t WriteToString(int /*descriptor*/, const void *bytes, std::size_t count)
{
    g_written.append(static_cast<const char *>(bytes), count);
    // The full count means that the stream never sees a short write.
    return static_cast<ssize_t>(count);
}

bool CannotWait(int /*descriptor*/)
{
    return false;  // never asked: every write takes everything
}

// Null where C.UTF-8 does not apply to this build or, said through skips.h, where it cannot be
// had or does not decode as UTF-8.
locale_t LoadUtf8Locale()
{
    if constexpr (SHARED_EVENT_C_LIBRARY_LOCALE == 0) {
        return nullptr;
    }
    const char *const leftOut = ": the comparison with the C library's mbrtowc and wcrtomb is "
                                "left out; the escape and round-trip checks stay";
    const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (locale == nullptr) {
        test_support::LeaveOut(std::string("C.UTF-8 cannot be loaded (newlocale: ") +
                               std::strerror(errno) + ")" + leftOut);
        return nullptr;
    }
    const locale_t previous = uselocale(locale);
    wchar_t character = 0;
    std::mbstate_t state{};
    const std::size_t length = std::mbrtowc(&character, "\xC3\xA9", 2, &state);
    uselocale(previous);
    if (length != 2 || character != L'\u00E9') {
        freelocale(locale);
        test_support::LeaveOut(std::string("C.UTF-8 loads but does not read C3 A9 as U+00E9") +
                               leftOut);
        return nullptr;
    }
    return locale;
}

// A \x escape in a C++ literal takes in every hex digit after it, so a hex digit right after an
// escape is escaped too: E9 then 'a' gives \xE9\x61, not \xE9a.
void Append(std::string &out, bool &afterEscape, std::uint32_t value, int digits)
{
    const bool hexDigit = (value >= '0' && value <= '9') || (value >= 'a' && value <= 'f') ||
                          (value >= 'A' && value <= 'F');
    if (value >= 0x20 && value < 0x7F && value != '"' && value != '\\' &&
        !(afterEscape && hexDigit)) {
        out += static_cast<char>(value);
        afterEscape = false;
        return;
    }
    char escape[16];
    // `digits` is a minimum width: 0x10FFFF at 4 still prints all six.
    std::snprintf(escape, sizeof escape, "\\x%0*X", digits, static_cast<unsigned>(value));
    out += escape;
    afterEscape = true;
}

}  // namespace

bool UseUtf8Locale()
{
    static const locale_t locale = LoadUtf8Locale();
    if (locale == nullptr) {
        return false;
    }
    // uselocale acts on the calling thread alone, so it runs on each call, unlike the load.
    uselocale(locale);
    return true;
}

void Reset(OutputStream &stream, bool lineBuffered)
{
    g_written.clear();
    stream.descriptor = 1;
    stream.lineBuffered = lineBuffered;
    stream.write = WriteToString;
    stream.waitWritable = CannotWait;
    stream.used = 0;
}

const std::string &Written()
{
    return g_written;
}

int FormatOn(OutputStream &stream, const wchar_t *format, ...)
{
    std::va_list args;
    va_start(args, format);
    // Without a flush, text may still be in the stream, counted by `used` and absent from
    // Written().
    const int result = FormatInto(stream, format, args);
    va_end(args);
    return result;
}

Formatted Format(bool lineBuffered, const wchar_t *format, ...)
{
    static OutputStream stream;  // 4 KB, not on the stack for each call
    Reset(stream, lineBuffered);
    std::va_list args;
    va_start(args, format);
    const int result = FormatInto(stream, format, args);
    va_end(args);
    if (!Flush(stream)) {
        Fail("a flush into a string failed", "");
    }
    return {result, g_written};
}

std::string BytesLiteral(const std::string &bytes)
{
    std::string out = "\"";
    bool afterEscape = false;
    for (const char byte : bytes) {
        // Without the cast, a negative char would print as FFFFFFE9 instead of E9.
        Append(out, afterEscape, static_cast<unsigned char>(byte), 2);
    }
    return out + "\"";
}

std::string WideLiteral(const std::wstring &wide)
{
    std::string out = "L\"";
    bool afterEscape = false;
    for (const wchar_t character : wide) {
        Append(out, afterEscape, CodeOf(character), 4);
    }
    return out + "\"";
}

void Fail(const char *what, const std::string &details)
{
    std::fprintf(stderr, "FINDING: %s\n%s\n", what, details.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace fuzz
