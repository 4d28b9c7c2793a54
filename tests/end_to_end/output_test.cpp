// The runtime's output, run as a process on a wmain of its own (output_program.cpp): lines
// longer than its buffer in each buffering mode, writes and waits interrupted by signals, a
// call made at exit after the runtime's own flush, and a C library that cannot register the
// flush at exit.

#include "named_rows.h"
#include "output_stream.h"
#include "program_run.h"

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Rows print as their names; GoogleTest's printer finds this by argument-dependent lookup.
using test_support::PrintTo;  // NOLINT(misc-unused-using-decls)

using platform::runtime::kOutputBufferSize;

// Equal, or where the two first differ: whole outputs are too long to print.
testing::AssertionResult SameBytes(const std::string &got, const std::string &expected)
{
    if (got == expected) {
        return testing::AssertionSuccess();
    }
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) {
        ++at;
    }
    return testing::AssertionFailure()
           << "got " << got.size() << " bytes, expected " << expected.size()
           << ", first different at byte " << at << ": got \"" << got.substr(at, 16)
           << "\", expected \"" << expected.substr(at, 16) << "\"";
}

struct OutputCase {
    const char *name;
    Output output;
};

// Each buffering mode: fully buffered into a file and a pipe, by lines on a terminal.
const std::vector<OutputCase> kEveryBuffering = {OutputCase{"File", Output::File},
                                                 OutputCase{"Pipe", Output::Captured},
                                                 OutputCase{"Terminal", Output::Terminal}};

class LongLines : public ::testing::TestWithParam<OutputCase> {};

TEST_P(LongLines, ArriveWholeAndInOrder)
{
    // The first line and its line feed fill the buffer exactly twice, so that the second also
    // starts at the start of a buffer, whether lines or buffers leave; each has a character
    // across a buffer's end, three bytes and then four.
    const std::string euro = "\xE2\x82\xAC";
    const std::string face = "\xF0\x9F\x98\x80";
    const std::string first =
        std::string(kOutputBufferSize - 2, 'a') + euro + std::string(kOutputBufferSize - 2, 'b');
    const std::string second =
        std::string(kOutputBufferSize - 3, 'c') + face + std::string(kOutputBufferSize + 100, 'd');
    ASSERT_EQ(first.size() + 1, 2 * kOutputBufferSize);
    const ProgramRun run = RunProgram(
        OUTPUT_PROGRAM, {.arguments = {first, second, "short"}, .output = GetParam().output});
    EXPECT_TRUE(SameBytes(run.out, first + "\n" + second + "\nshort\n"));
    ExpectCleanExit(run);
}

INSTANTIATE_TEST_SUITE_P(Modes, LongLines, ::testing::ValuesIn(kEveryBuffering),
                         test_support::RowName());

class SignalsDuringOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(SignalsDuringOutput, AllOfItArrivesOnceThePipeDrains)
{
    // Far more than the pipe holds, so that it fills again and again while signals arrive.
    constexpr int kLines = 200;
    Launch launch{.arguments = {"--signals"},
                  .output = GetParam().output,
                  .readAfter = std::chrono::milliseconds(300)};
    std::string expected;
    for (int i = 0; i < kLines; ++i) {
        launch.arguments.push_back("line " + std::to_string(i) + " " + std::string(500, 'x'));
        expected += launch.arguments.back() + "\n";
    }
    const ProgramRun run = RunProgram(OUTPUT_PROGRAM, launch);
    EXPECT_TRUE(run.ranUntilRead) << "the program ended before the pipe had room";
    const std::string::size_type last = run.out.rfind("signals ");
    ASSERT_NE(last, std::string::npos) << "no count of signals: \"" << run.out.substr(0, 64);
    EXPECT_TRUE(SameBytes(run.out.substr(0, last), expected));
    EXPECT_GT(std::stoi(run.out.substr(last + 8)), 0) << "no signal arrived";
    ExpectCleanExit(run);
}

INSTANTIATE_TEST_SUITE_P(Pipes, SignalsDuringOutput,
                         ::testing::Values(OutputCase{"NonBlocking", Output::FullNonBlockingPipe},
                                           OutputCase{"Blocking", Output::FullPipe}),
                         test_support::RowName());

// A function run at exit after the runtime's flush (one registered before the first call, as
// a program's own may be) writes too: the platform's runtime flushes its streams after every
// such function has run.
class WrittenAtExit : public ::testing::TestWithParam<OutputCase> {};

TEST_P(WrittenAtExit, AfterTheFlushIsNotLost)
{
    const ProgramRun run = RunProgram(
        OUTPUT_PROGRAM, {.arguments = {"--at-exit", "one", "two"}, .output = GetParam().output});
    EXPECT_EQ(run.out, "one\ntwo\nat exit\n");
    ExpectCleanExit(run);
}

INSTANTIATE_TEST_SUITE_P(Modes, WrittenAtExit, ::testing::ValuesIn(kEveryBuffering),
                         test_support::RowName());

// A C library that cannot register one more function to run at exit: nothing may wait in the
// buffer for a flush that will not come.
TEST(NoFlushAtExit, EveryCallsTextLeavesAllTheSame)
{
    const ProgramRun run =
        RunProgram(OUTPUT_PROGRAM_WITHOUT_ATEXIT, {.arguments = {"one", "two", "three"}});
    EXPECT_EQ(run.out, "one\ntwo\nthree\n");
    ExpectCleanExit(run);
}

}  // namespace
