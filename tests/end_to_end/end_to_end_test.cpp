// The built program, run as a user would run it.

#include "named_rows.h"
#include "program_run.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

// Rows print as their names; GoogleTest's printer finds this by argument-dependent lookup.
using test_support::PrintTo;  // NOLINT(misc-unused-using-decls)

// Runs the built program once for each row of launch settings and holds every run to the same
// result: the two success lines on standard output, then a clean exit. Arguments, environment,
// closed streams and the kind of output may vary, but none may change what is written.
struct LaunchCase {
    const char *name;
    Launch launch;
};

class WholeProgram : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(WholeProgram, WritesTheTwoLinesAndExitsZero)
{
    const ProgramRun run = RunProgram(SHARED_EVENT_PROGRAM, GetParam().launch);
    // A mismatch here does not stop the test, so the exit is still checked and both failures show
    // in one run.
    EXPECT_EQ(run.out, expected::kSuccessLines);
    ExpectCleanExit(run);
}

std::vector<std::string> Many(std::size_t count, const std::string &word)
{
    return std::vector<std::string>(count, word);
}

// The invalid bytes cover separate decoding errors: FF FE never occurs in UTF-8, C0 80 is an
// overlong null, ED A0 80 encodes a surrogate, and E2 82 is a three-byte sequence cut short.
// 120000 characters stay below Linux's usual 131072-byte limit for one argument; a longer string
// could make exec itself fail.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, WholeProgram,
    ::testing::Values(
        LaunchCase{"NoArguments", {}},
        LaunchCase{"Several", {.arguments = {"one", "--fail", "-v", "two words", "/tmp/x"}}},
        LaunchCase{"EmptyArgument", {.arguments = {""}}},
        LaunchCase{"InvalidUtf8",
                   {.arguments = {"\xFF\xFE", "\xC0\x80", "\xED\xA0\x80", "a\xE2\x82"}}},
        LaunchCase{"ValidUtf8", {.arguments = {"caf\xC3\xA9", "\xF0\x9F\x98\x80"}}},
        LaunchCase{"VeryLongArgument", {.arguments = {std::string(120000, 'x')}}},
        LaunchCase{"ManyArguments", {.arguments = Many(20000, "arg")}},
        LaunchCase{"EmptyEnvironment", {.environment = std::vector<std::string>{}}},
        LaunchCase{"StdinClosed", {.closeStdin = true}},
        LaunchCase{"StderrClosed", {.closeStderr = true}},
        LaunchCase{"StdinAndStderrClosed", {.closeStdin = true, .closeStderr = true}},
        LaunchCase{"OnATerminal", {.output = Output::Terminal}},
        LaunchCase{"IntoAFile", {.output = Output::File}},
        LaunchCase{"StdinClosedWithArguments",
                   {.arguments = {"a", "\xFF"},
                    .environment = std::vector<std::string>{},
                    .closeStdin = true}}),
    test_support::RowName());

}  // namespace
