// The console start-up's contract with any wmain: what wmain returns is the exit status, and
// wmain gets the process's arguments and environment, each as its own vector, converted.

#include "code_of.h"
#include "emulator.h"
#include "named_rows.h"
#include "program_run.h"
#include "skips.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace {

// Rows print as their names; GoogleTest's printer finds this by argument-dependent lookup.
using test_support::PrintTo;  // NOLINT(misc-unused-using-decls)

class StartUp : public ::testing::TestWithParam<int> {};

TEST_P(StartUp, ExitsWithTheStatusWmainReturns)
{
    const ProgramRun run =
        RunProgram(EXIT_STATUS_PROGRAM, {.arguments = {std::to_string(GetParam())}});
    ASSERT_TRUE(WIFEXITED(run.status)) << "ended by signal " << WTERMSIG(run.status);
    EXPECT_EQ(WEXITSTATUS(run.status), GetParam());
    EXPECT_EQ(run.out + run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Statuses, StartUp, ::testing::Values(0, 3, 255));

// An argument or environment entry: its bytes, and what wmain should get for them.
struct Entry {
    std::string bytes;
    std::wstring wide;
};

Entry Ascii(const std::string &text)
{
    return {text, std::wstring(text.begin(), text.end())};
}

struct VectorsCase {
    const char *name;
    std::vector<Entry> arguments;    // after the program's name
    std::vector<Entry> environment;  // all of it
    bool noArguments = false;        // none at all, not even the program's name
};

// A line of the report program's (startup_report_program.cpp has its form).
std::string Reported(const std::string &vector, const Entry &entry)
{
    std::string line = vector + " ";
    for (const wchar_t character : entry.wide) {
        const std::uint32_t code = test_support::CodeOf(character);
        if (code >= 0x20 && code < 0x7F && character != L'\\' && character != L'%') {
            line += static_cast<char>(code);
        } else {
            // Piece by piece: GCC 12 takes "\\" + std::string for an overlapping copy.
            line += '\\';
            line += std::to_string(code);
            line += ';';
        }
    }
    return line + "\t" + entry.bytes;
}

// The report's lines. Under the emulator its environment's are sorted: qemu-user hands the
// guest its environment in an order of its own (7.2 reverses it).
std::vector<std::string> Comparable(const std::string &report)
{
    std::vector<std::string> lines;
    std::istringstream text(report);
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    if (UnderEmulator()) {
        const auto environment = std::find_if(
            lines.begin(), lines.end(), [](const auto &line) { return line.starts_with("envp "); });
        std::sort(environment, lines.end());
    }
    return lines;
}

// The report's first line: how many arguments the kernel gave the process. Linux 5.18 and
// later start a process given none at all with one, empty; earlier kernels with none. Read
// from the process itself, not from uname, which a build environment may fake
// (setarch --uname-2.6).
int KernelArguments(std::string &report)
{
    int count = -2;
    const auto end = report.find('\n');
    if (report.starts_with("kernel ") && end != std::string::npos) {
        count = std::stoi(report.substr(7, end - 7));
        report.erase(0, end + 1);
    }
    return count;
}

class StartUpVectors : public ::testing::TestWithParam<VectorsCase> {};

TEST_P(StartUpVectors, ReachWmainAsTheProcessGotThem)
{
    const VectorsCase &c = GetParam();
    Launch launch{.noArguments = c.noArguments, .environment = std::vector<std::string>{}};
    for (const Entry &argument : c.arguments) {
        launch.arguments.push_back(argument.bytes);
    }
    for (const Entry &variable : c.environment) {
        launch.environment->push_back(variable.bytes);
    }
    ProgramRun run = RunProgram(STARTUP_REPORT_PROGRAM, launch);

    const int kernelArguments = KernelArguments(run.out);
    std::vector<Entry> arguments;
    if (c.noArguments) {
        // What the kernel makes of none at all is its own: wmain must get the same.
        ASSERT_TRUE(kernelArguments == 0 || kernelArguments == 1)
            << "the kernel gave a process started with no arguments " << kernelArguments
            << " of them; the report: " << run.out;
        if (kernelArguments == 1) {
            arguments.push_back(Ascii(""));
        }
    } else {
        arguments.push_back(Ascii(STARTUP_REPORT_PROGRAM));
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(kernelArguments, static_cast<int>(arguments.size()))
            << "the kernel did not give the process the arguments it was started with";
    }
    std::string expected = "argc " + std::to_string(arguments.size()) + "\n";
    for (const Entry &argument : arguments) {
        expected += Reported("argv", argument) + "\n";
    }
    for (const Entry &variable : c.environment) {
        expected += Reported("envp", variable) + "\n";
    }
    EXPECT_EQ(Comparable(run.out), Comparable(expected));
    ExpectCleanExit(run);
}

// The emulator takes the program from its own arguments, so under it the program cannot be
// started with none: that row is not registered there.
INSTANTIATE_TEST_SUITE_P(
    Processes, StartUpVectors,
    ::testing::ValuesIn(test_support::RowsThatApply(
        std::vector<VectorsCase>{
            VectorsCase{"SeveralVariables",
                        {Ascii("one"), Ascii("two words")},
                        {Ascii("HOME=/root"), Ascii("PATH=/usr/bin:/bin"), Ascii("EMPTY="),
                         Ascii("LANG=C.UTF-8")}},
            VectorsCase{"EmptyEnvironment", {Ascii("x"), Ascii("")}, {}},
            VectorsCase{"BytesThatAreNotUtf8",
                        {{"\xFF\xFE", L"\xDCFF\xDCFE"},
                         {"caf\xC3\xA9", L"caf\u00E9"},
                         {"a\xE2\x82", L"a\xDCE2\xDC82"}},
                        {{"X=\xC0\x80", L"X=\xDCC0\xDC80"},
                         {"Y=\xED\xA0\x80", L"Y=\xDCED\xDCA0\xDC80"},
                         Ascii("Z=100%")}},
            VectorsCase{"NoArgumentsWithAnEnvironment", {}, {Ascii("A=1"), Ascii("B=2")}, true}},
        [](const VectorsCase &row) { return !(row.noArguments && kUnderEmulator); })),
    test_support::RowName());

}  // namespace
