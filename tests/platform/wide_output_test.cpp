// The runtime's wide formatted output: what a call formats, how bytes leave the buffer, and
// what a write that is interrupted, short, would block or is refused does to them.

#include "named_rows.h"
#include "output_stream.h"
#include "program_lines.h"
#include "wide_arguments.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Rows print as their names; GoogleTest's printer finds this by argument-dependent lookup.
using test_support::PrintTo;  // NOLINT(misc-unused-using-decls)

using platform::runtime::Flush;
using platform::runtime::FormatInto;
using platform::runtime::kOutputBufferSize;
using platform::runtime::OutputStream;
using platform::runtime::WidenInto;

// What the stand-in for write(2) does on one call: take up to `take` bytes, or fail with
// `error` (take < 0).
struct WriteStep {
    // SSIZE_MAX stands for no limit and 0 for a call that succeeds but takes nothing. `error` is
    // read only when this is negative, so success rows leave it 0.
    ssize_t take;
    int error;
};

constexpr WriteStep kTakeAll{SSIZE_MAX, 0};

// The program's lines (program_lines.h) as the program formats them: ASCII, so widened as is.
std::wstring Wide(const std::string &text)
{
    // Copies each char's value into one wchar_t without decoding, which is right only for ASCII.
    // The result is used as a format, so a percent sign in the text still starts a conversion.
    return {text.begin(), text.end()};
}

// The script and record behind ScriptedWrite and ScriptedWait. `offered` and `took` gain one entry
// each per write call, failed calls included, so the same index in both describes the same call.
struct Device {
    std::deque<WriteStep> script;  // empty: every call takes everything
    // What each call was handed in full, even if it took less or failed; `taken` joins only the
    // bytes accepted.
    std::vector<std::string> offered;
    std::vector<std::size_t> took;  // per call
    std::string taken;
    bool waitFails = false;
    std::size_t waits = 0;  // for the descriptor to take bytes
};

Device g_device;
constexpr int kDescriptor = 7;

ssize_t ScriptedWrite(int descriptor, const void *bytes, std::size_t count)
{
    EXPECT_EQ(descriptor, kDescriptor);
    const auto *text = static_cast<const char *>(bytes);
    // Recorded before the answer is chosen, so a refused or interrupted call counts as an attempt
    // too.
    g_device.offered.emplace_back(text, count);
    WriteStep step = kTakeAll;
    if (!g_device.script.empty()) {
        step = g_device.script.front();
        g_device.script.pop_front();
    }
    if (step.take < 0) {
        // Keeps `took` in step with `offered`: the Writes test adds these up to find where the
        // next call must begin.
        g_device.took.push_back(0);
        errno = step.error;
        return -1;
    }
    // `take` is not negative here, so the cast keeps its value. The smaller number wins: a take of
    // 16 with 5 bytes offered gives 5, and SSIZE_MAX gives all of `count`.
    const std::size_t taken = std::min(static_cast<std::size_t>(step.take), count);
    g_device.took.push_back(taken);
    g_device.taken.append(text, taken);
    return static_cast<ssize_t>(taken);
}

// Returns at once instead of blocking. The wait is counted even when it is set to fail, which is
// why the row whose wait fails still expects one.
bool ScriptedWait(int descriptor)
{
    EXPECT_EQ(descriptor, kDescriptor);
    ++g_device.waits;
    return !g_device.waitFails;
}

// Also clears the device, so a test must set its script and `waitFails` after this call, and a
// second stream wipes the record of the first.
std::unique_ptr<OutputStream> NewStream(bool lineBuffered)
{
    g_device = Device{};
    auto stream = std::make_unique<OutputStream>();
    stream->descriptor = kDescriptor;
    stream->lineBuffered = lineBuffered;
    stream->write = ScriptedWrite;
    stream->waitWritable = ScriptedWait;
    stream->used = 0;
    return stream;
}

// Turns a variadic call into the va_list that FormatInto takes. The compiler does not check the
// arguments against a wide format, so each caller must match them itself.
int Format(OutputStream &stream, const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = FormatInto(stream, format, args);
    va_end(args);
    return result;
}

// What one call formats: the bytes it buffers and what it returns (wide characters).
struct FormatCase {
    const char *name;
    // A function rather than stored arguments, so each row can pass its own number and types of
    // variadic arguments. The lambdas capture nothing, which lets them convert to this pointer.
    int (*call)(OutputStream &);
    std::string bytes;
    int returned;
};

class Formatting : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Formatting, BuffersTheTextAsUtf8AndCountsItsCharacters)
{
    // The stream is not line buffered, so even the rows that end in a line feed must stay in the
    // buffer until Flush.
    const auto stream = NewStream(false);
    EXPECT_EQ(GetParam().call(*stream), GetParam().returned);
    EXPECT_TRUE(g_device.offered.empty()) << "fully buffered: nothing leaves before a flush";
    EXPECT_TRUE(Flush(*stream));
    EXPECT_EQ(g_device.taken, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, Formatting,
    ::testing::Values(
        FormatCase{"Empty", [](OutputStream &s) { return Format(s, L""); }, "", 0},
        FormatCase{"SuccessLine",
                   [](OutputStream &s) {
                       // The temporary wide string lives until the end of the full expression, so
                       // the pointer stays valid throughout the call.
                       return Format(s, Wide(expected::Line(expected::kInitialized)).c_str());
                   },
                   expected::Line(expected::kInitialized),
                   static_cast<int>(expected::Line(expected::kInitialized).size())},
        FormatCase{"FailureLine",
                   [](OutputStream &s) {
                       // The message is itself the format and 4 fills its conversion. The expected
                       // line is built from the text "4", independently of the formatter.
                       return Format(s, Wide(std::string(expected::kCreateFailed) + "\n").c_str(),
                                     4);
                   },
                   expected::Line(expected::kCreateFailed, "4"),
                   static_cast<int>(expected::Line(expected::kCreateFailed, "4").size())},
        FormatCase{"Zero", [](OutputStream &s) { return Format(s, L"%d", 0); }, "0", 1},
        FormatCase{"Negative", [](OutputStream &s) { return Format(s, L"%d", -1); }, "-1", 2},
        FormatCase{"IntMax", [](OutputStream &s) { return Format(s, L"%d", INT_MAX); },
                   "2147483647", 10},
        FormatCase{"IntMin", [](OutputStream &s) { return Format(s, L"%d", INT_MIN); },
                   "-2147483648", 11},
        FormatCase{"I", [](OutputStream &s) { return Format(s, L"[%i]", -1073741819); },
                   "[-1073741819]", 13},
        FormatCase{"UnsignedMax", [](OutputStream &s) { return Format(s, L"%u", UINT_MAX); },
                   "4294967295", 10},
        FormatCase{"Percent", [](OutputStream &s) { return Format(s, L"100%%"); }, "100%", 4},
        FormatCase{"SeveralConversions",
                   [](OutputStream &s) { return Format(s, L"%d%%%u,%d", -5, 7U, 10); }, "-5%7,10",
                   7},
        FormatCase{"TwoBytes", [](OutputStream &s) { return Format(s, L"caf\u00E9"); },
                   "caf\xC3\xA9", 4},
        FormatCase{"ThreeBytes", [](OutputStream &s) { return Format(s, L"\u20AC"); },
                   "\xE2\x82\xAC", 1},
        FormatCase{"FourBytes", [](OutputStream &s) { return Format(s, L"\U0001F600"); },
                   "\xF0\x9F\x98\x80", 1},
        // Found by the fuzz preset's fixed run (tests/fuzz/): an encoder that took U+10FFFF
        // for a value past the last, and one that wrote U+0800 in two bytes.
        FormatCase{"HighestCodePoint", [](OutputStream &s) { return Format(s, L"\U0010FFFF"); },
                   "\xF4\x8F\xBF\xBF", 1},
        FormatCase{"LowestThreeBytesAfterAValuePastTheLast",
                   [](OutputStream &s) {
                       // 0x8000000 lies beyond U+10FFFF, so it becomes U+FFFD (EF BF BD). U+0800
                       // after it must still take its own three bytes, E0 A0 80: two characters
                       // returned, six bytes written.
                       const wchar_t format[] = {static_cast<wchar_t>(0x8000000), L'\u0800', L'\0'};
                       return Format(s, format);
                   },
                   "\xEF\xBF\xBD\xE0\xA0\x80", 2},
        FormatCase{"EscapedBytesGoOutAsThemselves",
                   [](OutputStream &s) { return Format(s, L"\xDC80\xDCFF"); }, "\x80\xFF", 2},
        FormatCase{"LoneSurrogate", [](OutputStream &s) { return Format(s, L"\xD800"); },
                   "\xEF\xBF\xBD", 1},
        FormatCase{"BelowTheEscapes", [](OutputStream &s) { return Format(s, L"\xDC7F"); },
                   "\xEF\xBF\xBD", 1},
        FormatCase{"PastTheLastCodePoint",
                   [](OutputStream &s) {
                       // One more than the last code point, U+10FFFF, so this row and
                       // HighestCodePoint pin both sides of the limit.
                       const wchar_t format[] = {static_cast<wchar_t>(0x110000), L'\0'};
                       return Format(s, format);
                   },
                   "\xEF\xBF\xBD", 1},
        // Negative where wchar_t is signed, the largest value where it is not.
        FormatCase{"AllBitsSet",
                   [](OutputStream &s) {
                       const wchar_t format[] = {static_cast<wchar_t>(~0U), L'\0'};
                       return Format(s, format);
                   },
                   "\xEF\xBF\xBD", 1}),
    test_support::RowName());

// Bytes the start-up widens come out as the same bytes, valid UTF-8 or not.
TEST(Formatting, GivesBackTheBytesTheStartUpWidened)
{
    // Besides valid text: bytes that never occur in UTF-8, an overlong form (C0 80), an encoded
    // surrogate (ED A0 80), a cut-off sequence (E2 82), a stray continuation byte and a value past
    // U+10FFFF (F4 90 80 80). None holds a percent sign, because the widened text is used as the
    // format.
    const std::vector<std::string> inputs = {
        "plain", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xFF\xFE", "\xC0\x80",
        "\xED\xA0\x80", "a\xE2\x82", "\x80z", "0123456789abcdef\xF4\x90\x80\x80",
        // Found by the fuzz preset's fixed run (tests/fuzz/), with the encoder faults above.
        "\xF4\x8F\x8F\xBF\xF4\x8F\xBF\xBF", "\xE0\xA0\x80"};
    for (const std::string &input : inputs) {
        // Room for the longest result, one wide character for each byte, and the terminator.
        std::vector<wchar_t> wide(input.size() + 1);
        WidenInto(input.c_str(), wide.data());
        const auto stream = NewStream(false);
        Format(*stream, wide.data());
        EXPECT_TRUE(Flush(*stream));
        EXPECT_EQ(g_device.taken, input);
    }
}

struct RefusedCase {
    const char *name;
    const wchar_t *format;
};

class RefusedFormat : public ::testing::TestWithParam<RefusedCase> {};

// The stream is line buffered so that output written too early would show: in "line\n%d %s\n" the
// line feed and a good %d come before the refused %s, yet nothing may be buffered or sent.
TEST_P(RefusedFormat, WritesNothingOfTheCall)
{
    const auto stream = NewStream(true);
    // Has no line feed, so it stays in the buffer and gives the refused call earlier text that it
    // must leave alone.
    Format(*stream, L"before ");
    const std::size_t before = stream->used;
    // Cleared so that the EINVAL checked below can only come from the refused call.
    errno = 0;
    // Every row gets the same two ints. For %s and %n they are not the pointers those conversions
    // would normally take, so the format has to be refused without using them as such.
    EXPECT_EQ(Format(*stream, GetParam().format, 1, 2), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(stream->used, before);
    EXPECT_TRUE(g_device.offered.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RefusedFormat,
    ::testing::Values(RefusedCase{"Count", L"%n"}, RefusedCase{"String", L"%s"},
                      RefusedCase{"Hexadecimal", L"%x"}, RefusedCase{"Width", L"%5d"},
                      RefusedCase{"Length", L"%ld"}, RefusedCase{"LoneTrailingPercent", L"50%"},
                      RefusedCase{"AfterAGoodConversion", L"line\n%d %s\n"}),
    test_support::RowName());

TEST(Buffering, FullyBufferedOutputLeavesInOneWriteAtTheFlush)
{
    const auto stream = NewStream(false);
    Format(*stream, Wide(expected::Line(expected::kCreated)).c_str());
    Format(*stream, Wide(expected::Line(expected::kInitialized)).c_str());
    EXPECT_TRUE(g_device.offered.empty());
    EXPECT_TRUE(Flush(*stream));
    // Comparing the whole vector checks the number of writes as well as the text: both calls must
    // leave as one piece.
    EXPECT_EQ(g_device.offered, std::vector<std::string>{expected::kSuccessLines});
}

TEST(Buffering, LineBufferedOutputLeavesEachLineAtItsLineFeed)
{
    const auto stream = NewStream(true);
    Format(*stream, L"one\ntw");
    // Only the part up to the line feed leaves; "tw" waits and goes out joined to the "o" of the
    // next call.
    EXPECT_EQ(g_device.offered, std::vector<std::string>{"one\n"});
    Format(*stream, L"o\nthree\n");
    Format(*stream, L"unfinished");
    // One call with two line feeds makes two writes, not one holding both lines, and "unfinished"
    // is not among them until the flush.
    EXPECT_EQ(g_device.offered, (std::vector<std::string>{"one\n", "two\n", "three\n"}));
    EXPECT_TRUE(Flush(*stream));
    EXPECT_EQ(g_device.offered.back(), "unfinished");
}

TEST(Buffering, AFullBufferLeavesWithoutSplittingACharacter)
{
    const auto stream = NewStream(false);
    // Leaves exactly two free bytes, one too few for the euro sign. The buffer must then go out as
    // it is, with the whole character kept for the next write.
    const std::wstring filler(kOutputBufferSize - 2, L'a');
    Format(*stream, filler.c_str());
    Format(*stream, L"\u20AC");  // three bytes, two places left
    // An assertion that stops the test, because the next line reads element 0.
    ASSERT_EQ(g_device.offered.size(), 1U);
    EXPECT_EQ(g_device.offered[0], std::string(kOutputBufferSize - 2, 'a'));
    EXPECT_TRUE(Flush(*stream));
    EXPECT_EQ(g_device.offered.back(), "\xE2\x82\xAC");
}

TEST(Buffering, OutputLargerThanTheBufferAllArrivesInOrder)
{
    const auto stream = NewStream(false);
    std::wstring text;
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        // The running numbers make a lost, repeated or swapped piece visible. They give 10890
        // digits, so with the two characters after each number the text has 16890 wide characters
        // and 19890 bytes.
        text += std::to_wstring(i) + L"\u00E9 ";
        expected += std::to_string(i) + "\xC3\xA9 ";
    }
    EXPECT_EQ(Format(*stream, text.c_str()), static_cast<int>(text.size()));
    EXPECT_TRUE(Flush(*stream));
    EXPECT_EQ(g_device.taken, expected);
    for (const std::string &piece : g_device.offered) {
        EXPECT_LE(piece.size(), kOutputBufferSize);
    }
}

// What a flush does with the kernel's answers to its writes.
struct WriteCase {
    const char *name;
    std::vector<WriteStep> script;
    // False when bytes were dropped, even if some had already reached the device.
    bool flushed;
    std::size_t taken;  // bytes of the line that reached the device
    // Counts every write attempt, so {10, EINTR, all} is three calls although only two of them
    // took bytes.
    std::size_t calls;
    std::size_t waits = 0;
    bool waitFails = false;
};

class Writes : public ::testing::TestWithParam<WriteCase> {};

constexpr const char *kLines = expected::kSuccessLines;
constexpr std::size_t kLinesSize = std::char_traits<char>::length(kLines);

TEST_P(Writes, RetryInterruptedCompleteShortWaitOutBlockedAndDropRefused)
{
    const auto stream = NewStream(false);
    Format(*stream, Wide(kLines).c_str());
    // The rows assume that the whole text is still buffered when the flush begins, so the test
    // stops here if it is not.
    ASSERT_EQ(stream->used, kLinesSize);
    // Set after NewStream, which clears the device, and just before the flush, whose writes are
    // the ones to be answered.
    g_device.script.assign(GetParam().script.begin(), GetParam().script.end());
    g_device.waitFails = GetParam().waitFails;

    EXPECT_EQ(Flush(*stream), GetParam().flushed);
    EXPECT_EQ(g_device.taken, std::string(kLines, GetParam().taken));
    EXPECT_EQ(g_device.offered.size(), GetParam().calls);
    EXPECT_EQ(g_device.waits, GetParam().waits);
    // Each call offers what is still to go, so nothing is written twice.
    std::size_t sent = 0;
    // For ShortThenInterrupted the calls must start at bytes 0, 10 and 10: the first took 10, and
    // the interrupted one took none, so the same rest is offered again.
    for (std::size_t i = 0; i < g_device.offered.size(); ++i) {
        EXPECT_EQ(g_device.offered[i], std::string(kLines + sent)) << "call " << i;
        sent += g_device.took[i];
    }
    EXPECT_EQ(stream->used, 0U) << "the buffer is empty afterwards, written or dropped";
}

// EINTR is retried at once and EAGAIN only after a wait that succeeds. Other errors, a failed wait
// or a write that takes 0 bytes end the flush with false. ShortWrites sends 3 times 16 bytes, and
// the fourth call takes the rest.
INSTANTIATE_TEST_SUITE_P(
    Answers, Writes,
    ::testing::Values(
        WriteCase{"AllAtOnce", {}, true, kLinesSize, 1},
        WriteCase{"Interrupted", {{-1, EINTR}, kTakeAll}, true, kLinesSize, 2},
        WriteCase{"InterruptedTwice", {{-1, EINTR}, {-1, EINTR}, kTakeAll}, true, kLinesSize, 3},
        WriteCase{"ShortWrites", {{16, 0}, {16, 0}, {16, 0}, kTakeAll}, true, kLinesSize, 4},
        WriteCase{"ShortThenInterrupted", {{10, 0}, {-1, EINTR}, kTakeAll}, true, kLinesSize, 3},
        WriteCase{"Refused", {{-1, EIO}}, false, 0, 1},
        WriteCase{"WouldBlockWaitsThenWrites", {{-1, EAGAIN}, kTakeAll}, true, kLinesSize, 2, 1},
        WriteCase{"ShortThenWouldBlockTwice",
                  {{10, 0}, {-1, EAGAIN}, {-1, EAGAIN}, kTakeAll},
                  true,
                  kLinesSize,
                  4,
                  2},
        WriteCase{"WouldBlockAndNoWaitPossible", {{-1, EAGAIN}}, false, 0, 1, 1, true},
        WriteCase{"ShortThenReaderGone", {{10, 0}, {-1, EPIPE}}, false, 10, 2},
        WriteCase{"NothingTakenIsNotRetried", {{0, 0}}, false, 0, 1}),
    test_support::RowName());

// Line buffering makes the write happen inside Format, so its failure shows in that call's result.
TEST(Writes, ACallWhoseWriteFailedReturnsMinusOne)
{
    const auto stream = NewStream(true);
    // A single step: it answers the write of the first line, and the second finds the script empty
    // and is taken whole.
    g_device.script = {{-1, EIO}};
    EXPECT_EQ(Format(*stream, L"lost\n"), -1);
    EXPECT_EQ(Format(*stream, L"kept\n"), 5) << "a later call writes again";
    // The refused line must be gone from the buffer, or it would come out ahead of this one.
    EXPECT_EQ(g_device.taken, "kept\n");
}

}  // namespace
