#include "shared_event.h"

int wmain([[maybe_unused]] int argc, [[maybe_unused]] wchar_t *argv[],
          [[maybe_unused]] wchar_t *envp[])
{
    // The outcome is already on the console; a failure changes nothing that follows, and
    // the handle stays open until the process ends.
    (void)GetSharedEvent();
    return 0;
}
