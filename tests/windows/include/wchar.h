// wchar.h - stand-in for the C runtime's header, for compile-checking the program's own code
// for Windows where no platform SDK is available: NULL and the one function the program
// calls. Nothing built against it is linked.
#pragma once

#ifdef __cplusplus
#define NULL 0
extern "C" {
#else
#define NULL ((void *)0)
typedef unsigned short wchar_t;
#endif

int __cdecl wprintf(const wchar_t *format, ...);

#ifdef __cplusplus
}
#endif
