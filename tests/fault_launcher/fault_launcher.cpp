// fault_launcher: runs a program with chosen system calls failing, as the kernel would fail
// them, by installing a seccomp filter or setting resource limits and then executing the
// program.
//
//   fault_launcher [--eventfd-errno=N] [--stdout-write-errno=N] [--file-size-limit=BYTES]
//                  [--open-file-limit=N] [--memory-limit=BYTES] -- PROGRAM [ARG...]
//
//   --eventfd-errno=N        eventfd and eventfd2 fail with errno N
//   --stdout-write-errno=N   write and writev to descriptor 1 fail with errno N
//   --file-size-limit=BYTES  RLIMIT_FSIZE: writing past it raises SIGXFSZ, and fails with
//                            EFBIG where that signal is ignored
//   --open-file-limit=N      RLIMIT_NOFILE: no descriptor from N up can be opened
//   --memory-limit=BYTES     RLIMIT_DATA: the program's data, heap and private writable
//                            mappings together, so a larger allocation fails
//
// Each limit is set soft and hard, last thing before the exec, so the launcher's own needs
// do not count against it.

// The rules are for the system calls of the architecture the launcher is built for, which
// is the program's. Without a rule no filter is installed. Exits 127 if the filter cannot
// be installed (as where the architecture's audit number is not known: audit_arch.h) or the
// program cannot be executed.

#include "audit_arch.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The calls that create an event: newer architectures (arm64, riscv64) have eventfd2 alone.
constexpr std::uint32_t kEventCalls[] = {
#ifdef __NR_eventfd
    __NR_eventfd,
#endif
    __NR_eventfd2,
};
constexpr std::uint32_t kWriteCalls[] = {__NR_write, __NR_writev};

// The first argument's low 32 bits, which hold a descriptor: the kernel gives each argument
// as 64 bits in the machine's own byte order, so on a big-endian machine they come second.
constexpr std::uint32_t kFirstArgumentLowHalf =
    offsetof(seccomp_data, args[0]) + (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0);

struct Rule {
    std::uint32_t nr;
    std::optional<std::uint32_t> firstArgument;  // low 32 bits of args[0]
    int error;
};

sock_filter Statement(std::uint16_t code, std::uint32_t k)
{
    return BPF_STMT(code, k);
}

sock_filter JumpUnlessEqual(std::uint32_t value, std::uint8_t skip)
{
    return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, skip);
}

// Each rule is a block of its own: on any mismatch it jumps to the next rule.
std::vector<sock_filter> Compile(const std::vector<Rule> &rules, std::uint32_t auditArch)
{
    std::vector<sock_filter> program;
    for (const Rule &rule : rules) {
        // Instructions of the block after its first jump; each test skips what is left.
        const std::uint8_t left = rule.firstArgument ? 5 : 3;
        program.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
        program.push_back(JumpUnlessEqual(auditArch, left));
        program.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        program.push_back(JumpUnlessEqual(rule.nr, left - 2));
        if (rule.firstArgument) {
            program.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, kFirstArgumentLowHalf));
            program.push_back(JumpUnlessEqual(*rule.firstArgument, 1));
        }
        program.push_back(Statement(
            BPF_RET | BPF_K,
            SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(rule.error) & SECCOMP_RET_DATA)));
    }
    program.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return program;
}

// The number in `--name=N`, if `argument` is that option; exits 127 if N is not a whole
// number from `least` to `most`.
std::optional<long long> NumberOption(std::string_view argument, std::string_view name,
                                      long long least, long long most)
{
    if (argument.substr(0, name.size()) != name) {
        return std::nullopt;
    }
    const std::string value(argument.substr(name.size()));
    char *end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || errno != 0 || parsed < least || parsed > most) {
        std::fprintf(stderr, "fault_launcher: bad number in %.*s\n",
                     static_cast<int>(argument.size()), argument.data());
        std::exit(127);
    }
    return parsed;
}

std::optional<int> ErrnoOption(std::string_view argument, std::string_view name)
{
    const auto error = NumberOption(argument, name, 1, 4095);
    return error ? std::optional<int>(static_cast<int>(*error)) : std::nullopt;
}

struct Limit {
    int resource;  // RLIMIT_*
    rlim_t value;
};

// `--name=N` for a resource limit: a limit of `resource` added to `limits`, if it is.
bool LimitOption(std::string_view argument, std::string_view name, int resource,
                 std::vector<Limit> &limits)
{
    const auto value = NumberOption(argument, name, 0, std::numeric_limits<long long>::max());
    if (value) {
        limits.push_back({resource, static_cast<rlim_t>(*value)});
    }
    return value.has_value();
}

bool SetLimits(const std::vector<Limit> &limits)
{
    for (const Limit &limit : limits) {
        const rlimit both{limit.value, limit.value};
        if (setrlimit(limit.resource, &both) != 0) {
            std::perror("fault_launcher: setrlimit");
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char *argv[])
{
    std::vector<Rule> rules;
    std::vector<Limit> limits;
    int i = 1;
    for (; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        const std::string_view argument(argv[i]);
        if (const auto error = ErrnoOption(argument, "--eventfd-errno=")) {
            for (const std::uint32_t nr : kEventCalls) {
                rules.push_back({nr, std::nullopt, *error});
            }
        } else if (const auto writeError = ErrnoOption(argument, "--stdout-write-errno=")) {
            for (const std::uint32_t nr : kWriteCalls) {
                rules.push_back({nr, STDOUT_FILENO, *writeError});
            }
        } else if (!LimitOption(argument, "--file-size-limit=", RLIMIT_FSIZE, limits) &&
                   !LimitOption(argument, "--open-file-limit=", RLIMIT_NOFILE, limits) &&
                   !LimitOption(argument, "--memory-limit=", RLIMIT_DATA, limits)) {
            std::fprintf(stderr, "fault_launcher: unknown option %s\n", argv[i]);
            return 127;
        }
    }
    if (i + 1 >= argc) {
        std::fprintf(stderr, "usage: fault_launcher [OPTION...] -- PROGRAM [ARG...]\n");
        return 127;
    }

    if (!rules.empty()) {
        if (!fault_launcher::kAuditArch) {
            std::fprintf(stderr, "fault_launcher: no audit architecture known for this target, "
                                 "so no system call can be filtered\n");
            return 127;
        }
        std::vector<sock_filter> filter = Compile(rules, *fault_launcher::kAuditArch);
        const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
            std::perror("fault_launcher: seccomp");
            return 127;
        }
    }
    if (!SetLimits(limits)) {
        return 127;
    }
    execv(argv[i + 1], argv + i + 1);
    std::perror("fault_launcher: exec");
    return 127;
}
