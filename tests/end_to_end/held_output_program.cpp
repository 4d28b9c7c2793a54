// A wmain of its own on the layer's console start-up and runtime, for the edges of the output's
// lock: held_output_program MODE. Its own write, in place of the C library's, holds the first
// write it is asked for (the second thread's) for 300 ms, so that a call is in progress while
// the main thread acts:
//   print    the main thread writes a line while the held call is in progress
//   exit     the main thread returns from wmain while it is in progress
//   raise    the held write raises SIGUSR1 instead, whose handler calls wprintf and exit()
//   fault    no thread: a call's format runs into an unreadable page, and the SIGSEGV
//            handler calls wprintf and exit()
//   first    no hold: 8 threads released together make the process's first calls, "first"
// The handlers exit 0 if their wprintf returned -1 with EDEADLK, 3 if not.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

enum class Hold { None, Sleep, Raise };

std::atomic<Hold> g_hold{Hold::None};
std::atomic<bool> g_held{false};
std::atomic<bool> g_lineDone{false};

// Longer than the runtime's buffer, so that its call writes before it returns; filled by
// wmain. An array, which nothing destroys at exit while the call may still read it.
wchar_t g_longLine[10002];

void CallFromHandler(int /*signal*/)
{
    const int result = std::wprintf(L"from the handler\n");
    std::exit(result == -1 && errno == EDEADLK ? 0 : 3);
}

bool OnSignal(int signal)
{
    struct sigaction action {};
    action.sa_handler = CallFromHandler;
    sigemptyset(&action.sa_mask);
    return sigaction(signal, &action, nullptr) == 0;
}

void WriteLongLine()
{
    std::wprintf(g_longLine);
    g_lineDone.store(true);
}

// A format with no end before a page that cannot be read.
int FaultInFormat()
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Mapped, not allocated: LeakSanitizer reads the heap and the globals at exit, and would
    // fault on the page too.
    const std::size_t size = 2 * page;
    // cppcheck-suppress invalidFunctionArg ; an anonymous mapping takes descriptor -1
    void *mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED || !OnSignal(SIGSEGV)) {
        return 2;
    }
    char *second = static_cast<char *>(mapped) + page;
    if (mprotect(second, page, PROT_NONE) != 0) {
        return 2;
    }
    const wchar_t text[] = {L'c', L'u', L't', L' '};  // no terminating null
    auto *format = reinterpret_cast<wchar_t *>(second) - std::size(text);
    std::copy(std::begin(text), std::end(text), format);
    std::wprintf(format);
    return 4;  // the handler ends the process
}

// The runtime's first use, which sets the stream up, made by several threads at once.
int FirstCallsTogether()
{
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&ready] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
                std::this_thread::yield();
            }
            std::wprintf(L"first\n");
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    return 0;
}

}  // namespace

// Holds the first write, then makes it; the rest go straight through.
extern "C" ssize_t write(int descriptor, const void *bytes, std::size_t count)
{
    const Hold hold = g_hold.exchange(Hold::None);
    if (hold == Hold::Raise) {
        std::raise(SIGUSR1);
    } else if (hold == Hold::Sleep) {
        g_held.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return syscall(SYS_write, descriptor, bytes, count);
}

int wmain(int argc, wchar_t *argv[], [[maybe_unused]] wchar_t *envp[])
{
    const std::wstring_view mode = argc == 2 ? argv[1] : L"";
    if (mode == L"first") {
        return FirstCallsTogether();
    }
    std::wmemset(g_longLine, L'a', 10000);
    g_longLine[10000] = L'\n';
    std::wprintf(L"earlier\n");
    if (mode == L"fault") {
        return FaultInFormat();
    }
    if (mode == L"raise" && !OnSignal(SIGUSR1)) {
        return 2;
    }
    g_hold.store(mode == L"raise" ? Hold::Raise : Hold::Sleep);
    std::thread(WriteLongLine).detach();
    while (!g_held.load() && !g_lineDone.load()) {
        std::this_thread::yield();
    }
    if (mode == L"print") {
        std::wprintf(L"later\n");
        while (!g_lineDone.load()) {
            std::this_thread::yield();
        }
    }
    return 0;
}
