#include "sleeping_callers.h"

#include <bounded_wait.h>
#include <emulator.h>
#include <init_once_word.h>
#include <read_to_end.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace init_once_test {
namespace {

namespace state = platform::init_once;
using test_support::WordOf;

// The waited half's value while callers sleep: the word in the running-with-waiters state.
constexpr auto kSleepingValue = static_cast<std::uint32_t>(state::kRunningWithWaiters);

// The system call number the kernel shows for a futex wait: the target's own natively
// (also for a 32-bit x86 program on a 64-bit x86 kernel, which shows the 32-bit number),
// the host's under an emulator, whose own call it is (from CMake: emulator.h).
long FutexNumberSeen()
{
    return UnderEmulator() ? kEmulatorSysFutex : long{SYS_futex};
}

// The least page size of any host an emulator runs on: the host's address of a guest's word
// is the guest's plus a multiple of it.
constexpr std::uintptr_t kLeastHostPage = 4096;

const void *WaitedHalf(const INIT_ONCE &once)
{
    return reinterpret_cast<const char *>(&once.Ptr) + state::kWaitedHalfOffset;
}

// Empty where the file cannot be read.
std::string ReadTaskFile(pid_t tid, const char *entry)
{
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/" + entry;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string text = ReadToEnd(fd);
    close(fd);
    return text;
}

// What the kernel shows of one thread at one moment.
struct KernelView {
    char state = '?';                  // from stat: S is an interruptible sleep, a futex wait's
    std::string syscall;               // the syscall file's line: number and arguments
    long number = -1;                  // -1 unless the thread is in a system call
    unsigned long long address = 0;    // its first argument
    unsigned long long operation = 0;  // its second
    unsigned long long value = 0;      // its third
    unsigned long sleeps = 0;          // voluntary context switches so far
    bool read = false;                 // all three files could be read
};

KernelView Look(pid_t tid)
{
    KernelView view;
    const std::string stat = ReadTaskFile(tid, "stat");
    const std::string syscall = ReadTaskFile(tid, "syscall");
    const std::string status = ReadTaskFile(tid, "status");
    view.read = !stat.empty() && !syscall.empty() && !status.empty();
    // The state follows the command name, which is in parentheses and may hold anything.
    const auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size()) {
        view.state = stat[close + 2];
    }
    view.syscall = syscall.substr(0, syscall.find('\n'));
    // "running" while the thread runs, "-1 sp pc" when it is stopped outside a system call.
    long number = -1;
    unsigned long long arguments[3] = {};
    if (std::sscanf(view.syscall.c_str(), "%ld %llx %llx %llx", &number, &arguments[0],
                    &arguments[1], &arguments[2]) == 4) {
        view.number = number;
        view.address = arguments[0];
        view.operation = arguments[1];
        view.value = arguments[2];
    }
    constexpr const char *kSwitches = "\nvoluntary_ctxt_switches:";
    const auto at = status.find(kSwitches);
    if (at != std::string::npos) {
        view.sleeps = std::stoul(status.substr(at + std::strlen(kSwitches)));
    }
    return view;
}

bool SleepsOnTheRecord(const KernelView &view, const INIT_ONCE &once)
{
    // The layer's wait, and no other: private (the record is the process's own, and the wake
    // is private too), with no clock flag and no bitset.
    if (view.state != 'S' || view.number != FutexNumberSeen() ||
        view.operation != FUTEX_WAIT_PRIVATE) {
        return false;
    }
    const auto value = static_cast<std::uint32_t>(view.value);
    const auto waited = reinterpret_cast<std::uintptr_t>(WaitedHalf(once));
    if (UnderEmulator()) {
        // The emulator hands the host's kernel the value in the host's byte order, and the
        // host's address for the guest's: the guest's plus a base that is a multiple of the
        // host's page (0 for the 64-bit guests here, one page for armhf's). So the offset in
        // the page is what compares, and it tells the word's halves apart.
        return (value == kSleepingValue || value == __builtin_bswap32(kSleepingValue)) &&
               view.address % kLeastHostPage == waited % kLeastHostPage;
    }
    return value == kSleepingValue && view.address == waited;
}

std::string Describe(const KernelView &view, const INIT_ONCE &once)
{
    std::ostringstream text;
    if (!view.read) {
        text << "its /proc/self/task files could not be read";
        return text.str();
    }
    text << "state " << view.state << ", syscall \"" << view.syscall << "\"; waited for: state S"
         << ", system call " << FutexNumberSeen() << ", operation 0x" << std::hex
         << FUTEX_WAIT_PRIVATE << " (FUTEX_WAIT_PRIVATE), value 0x" << kSleepingValue;
    if (UnderEmulator()) {
        text << " in either byte order, address " << WaitedHalf(once) << " as its offset in a "
             << "page (under the emulator)";
    } else {
        text << ", address " << WaitedHalf(once);
    }
    text << "; the record's word is 0x" << WordOf(once);
    return text.str();
}

}  // namespace

pid_t ThisThreadId() noexcept
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

SleepingCallers::SleepingCallers(INIT_ONCE &once, std::size_t count)
    : once_(once), ids_(count), sleeps_(count)
{
}

void SleepingCallers::Announce(std::size_t index) noexcept
{
    ids_[index].store(ThisThreadId(), std::memory_order_relaxed);
}

testing::AssertionResult SleepingCallers::AwaitAsleep()
{
    const pid_t self = ThisThreadId();
    const auto deadline = std::chrono::steady_clock::now() + kAsleepLimit;
    for (std::size_t i = 0; i < ids_.size(); ++i) {
        for (;;) {
            const pid_t tid = ids_[i].load(std::memory_order_relaxed);
            if (tid == self) {
                break;
            }
            const unsigned long since = sleeps_[i].load(std::memory_order_relaxed);
            if (tid != 0) {
                // The sleep seen is the one counted: no switch came between the two counts.
                const KernelView before = Look(tid);
                const KernelView view = Look(tid);
                if (view.sleeps == before.sleeps && view.sleeps > since &&
                    WordOf(once_) == state::kRunningWithWaiters && SleepsOnTheRecord(view, once_)) {
                    sleeps_[i].store(view.sleeps, std::memory_order_relaxed);
                    break;
                }
                if (std::chrono::steady_clock::now() > deadline) {
                    return testing::AssertionFailure()
                           << "caller " << i << " (thread " << tid << ") is not asleep on the "
                           << "record after " << kAsleepLimit.count()
                           << " s: " << Describe(view, once_)
                           << (view.sleeps > since ? "" : "; not asleep again since last seen");
                }
            } else if (std::chrono::steady_clock::now() > deadline) {
                return testing::AssertionFailure() << "caller " << i << " never announced itself";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return testing::AssertionSuccess();
}

void WakeSleepers(INIT_ONCE &once) noexcept
{
    for (std::size_t offset = 0; offset < sizeof once.Ptr; offset += sizeof(std::uint32_t)) {
        for (const int wake : {FUTEX_WAKE_PRIVATE, FUTEX_WAKE}) {
            syscall(SYS_futex, reinterpret_cast<char *>(&once.Ptr) + offset, wake, INT_MAX, nullptr,
                    nullptr, 0);
        }
    }
}

testing::AssertionResult AwaitWoken(INIT_ONCE &once, const std::function<bool()> &woken)
{
    return bounded::Await("the sleepers to be woken and go on after the callback ended", kWakeLimit,
                          woken, [&] { WakeSleepers(once); });
}

}  // namespace init_once_test
