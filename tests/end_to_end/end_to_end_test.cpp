// The built program, run as a user would run it.

#include "program_run.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

struct LaunchCase {
    const char *name;
    Launch launch;
};

// Each table's rows print as their names: GoogleTest would print a row's bytes, padding and
// all, into the test's name.
void PrintTo(const LaunchCase &row, std::ostream *out)
{
    *out << row.name;
}

class WholeProgram : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(WholeProgram, WritesTheTwoLinesAndExitsZero)
{
    const ProgramRun run = RunProgram(SHARED_EVENT_PROGRAM, GetParam().launch);
    EXPECT_EQ(run.out, kSuccessLines);
    ExpectCleanExit(run);
}

std::vector<std::string> Many(std::size_t count, const std::string &word)
{
    return std::vector<std::string>(count, word);
}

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
    [](const auto &row) { return std::string(row.param.name); });

}  // namespace
