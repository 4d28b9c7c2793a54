// Events: the kernel object behind a handle, the handle's encoding, refused requests and
// kernel refusals (the end-to-end fault tests give each kernel error's code on the program).

#include "event_handle.h"
#include "named_rows.h"

#include <bounded_wait.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Rows print as their names; GoogleTest's printer finds this by argument-dependent lookup.
using test_support::PrintTo;  // NOLINT(misc-unused-using-decls)

using platform::event::DescriptorFromHandle;
using platform::event::HandleFromDescriptor;

ULONG_PTR Bits(HANDLE h)
{
    return reinterpret_cast<ULONG_PTR>(h);
}

std::string FdInfoField(int descriptor, const std::string &field)
{
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(descriptor));
    std::string line;
    while (std::getline(info, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            const auto value = line.find_first_not_of(" \t", field.size() + 1);
            return value == std::string::npos ? "" : line.substr(value);
        }
    }
    return "<no " + field + ">";
}

std::string LinkTarget(int descriptor)
{
    char target[256] = {};
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    return length < 0 ? "" : std::string(target, static_cast<std::size_t>(length));
}

std::ptrdiff_t OpenDescriptors()
{
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return std::distance(begin(entries), end(entries));
}

// Both BOOLs are read as C reads any: every nonzero value is TRUE.
struct Request {
    const char *name;
    BOOL bManualReset;
    BOOL bInitialState;
    const char *count;  // the eventfd's counter
};

class CreatedEvent : public ::testing::TestWithParam<Request> {};

TEST_P(CreatedEvent, IsAnInheritanceFreeEventfdWithTheAskedState)
{
    SetLastError(ERROR_SUCCESS);
    const HANDLE h =
        CreateEventW(nullptr, GetParam().bManualReset, GetParam().bInitialState, nullptr);
    ASSERT_NE(h, nullptr) << "error " << GetLastError();
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Bits(h) & 0b11, 0U) << "usable as a one-time initialization's context";

    const int descriptor = DescriptorFromHandle(h);
    ASSERT_GT(descriptor, STDERR_FILENO);
    EXPECT_EQ(LinkTarget(descriptor), "anon_inode:[eventfd]");
    EXPECT_EQ(FdInfoField(descriptor, "eventfd-count"), GetParam().count);
    EXPECT_NE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0) << "not inherited";
    close(descriptor);
}

INSTANTIATE_TEST_SUITE_P(States, CreatedEvent,
                         ::testing::Values(Request{"Signalled", TRUE, TRUE, "1"},
                                           Request{"NotSignalled", TRUE, FALSE, "0"},
                                           Request{"AnyNonzeroIsSignalled", TRUE, 7, "1"},
                                           Request{"EvenNonzeroIsSignalled", TRUE, 2, "1"},
                                           Request{"NegativeIsSignalled", TRUE, -1, "1"},
                                           Request{"EvenNonzeroIsManualReset", 2, TRUE, "1"},
                                           Request{"NegativeIsManualReset", -1, FALSE, "0"}),
                         test_support::RowName());

struct Unsupported {
    const char *name;
    bool attributes;
    BOOL bManualReset;
    LPCWSTR lpName;
};

class UnsupportedEvent : public ::testing::TestWithParam<Unsupported> {};

TEST_P(UnsupportedEvent, FailsWithNotSupportedAndOpensNothing)
{
    SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const Unsupported &c = GetParam();
    const auto before = OpenDescriptors();
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(CreateEventW(c.attributes ? &sa : nullptr, c.bManualReset, TRUE, c.lpName), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(OpenDescriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(Requests, UnsupportedEvent,
                         ::testing::Values(Unsupported{"Named", false, TRUE, L"Global\\shared"},
                                           Unsupported{"EmptyName", false, TRUE, L""},
                                           Unsupported{"SecurityAttributes", true, TRUE, nullptr},
                                           Unsupported{"AutoReset", false, FALSE, nullptr}),
                         test_support::RowName());

TEST(HandleEncoding, ValuesNoDescriptorEncodesToAreRejected)
{
    EXPECT_EQ(DescriptorFromHandle(nullptr), -1);
    EXPECT_EQ(DescriptorFromHandle(INVALID_HANDLE_VALUE), -1);
    EXPECT_EQ(DescriptorFromHandle(reinterpret_cast<HANDLE>(ULONG_PTR{0x11})), -1);
}

// What a handle must be, whatever the descriptor (0 and the largest included): never null or
// INVALID_HANDLE_VALUE, the two low bits clear (a one-time initialization's context), one of
// its own (not its neighbour's), and the way back to the same descriptor.
class HandleValues : public ::testing::TestWithParam<int> {};

TEST_P(HandleValues, AreUsableContextsThatNameTheirDescriptor)
{
    const int descriptor = GetParam();
    const HANDLE h = HandleFromDescriptor(descriptor);
    EXPECT_NE(h, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Bits(h) & 0b11, 0U);
    EXPECT_NE(h, HandleFromDescriptor(descriptor + 1));
    EXPECT_EQ(DescriptorFromHandle(h), descriptor);
}

// 0 to 3: the standard streams and the first above them; the largest whose handle a 32-bit
// program's positive values still hold.
INSTANTIATE_TEST_SUITE_P(Descriptors, HandleValues,
                         ::testing::Values(0, 1, 2, 3, 1023, 1 << 20, (1 << 29) - 2));

// Runs `body` in a forked child and returns its exit code: the child's own descriptors and
// limits can then be changed freely.
template <typename Body>
int InChild(Body body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    int status = 0;
    EXPECT_TRUE(bounded::AwaitChild("the child that creates the event", pid,
                                    bounded::Clock::now() + bounded::kWaitLimit, status));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Each way of running out of descriptors reads as the same shortage.
struct Shortage {
    const char *name;
    rlim_t limit;      // RLIMIT_NOFILE
    bool fill;         // every free descriptor below the limit taken
    bool stdinClosed;  // then descriptor 0 given back: the eventfd lands there and must move
};

class DescriptorShortage : public ::testing::TestWithParam<Shortage> {};

TEST_P(DescriptorShortage, GivesTooManyOpenFilesAndKeepsNothing)
{
    const Shortage c = GetParam();
    const int code = InChild([c] {
        const rlimit limit{c.limit, c.limit};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            return 100;
        }
        while (c.fill && open("/dev/null", O_RDONLY) >= 0) {
        }
        if (c.stdinClosed) {
            close(STDIN_FILENO);
        }
        SetLastError(ERROR_SUCCESS);
        if (CreateEventW(nullptr, TRUE, TRUE, nullptr) != nullptr) {
            return 101;
        }
        if (c.stdinClosed && fcntl(STDIN_FILENO, F_GETFD) != -1) {
            return 102;  // the eventfd that could not move was not closed
        }
        return static_cast<int>(GetLastError());
    });
    EXPECT_EQ(code, static_cast<int>(ERROR_TOO_MANY_OPEN_FILES));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, DescriptorShortage,
    ::testing::Values(Shortage{"NoneFree", 16, true, false},
                      // No descriptor from 3 up is below the limit: the move fails with EINVAL.
                      Shortage{"NoneAboveTheStreamsBelowTheLimit", 3, false, true},
                      Shortage{"NoneFreeAboveTheStreams", 16, true, true}),
    test_support::RowName());

// A process may start with any of its standard streams closed; the event must not take the
// place of one. (The program's output is the same either way, so only this sees it.)
struct ClosedStreams {
    const char *name;
    std::vector<int> closed;
};

class ClosedStandardStreams : public ::testing::TestWithParam<ClosedStreams> {};

TEST_P(ClosedStandardStreams, EventStaysAboveThem)
{
    const std::vector<int> closed = GetParam().closed;
    const int result = InChild([&closed] {
        for (const int fd : closed) {
            close(fd);
        }
        const HANDLE h = CreateEventW(nullptr, TRUE, TRUE, nullptr);
        if (h == nullptr) {
            return 100;
        }
        if (DescriptorFromHandle(h) <= STDERR_FILENO) {
            return 101;
        }
        for (const int fd : closed) {
            if (fcntl(fd, F_GETFD) != -1) {
                return 102;  // the low descriptor was not given back
            }
        }
        return (fcntl(DescriptorFromHandle(h), F_GETFD) & FD_CLOEXEC) != 0 ? 0 : 103;
    });
    EXPECT_EQ(result, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ClosedStandardStreams,
    ::testing::Values(ClosedStreams{"Input", {0}}, ClosedStreams{"Output", {1}},
                      ClosedStreams{"Error", {2}}, ClosedStreams{"InputAndOutput", {0, 1}},
                      ClosedStreams{"InputAndError", {0, 2}},
                      ClosedStreams{"OutputAndError", {1, 2}}, ClosedStreams{"All", {0, 1, 2}}),
    test_support::RowName());

}  // namespace
