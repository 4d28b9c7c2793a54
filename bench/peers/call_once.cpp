// The peer a C++ programmer would write for the same job, to measure the program's start-up
// against: std::call_once for the one-time initialization, an eventfd for the event and the
// C library's wprintf for the two lines (as the plain C peer, so that the difference between
// the two is the C++ runtime, loaded as a default link loads it).
#include <cerrno>
#include <cwchar>
#include <mutex>

#include <sys/eventfd.h>

namespace {

std::once_flag g_shared_event_once;
int g_shared_event = -1;
int g_create_error = 0;

void CreateSharedEvent()
{
    g_shared_event = eventfd(1, EFD_CLOEXEC);
    if (g_shared_event < 0) {
        g_create_error = errno;
        std::wprintf(L"CreateEvent() failed, error %d\n", g_create_error);
        return;
    }
    std::wprintf(L"CreateEvent() is OK\n");
}

}  // namespace

int main()
{
    std::call_once(g_shared_event_once, CreateSharedEvent);
    if (g_shared_event >= 0) {
        std::wprintf(L"InitOnceExecuteOnce() is OK...\n");
    } else {
        std::wprintf(L"InitOnceExecuteOnce() failed, error %d\n", g_create_error);
    }
    return 0;
}
