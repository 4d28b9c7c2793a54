// Written in C, and built with -fexceptions, because a C cleanup runs on unwinding without
// the C++ runtime's exception support: a C++ cleanup here would tie every program that uses
// one-time initialization to that runtime, which the program does not otherwise need.

#include "init_once_guard.h"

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
