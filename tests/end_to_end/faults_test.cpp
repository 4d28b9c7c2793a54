// The built program under faults it can meet for real: event creation refused by the
// kernel, a standard output that cannot be written, one that is full for a while, and too
// little memory for the start-up's wide vectors.

#include "audit_arch.h"
#include "emulator.h"
#include "named_rows.h"
#include "program_run.h"
#include "skips.h"
#include "static_program.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Rows print as their names; GoogleTest's printer finds this by argument-dependent lookup.
using test_support::PrintTo;  // NOLINT(misc-unused-using-decls)

// An ASan or TSan build runs its runtime, and loads more libraries, before main: that takes
// more memory than the memory limit below, and with a standard stream closed the runtime
// retries filling its place for as long as the open-file limit refuses it. TSan's runtime
// also writes a file of its own before main, which a file-size limit turns into SIGXFSZ
// before the program can ignore it.
// GCC says so with __SANITIZE_*__, Clang only through __has_feature.
#if defined(__has_feature)
#define SHARED_EVENT_HAS_FEATURE(feature) __has_feature(feature)
#else
#define SHARED_EVENT_HAS_FEATURE(feature) 0
#endif
#if defined(__SANITIZE_THREAD__) || SHARED_EVENT_HAS_FEATURE(thread_sanitizer)
#define SHARED_EVENT_THREAD_SANITIZER 1
#else
#define SHARED_EVENT_THREAD_SANITIZER 0
#endif
#if defined(__SANITIZE_ADDRESS__) || SHARED_EVENT_HAS_FEATURE(address_sanitizer)
#define SHARED_EVENT_ADDRESS_SANITIZER 1
#else
#define SHARED_EVENT_ADDRESS_SANITIZER 0
#endif
#define SHARED_EVENT_SANITIZER_RUNTIME_BEFORE_MAIN                                                 \
    (SHARED_EVENT_ADDRESS_SANITIZER || SHARED_EVENT_THREAD_SANITIZER)
constexpr bool kSanitizerRuntimeBeforeMain = SHARED_EVENT_SANITIZER_RUNTIME_BEFORE_MAIN;
constexpr bool kRuntimeWritesFilesBeforeMain = SHARED_EVENT_THREAD_SANITIZER;

// What a run writes when the event cannot be created: the same code twice.
std::string FailureLines(const std::string &code)
{
    return expected::FailureLines(code, code);
}

std::string EventfdErrno(int error)
{
    return "--eventfd-errno=" + std::to_string(error);
}

// The fault launcher, ready to run the program with the fault `option` gives.
std::vector<std::string> FaultLauncher(const std::string &option)
{
    return Emulated({FAULT_LAUNCHER, option, "--"});
}

// Whether the fault `option` gives (with standard input closed, if `closeStdin`) can be made
// in this build: always in a plain native build. Where it cannot, its case is not registered.
// qemu-user implements no seccomp (the -errno faults need it) and cannot start itself under
// a descriptor or memory limit; a sanitizer's runtime never reaches main with a standard
// stream closed under a limit, needs more memory before main than the memory limit, and
// (TSan's) writes past a file-size limit before main.
bool CanMakeHere(const std::string &option, bool closeStdin = false)
{
    if (kUnderEmulator &&
        (option.find("-errno=") != std::string::npos || option.starts_with("--open-file-limit=") ||
         option.starts_with("--memory-limit="))) {
        return false;
    }
    if (kSanitizerRuntimeBeforeMain && (closeStdin || option.starts_with("--memory-limit="))) {
        return false;
    }
    return !(kRuntimeWritesFilesBeforeMain && option.starts_with("--file-size-limit="));
}

// A fault that needs a system call filter needs the target's audit architecture, a fact of
// tests/fault_launcher/audit_arch.h's table: where it has no row, the test is left out for
// want of it.
#define SHARED_EVENT_SKIP_WITHOUT_FILTER(option)                                                   \
    do {                                                                                           \
        if ((option).find("-errno=") != std::string::npos && !fault_launcher::kAuditArch) {        \
            SHARED_EVENT_SKIP_FOR_WANT_OF("no audit architecture known for this target "           \
                                          "(tests/fault_launcher/audit_arch.h): the faults that "  \
                                          "need a system call filter are left out");               \
        }                                                                                          \
    } while (false)

struct KernelRefusal {
    const char *name;
    std::string fault;  // the fault launcher's option
    bool closeStdin;
    const char *code;  // the platform's last-error code for it
};

class EventCreationRefused : public ::testing::TestWithParam<KernelRefusal> {};

TEST_P(EventCreationRefused, ReportsBothFailuresAndExitsZero)
{
    SHARED_EVENT_SKIP_WITHOUT_FILTER(GetParam().fault);
    Launch launch;
    launch.closeStdin = GetParam().closeStdin;
    launch.launcher = FaultLauncher(GetParam().fault);
    const ProgramRun run = RunProgram(SHARED_EVENT_PROGRAM, launch);
    EXPECT_EQ(run.out, FailureLines(GetParam().code));
    ExpectCleanExit(run);
}

// Under the emulator none of these faults can be made.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EventCreationRefused);
INSTANTIATE_TEST_SUITE_P(
    Causes, EventCreationRefused,
    ::testing::ValuesIn(test_support::RowsThatApply(
        std::vector<KernelRefusal>{
            KernelRefusal{"EMFILE", EventfdErrno(EMFILE), false, "4"},
            KernelRefusal{"ENFILE", EventfdErrno(ENFILE), false, "4"},
            KernelRefusal{"ENOMEM", EventfdErrno(ENOMEM), false, "8"},
            KernelRefusal{"EACCESHasNoCodeOfItsOwn", EventfdErrno(EACCES), false, "31"},
            // As `prlimit --nofile=3 shared-event 0<&-`: the eventfd lands on
            // descriptor 0, and no descriptor from 3 up is below the limit.
            KernelRefusal{"NoDescriptorAboveTheStreams", "--open-file-limit=3", true, "4"}},
        [](const KernelRefusal &row) { return CanMakeHere(row.fault, row.closeStdin); })),
    test_support::RowName());

struct UnwritableCase {
    const char *name;
    Output output;
    std::string fault;  // the fault launcher's option that breaks the output; empty for none
};

class UnwritableOutput : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableOutput, ChangesNothingElse)
{
    SHARED_EVENT_SKIP_WITHOUT_FILTER(GetParam().fault);
    Launch launch;
    launch.output = GetParam().output;
    if (!GetParam().fault.empty()) {
        launch.launcher = FaultLauncher(GetParam().fault);
    }
    const ProgramRun run = RunProgram(SHARED_EVENT_PROGRAM, launch);
    EXPECT_EQ(run.out, "");
    ExpectCleanExit(run);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, UnwritableOutput,
    ::testing::ValuesIn(test_support::RowsThatApply(
        std::vector<UnwritableCase>{
            UnwritableCase{"Closed", Output::Closed, ""},
            UnwritableCase{"DevFull", Output::DevFull, ""},
            UnwritableCase{"ReaderGone", Output::ReaderGone, ""},
            UnwritableCase{"WriteRefusedEIO", Output::Captured,
                           "--stdout-write-errno=" + std::to_string(EIO)},
            // As under `ulimit -f 0`: no SIGXFSZ, the write fails and the exit status stays 0.
            UnwritableCase{"FileSizeLimitReached", Output::File, "--file-size-limit=0"}},
        [](const UnwritableCase &row) { return CanMakeHere(row.fault); })),
    test_support::RowName());

// A pipe that its creator made non-blocking (as event loops do for their children) and that
// is full when the program writes: the program waits for the reader, as a blocking write
// would, and sleeps while it waits; under an open-file limit of 0 as well, where the event
// cannot be created and the wait may not need a descriptor of its own: a static program's
// case alone, since a dynamic one's loader cannot even open the C library under that limit.
struct BusyCase {
    const char *name;
    std::string fault;  // the fault launcher's option; empty for none
    std::string lines;
    bool needsStaticProgram;
};

constexpr bool kStaticProgram = SHARED_EVENT_STATIC_PROGRAM;

class BusyOutput : public ::testing::TestWithParam<BusyCase> {};

TEST_P(BusyOutput, FullNonBlockingPipeGetsBothLinesOnceTheReaderDrainsIt)
{
    // The build's word that the program is static, checked: else the limit's row fails
    // for a reason of its own.
    ASSERT_EQ(IsStaticProgram(SHARED_EVENT_PROGRAM), kStaticProgram);
    constexpr auto kReaderAway = std::chrono::milliseconds(600);
    Launch launch;
    launch.output = Output::FullNonBlockingPipe;
    launch.readAfter = kReaderAway;
    if (!GetParam().fault.empty()) {
        launch.launcher = FaultLauncher(GetParam().fault);
    }
    const ProgramRun run = RunProgram(SHARED_EVENT_PROGRAM, launch);

    EXPECT_TRUE(run.ranUntilRead) << "the program ended before the pipe had room";
    EXPECT_EQ(run.out, GetParam().lines);
    ExpectCleanExit(run);
    // Spinning on the full pipe would take all of the time it waited.
    EXPECT_LT(run.cpuSeconds, 0.25 * std::chrono::duration<double>(kReaderAway).count());
}

INSTANTIATE_TEST_SUITE_P(
    Limits, BusyOutput,
    ::testing::ValuesIn(test_support::RowsThatApply(
        std::vector<BusyCase>{
            BusyCase{"None", "", expected::kSuccessLines, false},
            BusyCase{"NoOpenFileAllowed", "--open-file-limit=0", FailureLines("4"), true}},
        [](const BusyCase &row) {
            return (kStaticProgram || !row.needsStaticProgram) && CanMakeHere(row.fault);
        })),
    test_support::RowName());

// Arguments whose wide vectors cannot be allocated: the start-up hands wmain empty ones and
// the run goes on as any other. Not under the emulator or a sanitizer (CanMakeHere).
#if !SHARED_EVENT_UNDER_EMULATOR && !SHARED_EVENT_SANITIZER_RUNTIME_BEFORE_MAIN
TEST(StartUpMemory, ArgumentsTooLargeToWidenStillGiveBothLines)
{
    // Every byte widens to a 4-byte wchar_t: 1 MiB of arguments needs a block of more than
    // 4 MiB, which a 2 MiB limit on all of the program's data cannot hold, while the rest of
    // the start-up fits in it.
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    constexpr std::size_t kArguments = 16;
    constexpr std::size_t kArgumentBytes = kMiB / kArguments;
    constexpr std::size_t kLimit = 2 * kMiB;
    const std::string limit = "--memory-limit=" + std::to_string(kLimit);
    ASSERT_TRUE(CanMakeHere(limit));
    Launch launch;
    launch.arguments.assign(kArguments, std::string(kArgumentBytes, 'x'));
    launch.launcher = FaultLauncher(limit);
    const ProgramRun run = RunProgram(SHARED_EVENT_PROGRAM, launch);
    EXPECT_EQ(run.out, expected::kSuccessLines);
    ExpectCleanExit(run);
}
#endif

}  // namespace
