// The console start-up's conversion of bytes to wide characters.

#include "named_rows.h"
#include "wide_arguments.h"

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Rows print as their names; GoogleTest's printer finds this by argument-dependent lookup.
using test_support::PrintTo;  // NOLINT(misc-unused-using-decls)

using platform::runtime::WideArguments;
using platform::runtime::WidenArguments;
using platform::runtime::WidenInto;

// The input is a C string, so no row can hold a zero byte; `wide` is the expected text without its
// terminator.
struct WidenCase {
    const char *name;
    const char *bytes;
    std::wstring wide;
};

class Widen : public ::testing::TestWithParam<WidenCase> {};

TEST_P(Widen, DecodesUtf8AndEscapesEveryOtherByte)
{
    const WidenCase &c = GetParam();
    // A decoded sequence yields one wide character for one to four bytes and an undecodable byte
    // yields one for itself, so strlen + 1 is the most that can be written. "\xFF\xFE\xC1" needs
    // all of it: three characters and the terminator make four.
    const std::size_t room = std::strlen(c.bytes) + 1;
    constexpr wchar_t kCanary = L'#';
    // The extra element keeps an overrun by one inside the vector, where it can be seen. The fill
    // is not zero, so the terminator the next checks rely on has to come from WidenInto.
    std::vector<wchar_t> out(room + 1, kCanary);

    const wchar_t *end = WidenInto(c.bytes, out.data());

    EXPECT_EQ(std::wstring(out.data()), c.wide);
    // The result points past the terminator, not at it. "caf\xC3\xA9" has five bytes but four
    // characters, so `end` is out + 5 although `room` is 6.
    EXPECT_EQ(end, out.data() + c.wide.size() + 1);
    EXPECT_EQ(out[room], kCanary) << "wrote past strlen + 1";
}

// A byte that is no part of valid UTF-8 becomes 0xDC00 plus its value, so 0x80 gives 0xDC80, and a
// rejected sequence is escaped byte by byte. E0 8B 83 would decode to U+02C3, which fits in two
// bytes, so it is refused as overlong. Literals are split where a hex digit follows a \x escape,
// which would otherwise absorb it: \xAC before "89".
INSTANTIATE_TEST_SUITE_P(
    Bytes, Widen,
    ::testing::Values(
        WidenCase{"Empty", "", L""}, WidenCase{"Ascii", "-v name=x", L"-v name=x"},
        WidenCase{"TwoBytes", "caf\xC3\xA9", L"caf\u00E9"},
        WidenCase{"ThreeBytes", "\xE2\x82\xAC", L"\u20AC"},
        WidenCase{"FourBytes", "\xF0\x9F\x98\x80!", L"\U0001F600!"},
        WidenCase{"HighestCodePoint", "\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
        WidenCase{"StrayContinuation", "a\x80z", L"a\xDC80z"},
        WidenCase{"InvalidLeadBytes", "\xFF\xFE\xC1", L"\xDCFF\xDCFE\xDCC1"},
        WidenCase{"OverlongTwoBytes", "\xC0\x80", L"\xDCC0\xDC80"},
        WidenCase{"OverlongThreeBytes", "\xE0\x80\xAF", L"\xDCE0\xDC80\xDCAF"},
        WidenCase{"EncodedSurrogate", "\xED\xA0\x80", L"\xDCED\xDCA0\xDC80"},
        // Found by the fuzz preset's fixed run (tests/fuzz/): a decoder that took the
        // overlong three-byte forms of two-byte values (E0 82 80 to E0 9F BF), and one that
        // took the last surrogate, U+DFFF.
        WidenCase{"OverlongThreeBytesOfATwoByteValue", "\xE0\x8B\x83\x83",
                  L"\xDCE0\xDC8B\xDC83\xDC83"},
        WidenCase{"LastEncodedSurrogate", "\xED\xBF\xBFNN\x0C", L"\xDCED\xDCBF\xDCBFNN\x000C"},
        WidenCase{"PastHighestCodePoint", "\xF4\x90\x80\x80", L"\xDCF4\xDC90\xDC80\xDC80"},
        WidenCase{"TruncatedAtEnd", "a\xE2\x82", L"a\xDCE2\xDC82"},
        WidenCase{"TruncatedBeforeAscii", "\xF0\x9F\x98z", L"\xDCF0\xDC9F\xDC98z"},
        WidenCase{"LongAscii", "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin",
                  L"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin"},
        WidenCase{"MixedThroughout",
                  "0123456\xE2\x82\xAC"
                  "89abcdef\xFF"
                  "ghij\xC3\xA9",
                  L"0123456\u20AC89abcdef\xDCFFghij\u00E9"}),
    test_support::RowName());

TEST(WidenArguments, ConvertsBothVectorsAndEndsThemWithNull)
{
    // Writable arrays, because argv and envp hold plain char pointers, to which a string literal
    // does not convert.
    char program[] = "shared-event";
    char empty[] = "";
    char odd[] = "\xFF";
    char home[] = "HOME=/root";
    char *argv[] = {program, empty, odd, nullptr};
    char *envp[] = {home, nullptr};

    const WideArguments wide = WidenArguments(3, argv, envp);

    ASSERT_EQ(wide.argc, 3);
    EXPECT_EQ(std::wstring(wide.argv[0]), L"shared-event");
    // An empty argument keeps its place as an empty string; it must not be confused with the null
    // pointer that ends the vector at argv[3].
    EXPECT_EQ(std::wstring(wide.argv[1]), L"");
    EXPECT_EQ(std::wstring(wide.argv[2]), L"\xDCFF");
    EXPECT_EQ(wide.argv[3], nullptr);
    EXPECT_EQ(std::wstring(wide.envp[0]), L"HOME=/root");
    EXPECT_EQ(wide.envp[1], nullptr);
    // Freed after the last read through argv and envp; the test releases nothing but `block`.
    std::free(wide.block);
}

// A process may be started with no arguments at all, not even its name, and an environment
// all the same: the environment is still its own vector, not the arguments'.
TEST(WidenArguments, NoArgumentsWithAnEnvironment)
{
    char home[] = "HOME=/root";
    char odd[] = "X=\xFF";
    char *argv[] = {nullptr};
    char *envp[] = {home, odd, nullptr};

    const WideArguments wide = WidenArguments(0, argv, envp);

    EXPECT_EQ(wide.argc, 0);
    ASSERT_NE(wide.argv, nullptr);
    // With argc 0 the vector still has its one null entry, so code that walks argv to its null
    // stops at once.
    EXPECT_EQ(wide.argv[0], nullptr);
    ASSERT_NE(wide.envp, nullptr);
    ASSERT_NE(wide.envp[0], nullptr);
    EXPECT_EQ(std::wstring(wide.envp[0]), L"HOME=/root");
    ASSERT_NE(wide.envp[1], nullptr);
    EXPECT_EQ(std::wstring(wide.envp[1]), L"X=\xDCFF");
    EXPECT_EQ(wide.envp[2], nullptr);
    std::free(wide.block);
}

TEST(WidenArguments, NothingGivenIsEmptyVectors)
{
    char *argv[] = {nullptr};
    // A null envp is accepted and comes back as a vector holding just the null, so a reader can
    // walk it without testing the pointer first.
    const WideArguments wide = WidenArguments(0, argv, nullptr);
    EXPECT_EQ(wide.argc, 0);
    ASSERT_NE(wide.argv, nullptr);
    EXPECT_EQ(wide.argv[0], nullptr);
    ASSERT_NE(wide.envp, nullptr);
    EXPECT_EQ(wide.envp[0], nullptr);
    std::free(wide.block);
}

}  // namespace
