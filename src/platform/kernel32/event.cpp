#include "event_handle.h"

#include <windows.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// The platform's code for a failed kernel call.
DWORD ErrorFromErrno(int error)
{
    switch (error) {
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

}  // namespace

extern "C" HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                      BOOL bInitialState, LPCWSTR lpName)
{
    // Refused rather than ignored: silently dropping a name or an auto-reset request would
    // hand back an event that behaves unlike the one asked for.
    if (lpEventAttributes != nullptr || lpName != nullptr || !bManualReset) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }

    // Close-on-exec: with default security a handle is not inherited.
    int descriptor = eventfd(bInitialState ? 1U : 0U, EFD_CLOEXEC);
    if (descriptor < 0) {
        SetLastError(ErrorFromErrno(errno));
        return nullptr;
    }

    // Platform handles never double as the console streams. In a process started with one
    // of those closed, the event would take its number and stdio would write into it.
    if (descriptor <= STDERR_FILENO) {
        const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int error = errno;
        close(descriptor);
        if (moved < 0) {
            // EINVAL: the open-file limit leaves no descriptor above the streams at all.
            SetLastError(error == EINVAL ? ERROR_TOO_MANY_OPEN_FILES : ErrorFromErrno(error));
            return nullptr;
        }
        descriptor = moved;
    }
    return platform::event::HandleFromDescriptor(descriptor);
}
