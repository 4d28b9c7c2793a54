// Fuzz target: the runtime's formatter and UTF-8 encoder, FormatInto (a format and its values
// to bytes), on a stream whose writes land in a string.
//
// The input is read as 32-bit little-endian words, the same on every architecture: the format's
// characters up to the first zero word (any wchar_t value: surrogates, values past U+10FFFF,
// negative ones), then the values of the four ints passed to every call (0 where the input
// has none). One to three bytes past the last whole word make the stream line-buffered.
//   - A format with a conversion other than %d, %i, %u and %% (a '%' at the end too) writes
//     nothing and returns -1 with errno EINVAL. One with more than four value conversions is
//     skipped: FormatInto takes a va_list, and only four ints are passed.
//   - The call returns the length of its text: the format's characters, each %% as '%' and
//     each value as the C library's snprintf writes it.
//   - Its bytes are its text's characters' one after another: for an escape, U+DC80..U+DCFF,
//     its byte; for any other value that is not a scalar value, U+FFFD's EF BF BD; for a scalar
//     value, what wcrtomb writes in C.UTF-8 (where it can be loaded), and the value's shortest
//     form, which the start-up's decoder widens back to that character alone: the round trip.

#include "fuzz_support.h"
#include "wide_arguments.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using fuzz::BytesLiteral;
using fuzz::CodeOf;
using fuzz::Fail;
using fuzz::WideLiteral;

constexpr std::size_t kArguments = 4;

struct Input {
    std::wstring format;
    int arguments[kArguments] = {};
    bool lineBuffered = false;
};

Input Read(const std::uint8_t *data, std::size_t size)
{
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        words.push_back(static_cast<std::uint32_t>(data[i]) |
                        static_cast<std::uint32_t>(data[i + 1]) << 8 |
                        static_cast<std::uint32_t>(data[i + 2]) << 16 |
                        static_cast<std::uint32_t>(data[i + 3]) << 24);
    }
    Input input;
    std::size_t next = 0;
    while (next < words.size() && words[next] != 0) {
        input.format += static_cast<wchar_t>(words[next++]);
    }
    ++next;  // the terminating zero word
    for (std::size_t i = 0; i < kArguments && next + i < words.size(); ++i) {
        input.arguments[i] = static_cast<int>(words[next + i]);
    }
    input.lineBuffered = size % 4 != 0;
    return input;
}

std::string Report(const Input &input)
{
    std::string report = "  format: " + WideLiteral(input.format) + "\n  values:";
    for (const int value : input.arguments) {
        report += ' ';
        report += std::to_string(value);
    }
    return report + (input.lineBuffered ? "\n  line-buffered" : "\n  fully buffered");
}

// The text that the format makes with the values: false if a conversion is refused; `values`
// is how many of them it takes.
bool ExpectedText(const Input &input, std::wstring &text, std::size_t &values)
{
    values = 0;
    for (std::size_t i = 0; i < input.format.size(); ++i) {
        if (input.format[i] != L'%') {
            text += input.format[i];
            continue;
        }
        const wchar_t letter = i + 1 < input.format.size() ? input.format[++i] : L'\0';
        if (letter == L'%') {
            text += L'%';
            continue;
        }
        if (letter != L'd' && letter != L'i' && letter != L'u') {
            return false;
        }
        char digits[16] = "";
        if (values < kArguments) {
            const int value = input.arguments[values];
            if (letter == L'u') {
                std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(value));
            } else {
                std::snprintf(digits, sizeof digits, "%d", value);
            }
        }
        ++values;
        for (const char *p = digits; *p != '\0'; ++p) {
            text += static_cast<wchar_t>(*p);
        }
    }
    return true;
}

// How many bytes a character takes: an escape its byte, any other value that is not a scalar
// value U+FFFD's three, and a scalar value its shortest form.
std::size_t LengthOf(wchar_t character)
{
    const std::uint32_t value = CodeOf(character);
    if (fuzz::IsByteEscape(value)) {
        return 1;
    }
    return fuzz::IsScalarValue(value) ? fuzz::ShortestLength(value) : 3;
}

// The bytes written in one character's place, as the contract and, for scalar values, the C
// library and the round trip through the start-up's decoder say they must be.
void CheckCharacter(const Input &input, wchar_t character, const std::string &bytes)
{
    const std::uint32_t value = CodeOf(character);
    const auto report = [&] {
        return Report(input) + "\n  character: " + WideLiteral(std::wstring(1, character)) +
               "\n  written in its place: " + BytesLiteral(bytes);
    };
    if (fuzz::IsByteEscape(value)) {
        if (bytes != std::string(1, static_cast<char>(value - 0xDC00))) {
            Fail("an escaped byte does not go out as the byte", report());
        }
        return;
    }
    if (!fuzz::IsScalarValue(value)) {
        if (bytes != "\xEF\xBF\xBD") {
            Fail("a value that is neither a scalar value nor an escape does not go out as "
                 "U+FFFD",
                 report());
        }
        return;
    }
    if (fuzz::UseUtf8Locale()) {
        char expected[MB_LEN_MAX];
        std::mbstate_t state{};
        const std::size_t length = std::wcrtomb(expected, character, &state);
        if (length > sizeof expected) {
            Fail("wcrtomb refuses a scalar value", report());
        }
        if (bytes != std::string(expected, length)) {
            Fail("a scalar value's bytes are not wcrtomb's",
                 report() + "\n  wcrtomb:   " + BytesLiteral(std::string(expected, length)));
        }
    }
    std::vector<wchar_t> wide(bytes.size() + 1);
    platform::runtime::WidenInto(bytes.c_str(), wide.data());
    if (std::wstring(wide.data()) != std::wstring(1, character)) {
        Fail("a scalar value's bytes do not widen back to it",
             report() + "\n  widened:   " + WideLiteral(wide.data()));
    }
}

void CheckRefused(const Input &input)
{
    platform::runtime::OutputStream stream;
    fuzz::Reset(stream, input.lineBuffered);
    fuzz::FormatOn(stream, L"before ");
    const std::size_t before = stream.used;
    errno = 0;
    const int result = fuzz::FormatOn(stream, input.format.c_str(), input.arguments[0],
                                      input.arguments[1], input.arguments[2], input.arguments[3]);
    if (result != -1 || errno != EINVAL) {
        Fail("a refused conversion does not return -1 with EINVAL",
             Report(input) + "\n  returned: " + std::to_string(result));
    }
    if (stream.used != before || !fuzz::Written().empty()) {
        Fail("a refused conversion writes", Report(input));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Input input = Read(data, size);
    std::wstring text;
    std::size_t values = 0;
    if (!ExpectedText(input, text, values)) {
        CheckRefused(input);
        return 0;
    }
    if (values > kArguments) {
        return 0;
    }

    const fuzz::Formatted whole =
        fuzz::Format(input.lineBuffered, input.format.c_str(), input.arguments[0],
                     input.arguments[1], input.arguments[2], input.arguments[3]);
    if (whole.result != static_cast<int>(text.size())) {
        Fail("the call's result is not its text's length",
             Report(input) + "\n  expected: " + WideLiteral(text) +
                 "\n  returned: " + std::to_string(whole.result));
    }
    std::size_t at = 0;
    for (const wchar_t character : text) {
        const std::size_t length = LengthOf(character);
        CheckCharacter(input, character,
                       whole.bytes.substr(std::min(at, whole.bytes.size()), length));
        at += length;
    }
    if (at != whole.bytes.size()) {
        Fail("the call's bytes are more than its text's characters take",
             Report(input) + "\n  expected: " + WideLiteral(text) +
                 "\n  written:  " + BytesLiteral(whole.bytes));
    }
    return 0;
}
