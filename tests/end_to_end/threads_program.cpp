// A wmain of its own on the program's own libraries and start-up: threads_program N calls
// GetSharedEvent from N threads released together, and exits 0 if they all got one and the
// same handle, 1 if not. What it writes is the report lines, as the callers wrote them.

#include "shared_event.h"

#include <atomic>
#include <cwchar>
#include <thread>
#include <vector>

int wmain(int argc, wchar_t *argv[], [[maybe_unused]] wchar_t *envp[])
{
    const int count = argc == 2 ? static_cast<int>(std::wcstol(argv[1], nullptr, 10)) : 0;
    if (count < 1) {
        return 2;
    }
    std::vector<HANDLE> handles(static_cast<std::size_t>(count), nullptr);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    threads.reserve(handles.size());
    for (HANDLE &handle : handles) {
        threads.emplace_back([&ready, &handle, count] {
            ready.fetch_add(1);
            while (ready.load() < count) {
                std::this_thread::yield();
            }
            handle = GetSharedEvent();
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (const HANDLE handle : handles) {
        if (handle == INVALID_HANDLE_VALUE || handle == nullptr || handle != handles.front()) {
            return 1;
        }
    }
    return 0;
}
