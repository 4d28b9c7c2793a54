// Written in C, and built with -fexceptions, because a C cleanup runs on unwinding without
// the C++ runtime's exception support: a C++ cleanup here would tie every program that uses
// one-time initialization to that runtime, which the program does not otherwise need.

#include "init_once_guard.h"

// Why the program carries no unwinder; the build, its checks and the docs point here. The
// cleanup's two references to the unwinder are weak. A program that throws links the
// unwinder for its throw (libgcc_s, which holds both), and they resolve there; a program
// whose callbacks cannot throw, as the shared event's cannot, then carries no unwinder and
// binds none of its symbols at each start (bench/README.md has the figure). A static link
// of a program that throws through here must take __gcc_personality_v0 in itself. 32-bit
// ARM names its personality routine in a directive of its own, which cannot take a weak
// symbol, so there the unwinder is linked in as ever, by -static-libgcc rather than loaded
// from libgcc_s (cmake/LinkChoices.cmake).
#if !defined(__arm__)
__asm__(".weak __gcc_personality_v0\n\t.weak _Unwind_Resume");
#endif

static void AbandonIfPending(PINIT_ONCE *pending)
{
    if (*pending != NULL) {
        PlatformAbandonInitOnce(*pending);
    }
}

BOOL PlatformCallInitFn(PINIT_ONCE InitOnce, PINIT_ONCE_FN InitFn, PVOID Parameter, PVOID *Context)
{
    PINIT_ONCE pending __attribute__((cleanup(AbandonIfPending))) = InitOnce;
    const BOOL result = InitFn(InitOnce, Parameter, Context);
    pending = NULL;
    return result;
}
