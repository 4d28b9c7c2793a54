// platform/win_types.h - the platform's base types, constants and calling conventions.
//
// Contract: the names below have the sizes, values and calling conventions that the
// platform gives them, on every target this layer is built for (32- and 64-bit, either byte
// order, wchar_t signed or not), so code written against the platform compiles and behaves
// the same here:
//   BOOL, DWORD       32-bit everywhere;
//   HANDLE, PVOID     pointer-sized; INVALID_HANDLE_VALUE has all bits set;
//   INIT_ONCE         one pointer-sized word, 4-byte aligned at least; all zero
//                     (INIT_ONCE_STATIC_INIT) is a fresh record;
//   WINAPI, CALLBACK  stdcall on 32-bit x86, as on the platform; nothing elsewhere.
// The static_asserts below hold each of these on whatever target compiles them.
// WCHAR is the compiler's wchar_t, which is 32-bit on this platform (UTF-32, not UTF-16).
// Usable from C as from C++, like the platform's own headers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifndef __cplusplus
#include <assert.h>
#include <stdalign.h>
#endif

#if defined(__i386__)
#define WINAPI __attribute__((stdcall))
#else
#define WINAPI
#endif
#define CALLBACK WINAPI

#define VOID void
#define TRUE 1
#define FALSE 0

typedef int BOOL;
typedef uint32_t DWORD;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef void *PVOID;
typedef void *LPVOID;
typedef void *HANDLE;
typedef wchar_t WCHAR;
typedef const WCHAR *LPCWSTR;

#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// The two low bits of the word belong to the one-time initialization itself; a context
// handed back by a callback must leave them clear. The word is aligned as a pointer, and to
// 4 bytes at least where an ABI aligns a pointer less (m68k: 2; the attribute only raises
// a member's alignment): callers sleep on a 32-bit half of it, and the kernel refuses a futex
// whose address is not a multiple of 4.
typedef union _INIT_ONCE {
    PVOID Ptr __attribute__((aligned(4)));
} INIT_ONCE, *PINIT_ONCE, *LPINIT_ONCE;

// clang-format off
#define INIT_ONCE_STATIC_INIT {0}
// clang-format on
#define INIT_ONCE_CTX_RESERVED_BITS 2

typedef BOOL(CALLBACK *PINIT_ONCE_FN)(PINIT_ONCE InitOnce, PVOID Parameter, PVOID *Context);

// Last-error codes this layer sets.
#define ERROR_SUCCESS 0L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_GEN_FAILURE 31L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_INVALID_PARAMETER 87L

static_assert(sizeof(BOOL) == 4, "BOOL is 32-bit");
static_assert(sizeof(DWORD) == 4 && (DWORD)-1 > 0, "DWORD is unsigned 32-bit");
static_assert(sizeof(HANDLE) == sizeof(void *), "HANDLE is pointer-sized");
static_assert(sizeof(PVOID) == sizeof(void *), "PVOID is pointer-sized");
static_assert(sizeof(LONG_PTR) == sizeof(void *) && sizeof(ULONG_PTR) == sizeof(void *),
              "LONG_PTR and ULONG_PTR are pointer-sized");
// NOLINTBEGIN(misc-redundant-expression): true by construction here, which is the point
static_assert(sizeof(INIT_ONCE) == sizeof(void *) && alignof(INIT_ONCE) % alignof(void *) == 0,
              "INIT_ONCE is one pointer-sized word, aligned as a pointer at least");
static_assert((ULONG_PTR)(LONG_PTR)-1 == UINTPTR_MAX, "INVALID_HANDLE_VALUE has all bits set");
// NOLINTEND(misc-redundant-expression)
