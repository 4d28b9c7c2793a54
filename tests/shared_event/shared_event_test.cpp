// The program's own code against the scriptable fake platform.

#include "child_run.h"
#include "named_rows.h"
#include "program_lines.h"
#include "shared_event.h"

#include <ostream>
#include <string>

// Runs GetSharedEvent, InitSharedEventFn and wmain against the fake platform and checks the text
// printed, the values returned and the calls the fake recorded. Each test gives RunInChild a
// script and a body; the body runs in a forked child and sends back an Outcome, and the assertions
// run in the parent. Since the parent never calls the program's code itself, every child starts
// with the program's static data as it was at start-up, so the tests don't depend on their order.
int wmain(int argc, wchar_t *argv[], wchar_t *envp[]);

namespace {

// Rows print as their names; GoogleTest's printer finds this by argument-dependent lookup.
using test_support::PrintTo;  // NOLINT(misc-unused-using-decls)

// Only compared, never dereferenced: it needs to differ from null, which scripts a failure, and
// from INVALID_HANDLE_VALUE, which an accessor's failure returns.
const auto kEvent = reinterpret_cast<HANDLE>(ULONG_PTR{0x1230});

// Both error codes are 0 because the fake reads them only on its failure paths.
const fake::Script kEventCreated{kEvent, 0, 0, false};

using expected::FailureLines;
using expected::kSuccessLines;

Outcome CallGetSharedEvent()
{
    // Braced initializers are evaluated left to right, so the request is complete before
    // fake::Seen() is copied. Swapping the two would record no calls.
    return {.event = GetSharedEvent(), .seen = fake::Seen()};
}

TEST(GetSharedEvent, NormalRequestWritesBothLinesAndReturnsTheStoredHandle)
{
    const ChildRun run = RunInChild(kEventCreated, CallGetSharedEvent);
    const fake::Observed &seen = run.outcome.seen;

    EXPECT_EQ(run.out, kSuccessLines);
    EXPECT_EQ(run.outcome.event, kEvent);

    EXPECT_EQ(seen.initOnceCalls, 1);
    EXPECT_NE(seen.initOnce, nullptr);
    EXPECT_EQ(seen.initOnceWord, nullptr) << "the record starts all zero";
    // A forked child keeps its parent's address layout, so a function address taken there can be
    // compared here.
    EXPECT_EQ(seen.initFn, &InitSharedEventFn);
    EXPECT_EQ(seen.parameter, nullptr);
    EXPECT_NE(seen.context, nullptr);
    EXPECT_TRUE(seen.callbackResult);

    EXPECT_EQ(seen.createEventCalls, 1);
    EXPECT_EQ(seen.eventAttributes, nullptr);
    EXPECT_EQ(seen.manualReset, TRUE);
    EXPECT_EQ(seen.initialState, TRUE);
    EXPECT_EQ(seen.name, nullptr);
}

TEST(GetSharedEvent, UsesTheSameRecordOnEveryRequest)
{
    const ChildRun run = RunInChild(kEventCreated, [] {
        GetSharedEvent();
        // The pointer is copied out now because Seen() returns a reference to the one record,
        // which the second request overwrites.
        const PINIT_ONCE first = fake::Seen().initOnce;
        GetSharedEvent();
        return Outcome{.record = first, .seen = fake::Seen()};
    });
    EXPECT_EQ(run.outcome.record, run.outcome.seen.initOnce);
}

// Each failure code, read right after its own failed call, printed in signed decimal.
struct FailureCase {
    const char *name;
    DWORD createEventError;
    DWORD initOnceError;
    const char *createEventText;
    const char *initOnceText;
};

class FailedCreation : public ::testing::TestWithParam<FailureCase> {};

// Three steps set the last-error code in turn: the failed CreateEventW, the wprintf inside the
// callback, then the failed InitOnceExecuteOnce. The two codes differ in every row, so printing
// one in the other's place fails too.
TEST_P(FailedCreation, WritesBothFailureLinesAndReturnsInvalidHandle)
{
    const FailureCase &c = GetParam();
    // The platform leaves garbage in the context on failure: the accessor must not use it.
    const fake::Script script{nullptr, c.createEventError, c.initOnceError, true};
    const ChildRun run = RunInChild(script, CallGetSharedEvent);

    EXPECT_EQ(run.out, FailureLines(c.createEventText, c.initOnceText));
    EXPECT_EQ(run.outcome.event, INVALID_HANDLE_VALUE);
    EXPECT_EQ(run.outcome.seen.createEventCalls, 1) << "nothing is retried";
    EXPECT_EQ(run.outcome.seen.initOnceCalls, 1);
    EXPECT_FALSE(run.outcome.seen.callbackResult);
}

// Codes from 0x80000000 up print negative: 0xC0000005 is 3221225477, and less 4294967296 that
// gives -1073741819.
INSTANTIATE_TEST_SUITE_P(
    Codes, FailedCreation,
    ::testing::Values(FailureCase{"Zero", 0, 5, "0", "5"}, FailureCase{"Small", 4, 8, "4", "8"},
                      FailureCase{"Large", 123456789, 2147483647, "123456789", "2147483647"},
                      FailureCase{"AboveTwoToThe31", 0x80000000U, 0xC0000005U, "-2147483648",
                                  "-1073741819"},
                      FailureCase{"AllBitsSet", 0xFFFFFFFFU, 10, "-1", "10"}),
    test_support::RowName());

// The callback, called directly with arguments the platform would never pass.
struct CallbackArguments {
    const char *name;
    PINIT_ONCE initOnce;
    PVOID parameter;
};

// Its word is nonzero, unlike the fresh record that a normal request passes.
INIT_ONCE g_otherRecord = {reinterpret_cast<PVOID>(ULONG_PTR{0x4442})};

class InitSharedEventFnArguments : public ::testing::TestWithParam<CallbackArguments> {};

Outcome CallCallback(const CallbackArguments &args)
{
    // Preset to a value that is neither null nor kEvent, so that a callback which stores null on
    // failure can be told from one that stores nothing.
    PVOID context = fake::kScribble;
    const BOOL result = InitSharedEventFn(args.initOnce, args.parameter, &context);
    return {.initFnResult = result, .context = context, .seen = fake::Seen()};
}

TEST_P(InitSharedEventFnArguments, StoresTheNewEventAndReturnsTrue)
{
    const ChildRun run = RunInChild(kEventCreated, [] { return CallCallback(GetParam()); });
    EXPECT_EQ(run.out, expected::Line(expected::kCreated));
    EXPECT_EQ(run.outcome.initFnResult, TRUE);
    EXPECT_EQ(run.outcome.context, kEvent);
}

TEST_P(InitSharedEventFnArguments, LeavesTheContextUntouchedWhenCreationFails)
{
    // The callback is called directly, so the script's third and fourth values, meant for
    // InitOnceExecuteOnce, play no part; 1450 is the code that must be printed.
    const ChildRun run =
        RunInChild({nullptr, 1450, 0, false}, [] { return CallCallback(GetParam()); });
    EXPECT_EQ(run.out, expected::Line(expected::kCreateFailed, "1450"));
    EXPECT_EQ(run.outcome.initFnResult, FALSE);
    EXPECT_EQ(run.outcome.context, fake::kScribble);
}

// 0xDEADBEE0 is no real object's address: a callback that read through it would most likely crash
// the child, which RunInChild reports as a failure.
INSTANTIATE_TEST_SUITE_P(
    Unread, InitSharedEventFnArguments,
    ::testing::Values(CallbackArguments{"BothNull", nullptr, nullptr},
                      CallbackArguments{"AnotherRecord", &g_otherRecord, nullptr},
                      CallbackArguments{"AnotherRecordAndParameter", &g_otherRecord,
                                        reinterpret_cast<PVOID>(ULONG_PTR{0xDEADBEE0})}),
    test_support::RowName());

// The entry point: one request, nothing written of its own, exit status 0 either way.
struct EntryCase {
    const char *name;
    fake::Script script;
    std::string lines;
};

class EntryPoint : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryPoint, RequestsTheEventOnceAndReturnsZero)
{
    const ChildRun run = RunInChild(GetParam().script, [] {
        wchar_t program[] = L"shared-event";
        wchar_t flag[] = L"--fail";
        wchar_t variable[] = L"X=1";
        // argc is 2 because the closing null is not counted.
        wchar_t *argv[] = {program, flag, nullptr};
        wchar_t *envp[] = {variable, nullptr};
        return Outcome{.exitStatus = wmain(2, argv, envp), .seen = fake::Seen()};
    });
    EXPECT_EQ(run.outcome.exitStatus, 0);
    EXPECT_EQ(run.outcome.seen.initOnceCalls, 1);
    // The whole output is compared, so a line printed by wmain itself would fail here.
    EXPECT_EQ(run.out, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, EntryPoint,
                         ::testing::Values(EntryCase{"EventCreated", kEventCreated, kSuccessLines},
                                           EntryCase{"CreationFailed",
                                                     {nullptr, 8, 31, false},
                                                     FailureLines("8", "31")}),
                         test_support::RowName());

}  // namespace
