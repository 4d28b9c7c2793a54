/* The peer a C programmer would write for the same job, to measure the program's start-up
   against: the C library's own one-time initialization (pthread_once), an eventfd for the
   event and the C library's wprintf for the two lines, each failure reported with errno. */
#include <errno.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <wchar.h>

static pthread_once_t shared_event_once = PTHREAD_ONCE_INIT;
static int shared_event = -1;
static int create_error;

static void create_shared_event(void)
{
    shared_event = eventfd(1, EFD_CLOEXEC);
    if (shared_event < 0) {
        create_error = errno;
        wprintf(L"CreateEvent() failed, error %d\n", create_error);
        return;
    }
    wprintf(L"CreateEvent() is OK\n");
}

int main(void)
{
    const int once_error = pthread_once(&shared_event_once, create_shared_event);
    if (once_error == 0 && shared_event >= 0) {
        wprintf(L"InitOnceExecuteOnce() is OK...\n");
    } else {
        wprintf(L"InitOnceExecuteOnce() failed, error %d\n",
                once_error != 0 ? once_error : create_error);
    }
    return 0;
}
