// The built program under faults it can meet for real: event creation refused by the
// kernel, a standard output that cannot be written, one that is full for a while, and too
// little memory for the start-up's wide vectors.

#include "audit_arch.h"
#include "emulator.h"
#include "named_rows.h"
#include "program_run.h"
#include "static_program.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>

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
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#if defined(__SANITIZE_ADDRESS__) || SHARED_EVENT_HAS_FEATURE(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
constexpr bool kSanitizerRuntimeBeforeMain = kAddressSanitizer || kThreadSanitizer;
constexpr bool kRuntimeWritesFilesBeforeMain = kThreadSanitizer;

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

// Why the fault `option` gives (with standard input closed, if `closeStdin`) cannot be made
// in this build, or a null `why` where it can: always in a plain native build of an
// architecture whose audit number the launcher knows. `factMissing` where what stops it is a
// fact about the target that the suite lacks, not a limit of the emulator or a sanitizer.
struct CannotMake {
    const char *why = nullptr;
    bool factMissing = false;
};

CannotMake CannotMakeHere(const std::string &option, bool closeStdin = false)
{
    const bool filtered = option.find("-errno=") != std::string::npos;
    if (filtered && !fault_launcher::kAuditArch) {
        return {"no audit architecture known for this target (tests/fault_launcher/audit_arch.h): "
                "the faults that need a system call filter are left out",
                true};
    }
    if (UnderEmulator() && filtered) {
        return {"qemu-user implements no seccomp, which this fault needs"};
    }
    if (UnderEmulator() &&
        (option.starts_with("--open-file-limit=") || option.starts_with("--memory-limit="))) {
        return {"qemu-user cannot start itself under this descriptor or memory limit"};
    }
    if (kSanitizerRuntimeBeforeMain && closeStdin) {
        return {"the sanitizer's runtime never reaches main with a standard stream closed under "
                "this limit"};
    }
    if (kSanitizerRuntimeBeforeMain && option.starts_with("--memory-limit=")) {
        return {"a sanitizer build needs more memory than the limit before main"};
    }
    if (kRuntimeWritesFilesBeforeMain && option.starts_with("--file-size-limit=")) {
        return {"the sanitizer's runtime writes past the limit before main"};
    }
    return {};
}

// Where SHARED_EVENT_REQUIRE_TOOLS=1 (as in CI), a test left out for want of a fact fails, as
// one left out for want of a tool does.
bool FactsRequired()
{
    const char *required = std::getenv("SHARED_EVENT_REQUIRE_TOOLS");
    return required != nullptr && std::string_view(required) == "1";
}

// Ends the test, skipped and saying why, where the fault cannot be made here.
#define LEAVE_OUT_UNLESS_MADE_HERE(...)                                                            \
    do {                                                                                           \
        const CannotMake cannot = CannotMakeHere(__VA_ARGS__);                                     \
        if (cannot.why != nullptr && cannot.factMissing && FactsRequired()) {                      \
            FAIL() << cannot.why << " (SHARED_EVENT_REQUIRE_TOOLS=1: a missing fact fails)";       \
        }                                                                                          \
        if (cannot.why != nullptr) {                                                               \
            GTEST_SKIP() << cannot.why;                                                            \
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
    LEAVE_OUT_UNLESS_MADE_HERE(GetParam().fault, GetParam().closeStdin);
    Launch launch;
    launch.closeStdin = GetParam().closeStdin;
    launch.launcher = FaultLauncher(GetParam().fault);
    const ProgramRun run = RunProgram(SHARED_EVENT_PROGRAM, launch);
    EXPECT_EQ(run.out, FailureLines(GetParam().code));
    ExpectCleanExit(run);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, EventCreationRefused,
    ::testing::Values(KernelRefusal{"EMFILE", EventfdErrno(EMFILE), false, "4"},
                      KernelRefusal{"ENFILE", EventfdErrno(ENFILE), false, "4"},
                      KernelRefusal{"ENOMEM", EventfdErrno(ENOMEM), false, "8"},
                      KernelRefusal{"EACCESHasNoCodeOfItsOwn", EventfdErrno(EACCES), false, "31"},
                      // As `prlimit --nofile=3 shared-event 0<&-`: the eventfd lands on
                      // descriptor 0, and no descriptor from 3 up is below the limit.
                      KernelRefusal{"NoDescriptorAboveTheStreams", "--open-file-limit=3", true,
                                    "4"}),
    test_support::RowName());

struct UnwritableCase {
    const char *name;
    Output output;
    std::string fault;  // the fault launcher's option that breaks the output; empty for none
};

class UnwritableOutput : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableOutput, ChangesNothingElse)
{
    LEAVE_OUT_UNLESS_MADE_HERE(GetParam().fault);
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
    ::testing::Values(
        UnwritableCase{"Closed", Output::Closed, ""},
        UnwritableCase{"DevFull", Output::DevFull, ""},
        UnwritableCase{"ReaderGone", Output::ReaderGone, ""},
        UnwritableCase{"WriteRefusedEIO", Output::Captured,
                       "--stdout-write-errno=" + std::to_string(EIO)},
        // As under `ulimit -f 0`: no SIGXFSZ, the write fails and the exit status stays 0.
        UnwritableCase{"FileSizeLimitReached", Output::File, "--file-size-limit=0"}),
    test_support::RowName());

// A pipe that its creator made non-blocking (as event loops do for their children) and that
// is full when the program writes: the program waits for the reader, as a blocking write
// would, and sleeps while it waits; under an open-file limit of 0 as well, where the event
// cannot be created and the wait may not need a descriptor of its own.
struct BusyCase {
    const char *name;
    std::string fault;  // the fault launcher's option; empty for none
    std::string lines;
    bool needsStaticProgram;
};

class BusyOutput : public ::testing::TestWithParam<BusyCase> {};

TEST_P(BusyOutput, FullNonBlockingPipeGetsBothLinesOnceTheReaderDrainsIt)
{
    if (GetParam().needsStaticProgram && !IsStaticProgram(SHARED_EVENT_PROGRAM)) {
        GTEST_SKIP() << "a dynamic program cannot start under this limit: its loader cannot "
                        "open the C library";
    }
    LEAVE_OUT_UNLESS_MADE_HERE(GetParam().fault);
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

INSTANTIATE_TEST_SUITE_P(Limits, BusyOutput,
                         ::testing::Values(BusyCase{"None", "", expected::kSuccessLines, false},
                                           BusyCase{"NoOpenFileAllowed", "--open-file-limit=0",
                                                    FailureLines("4"), true}),
                         test_support::RowName());

// Arguments whose wide vectors cannot be allocated: the start-up hands wmain empty ones and
// the run goes on as any other.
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
    LEAVE_OUT_UNLESS_MADE_HERE(limit);
    Launch launch;
    launch.arguments.assign(kArguments, std::string(kArgumentBytes, 'x'));
    launch.launcher = FaultLauncher(limit);
    const ProgramRun run = RunProgram(SHARED_EVENT_PROGRAM, launch);
    EXPECT_EQ(run.out, expected::kSuccessLines);
    ExpectCleanExit(run);
}

}  // namespace
