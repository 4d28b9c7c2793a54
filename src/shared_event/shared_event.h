// shared_event.h - the process's one shared event, created on first request.
//
// Contract:
//   GetSharedEvent     Requests the event through the platform's one-time initialization.
//                      Returns its handle, or INVALID_HANDLE_VALUE (never the null handle)
//                      if the initialization failed. Writes one report line to standard
//                      output, after any line the initialization callback writes:
//                        "InitOnceExecuteOnce() is OK...\n" or
//                        "InitOnceExecuteOnce() failed, error <last-error code>\n".
//   InitSharedEventFn  The initialization callback, called by the platform only. Creates an
//                      unnamed, manual-reset, signalled event with default security and
//                      writes "CreateEvent() is OK\n", stores the handle in *Context and
//                      returns TRUE; or writes "CreateEvent() failed, error <code>\n",
//                      leaves *Context alone and returns FALSE. InitOnce and Parameter are
//                      not read.
// Codes are printed in signed decimal. The event is never closed; it lasts until the process
// ends. Both are safe from many threads at once: every caller gets the one handle, the
// callback runs once and its line comes first, and each line comes out whole, once.
#pragma once

#include <windows.h>

HANDLE GetSharedEvent(void);

BOOL CALLBACK InitSharedEventFn(PINIT_ONCE InitOnce, PVOID Parameter, PVOID *Context);
