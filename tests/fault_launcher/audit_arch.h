// audit_arch.h - the audit architecture that the kernel reports, in a seccomp filter's data,
// for this build's system calls, where the table below has a row for the target (from
// <linux/audit.h>). The fault launcher's filter checks it; where it is not known, the
// launcher filters nothing and the fault tests leave out the faults that need a filter.
#pragma once

#include <cstdint>
#include <optional>

#include <linux/audit.h>

namespace fault_launcher {

inline constexpr std::optional<std::uint32_t> kAuditArch =
#if defined(__x86_64__) && !defined(__ILP32__)
    AUDIT_ARCH_X86_64;
#elif defined(__i386__)
    AUDIT_ARCH_I386;
#elif defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    AUDIT_ARCH_AARCH64;
#elif defined(__arm__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    AUDIT_ARCH_ARM;
#elif defined(__arm__)
    AUDIT_ARCH_ARMEB;
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    AUDIT_ARCH_PPC64LE;
#elif defined(__powerpc64__)
    AUDIT_ARCH_PPC64;
#elif defined(__powerpc__)
    AUDIT_ARCH_PPC;
#elif defined(__s390x__)
    AUDIT_ARCH_S390X;
#elif defined(__mips__) && _MIPS_SIM == _ABI64 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    AUDIT_ARCH_MIPSEL64;
#elif defined(__mips__) && _MIPS_SIM == _ABI64
    AUDIT_ARCH_MIPS64;
#elif defined(__mips__) && _MIPS_SIM == _ABIO32 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    AUDIT_ARCH_MIPSEL;
#elif defined(__mips__) && _MIPS_SIM == _ABIO32
    AUDIT_ARCH_MIPS;
#elif defined(__m68k__)
    AUDIT_ARCH_M68K;
#elif defined(__riscv) && __riscv_xlen == 64
    AUDIT_ARCH_RISCV64;
#else
    std::nullopt;
#endif

}  // namespace fault_launcher
