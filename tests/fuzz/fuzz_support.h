// fuzz_support.h - what the fuzz targets share: Unicode's definitions, the C library's UTF-8
// locale for the oracles, the runtime's formatter writing into a string, and how a finding is
// reported.
#pragma once

#include "code_of.h"
#include "output_stream.h"

#include <cstddef>
#include <cstdint>
#include <string>

// libFuzzer's entry, which each target defines and which libFuzzer's main or the replay main
// (replay_main.cpp) calls once an input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace fuzz {

using test_support::CodeOf;

// Unicode's scalar values: the code points up to U+10FFFF that are not surrogates, which are
// what well-formed UTF-8 carries.
inline bool IsScalarValue(std::uint32_t value)
{
    return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

// The length of a scalar value's one well-formed (shortest) UTF-8 form.
inline std::size_t ShortestLength(std::uint32_t value)
{
    return value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
}

// The start-up's escapes: U+DC00 + b for a byte b from 0x80 up that starts no valid sequence.
inline bool IsByteEscape(std::uint32_t value)
{
    return value >= 0xDC80 && value <= 0xDCFF;
}

// Makes C.UTF-8 the calling thread's locale, for mbrtowc and wcrtomb, and says whether it
// could. Not in a build whose C library cannot read this machine's locale files (under
// qemu-user for s390x, big-endian); elsewhere, where it cannot be loaded, it says so once
// through skips.h, and the oracles that need it are left out.
bool UseUtf8Locale();

// What one call of the runtime's formatter gave: its result and the bytes that it wrote
// through the stream, flushed.
struct Formatted {
    int result;
    std::string bytes;
};

// FormatInto on a fresh stream, fully buffered or by lines, whose writes land in a string.
Formatted Format(bool lineBuffered, const wchar_t *format, ...);

// FormatInto on the given stream, whose writes land in Written().
int FormatOn(platform::runtime::OutputStream &stream, const wchar_t *format, ...);
// A fresh stream writing into Written(), which it empties.
void Reset(platform::runtime::OutputStream &stream, bool lineBuffered);
const std::string &Written();

// C++ literals of bytes ("\xE0\x82\x80") and of wide characters (L"\x0800"), for the report
// and for the table row it becomes.
std::string BytesLiteral(const std::string &bytes);
std::string WideLiteral(const std::wstring &wide);

// Reports a finding on standard error and aborts, which libFuzzer reports as a crash (with the
// input saved) and the replay as a failed test.
[[noreturn]] void Fail(const char *what, const std::string &details);

}  // namespace fuzz
