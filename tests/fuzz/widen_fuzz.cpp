// Fuzz target: the console start-up's decoder, WidenInto (UTF-8 bytes to wide characters),
// and the round trip back to the bytes through the runtime's formatter.
//
// The input is cut at its NUL bytes into strings, as the start-up gets them (an argument or an
// environment entry holds no NUL), and each string is checked on its own:
//   - WidenInto writes at most strlen + 1 characters, the last of them L'\0'.
//   - Each character is a scalar value or the escape of a byte from 0x80 up (U+DC80..U+DCFF).
//   - Where C.UTF-8 can be loaded: at each place, if glibc's mbrtowc reads a well-formed
//     sequence there (Unicode's: at most four bytes, the shortest form of a scalar value), the
//     text has its character and goes on after it; if not, the text has U+DC00 + the byte and
//     goes on at the next byte. mbrtowc alone is no oracle for the second case: glibc 2.36
//     takes F4 90 80 80 (U+110000) and 5- and 6-byte forms.
//   - The round trip: the text, as a format with each '%' doubled, comes out of the runtime's
//     formatter as the same bytes, and the formatter counts one character a character.

#include "fuzz_support.h"
#include "wide_arguments.h"

#include <cwchar>
#include <string>
#include <vector>

namespace {

using fuzz::BytesLiteral;
using fuzz::CodeOf;
using fuzz::Fail;
using fuzz::WideLiteral;

// Not a character the decoder can write.
constexpr auto kCanary = static_cast<wchar_t>(0x7EADBEEF);

std::string Report(const std::string &bytes, const std::wstring &wide)
{
    return "  input:   " + BytesLiteral(bytes) + "\n  widened: " + WideLiteral(wide);
}

std::wstring Widen(const std::string &bytes)
{
    std::vector<wchar_t> out(bytes.size() + 2, kCanary);
    const wchar_t *end = platform::runtime::WidenInto(bytes.c_str(), out.data());
    if (out[bytes.size() + 1] != kCanary || end <= out.data() ||
        end > out.data() + bytes.size() + 1) {
        Fail("WidenInto wrote past strlen + 1 characters", "  input: " + BytesLiteral(bytes));
    }
    std::wstring wide(out.data(), static_cast<std::size_t>(end - out.data() - 1));
    if (end[-1] != L'\0' || wide.find(L'\0') != std::wstring::npos) {
        Fail("WidenInto's text does not end at its L'\\0'", Report(bytes, wide));
    }
    return wide;
}

// What the text must be, from glibc's decoder where it reads a well-formed sequence and the
// byte escape everywhere else.
std::wstring ExpectedByTheCLibrary(const std::string &bytes)
{
    std::wstring expected;
    std::size_t at = 0;
    while (at < bytes.size()) {
        wchar_t character = 0;
        std::mbstate_t state{};
        const std::size_t length =
            std::mbrtowc(&character, bytes.data() + at, bytes.size() - at, &state);
        const std::uint32_t value = CodeOf(character);
        // (size_t)-1 and -2, an invalid or incomplete sequence, are past 4 too.
        if (length >= 1 && length <= 4 && fuzz::IsScalarValue(value) &&
            length == fuzz::ShortestLength(value)) {
            expected += character;
            at += length;
        } else {
            expected += static_cast<wchar_t>(0xDC00 + static_cast<unsigned char>(bytes[at]));
            ++at;
        }
    }
    return expected;
}

void Check(const std::string &bytes)
{
    const std::wstring wide = Widen(bytes);

    for (const wchar_t character : wide) {
        const std::uint32_t value = CodeOf(character);
        if (!fuzz::IsScalarValue(value) && !fuzz::IsByteEscape(value)) {
            Fail("a character is neither a scalar value nor a byte's escape", Report(bytes, wide));
        }
    }

    if (fuzz::UseUtf8Locale()) {
        const std::wstring expected = ExpectedByTheCLibrary(bytes);
        if (wide != expected) {
            Fail("the text is not glibc's reading of the well-formed sequences with the other "
                 "bytes escaped",
                 Report(bytes, wide) + "\n  expected: " + WideLiteral(expected));
        }
    }

    std::wstring format;
    for (const wchar_t character : wide) {
        format += character;
        if (character == L'%') {
            format += L'%';
        }
    }
    const fuzz::Formatted out = fuzz::Format(false, format.c_str());
    if (out.bytes != bytes) {
        Fail("widened and formatted, the bytes do not come back",
             Report(bytes, wide) + "\n  came back: " + BytesLiteral(out.bytes));
    }
    if (out.result != static_cast<int>(wide.size())) {
        Fail("the formatter's count is not the text's length",
             Report(bytes, wide) + "\n  count:   " + std::to_string(out.result));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = input.find('\0', start);
        Check(input.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return 0;
        }
        start = end + 1;
    }
}
