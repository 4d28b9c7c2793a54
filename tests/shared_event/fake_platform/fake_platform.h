// The fake platform's script and what it saw. Plain data, so that a child process can hand
// it back to the test through a pipe.
#pragma once

#include <windows.h>

namespace fake {

struct Script {
    HANDLE createEventResult;  // null: CreateEventW fails
    DWORD createEventError;    // the last-error code a failed CreateEventW leaves
    DWORD initOnceError;       // the last-error code a failed InitOnceExecuteOnce leaves
    bool scribbleOnFailure;    // a failed InitOnceExecuteOnce writes garbage to *Context
};

struct Observed {
    int createEventCalls;
    LPSECURITY_ATTRIBUTES eventAttributes;
    BOOL manualReset;
    BOOL initialState;
    LPCWSTR name;

    int initOnceCalls;
    PINIT_ONCE initOnce;
    PVOID initOnceWord;  // the record's word as the call found it
    PINIT_ONCE_FN initFn;
    PVOID parameter;
    LPVOID *context;
    BOOL callbackResult;
};

inline constexpr DWORD kClobbered = 0xC1C1C1C1;
inline const auto kScribble = reinterpret_cast<PVOID>(ULONG_PTR{0x5C0BB1E0});

// Sets the script and clears what was observed.
void Reset(const Script &script);
const Observed &Seen();

}  // namespace fake
