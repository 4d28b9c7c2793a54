// What the built program does to the system, read off a trace of its system calls: no
// thread or process, no network, no file beyond what loading it needs, exactly one event,
// no futex (uncontended one-time initialization makes no system call), and no write but to
// standard output: one for the whole output to a pipe, one per line to a terminal.

#include "named_rows.h"
#include "program_run.h"
#include "skips.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Rows print as their names; GoogleTest's printer finds this by argument-dependent lookup.
using test_support::PrintTo;  // NOLINT(misc-unused-using-decls)

struct Call {
    std::string name;
    std::string arguments;  // as strace prints them, without the parentheses
    std::string line;
};

// strace -f lines: "PID name(arguments) = result", with spaces before the "=" when the call
// is short; signal and exit lines are not calls.
std::vector<Call> ReadTrace(const std::string &path)
{
    std::vector<Call> calls;
    std::ifstream trace(path);
    std::string line;
    while (std::getline(trace, line)) {
        const auto start = line.find_first_not_of("0123456789 ");
        const auto open = line.find('(', start);
        if (start == std::string::npos || open == std::string::npos || line[start] == '-' ||
            line[start] == '+' || line[start] == '[') {
            continue;
        }
        const auto equals = line.rfind(" = ");
        const auto close =
            equals == std::string::npos ? std::string::npos : line.find_last_not_of(' ', equals);
        const auto end =
            close == std::string::npos || close <= open || line[close] != ')' ? line.size() : close;
        calls.push_back(
            {line.substr(start, open - start), line.substr(open + 1, end - open - 1), line});
    }
    return calls;
}

std::string FirstArgument(const Call &call)
{
    return call.arguments.substr(0, call.arguments.find(','));
}

// The quoted path among the arguments, if any.
std::string PathArgument(const Call &call)
{
    const auto open = call.arguments.find('"');
    const auto close = call.arguments.find('"', open + 1);
    return open == std::string::npos || close == std::string::npos
               ? std::string()
               : call.arguments.substr(open + 1, close - open - 1);
}

bool LoaderPath(const std::string &path)
{
    static const std::vector<std::string> kExact = {"/proc/self/exe", "/etc/ld.so.cache",
                                                    "/etc/ld.so.preload"};
    static const std::vector<std::string> kUnder = {"/lib/",     "/lib64/",     "/lib32/",
                                                    "/usr/lib/", "/usr/lib64/", "/usr/lib32/"};
    for (const auto &p : kExact) {
        if (path == p) {
            return true;
        }
    }
    for (const auto &p : kUnder) {
        if (path.rfind(p, 0) == 0) {
            return true;
        }
    }
    return false;
}

const std::set<std::string> kProcessCalls = {"clone", "clone3", "fork",
                                             "vfork", "execve", "execveat"};
const std::set<std::string> kNetworkCalls = {
    "socket",   "socketpair", "connect",    "bind",       "listen",    "accept",
    "accept4",  "sendto",     "sendmsg",    "sendmmsg",   "recvfrom",  "recvmsg",
    "recvmmsg", "shutdown",   "getsockopt", "setsockopt", "socketcall"};
const std::set<std::string> kPathCalls = {
    "open",     "openat",  "openat2",   "creat",      "stat",     "lstat",      "newfstatat",
    "statx",    "access",  "faccessat", "faccessat2", "readlink", "readlinkat", "mkdir",
    "mkdirat",  "unlink",  "unlinkat",  "rename",     "renameat", "renameat2",  "link",
    "linkat",   "symlink", "symlinkat", "truncate",   "chmod",    "fchmodat",   "chown",
    "fchownat", "mknod",   "mknodat",   "utimensat",  "stat64",   "lstat64",    "fstatat64"};
const std::set<std::string> kWriteCalls = {"write",    "writev",   "pwrite64",        "pwritev",
                                           "pwritev2", "sendfile", "copy_file_range", "splice"};

// strace from PATH, or empty: the audit is optional, like the tool.
std::string FindStrace()
{
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        std::string candidate = dirs.substr(start, end - start) + "/strace";
        struct stat info {};
        if (end > start && stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

const std::set<std::string> kEventCalls = {"eventfd", "eventfd2"};
// With one thread there is never anyone to wait for or to wake.
const std::set<std::string> kWaitCalls = {"futex", "futex_waitv"};

struct AuditCase {
    const char *name;
    Output output;
    std::vector<std::string> writes;  // each write's arguments, as strace shows them
};

// A write of `text` to standard output's arguments, as strace shows them.
std::string WriteOf(const std::string &text)
{
    std::string shown;
    for (const char character : text) {
        shown += character == '\n' ? std::string("\\n") : std::string(1, character);
    }
    return "1, \"" + shown + "\", " + std::to_string(text.size());
}

class SystemAudit : public ::testing::TestWithParam<AuditCase> {};

TEST_P(SystemAudit, ProgramTouchesNothingButOneEventAndStandardOutput)
{
    const std::string strace = FindStrace();
    if (strace.empty()) {
        SHARED_EVENT_SKIP_FOR_WANT_OF(
            "strace not found on PATH: the audit needs it (apt-get install strace)");
    }
    char tracePath[] = "/tmp/shared-event-trace-XXXXXX";
    const int traceFd = mkstemp(tracePath);
    if (traceFd >= 0) {
        close(traceFd);
    }
    ASSERT_GE(traceFd, 0);

    Launch launch;
    launch.arguments = {"an", "argument"};
    launch.output = GetParam().output;
    // An environment of its own, empty, which is all the program needs: a library that the
    // caller's environment preloads (LD_PRELOAD, faketime's) would make calls of its own.
    launch.environment = std::vector<std::string>{};
    // -s: whole strings, so each write's text is seen.
    launch.launcher = {strace, "-f", "-qq", "-s", "256", "-o", tracePath, "--"};
    const ProgramRun run = RunProgram(SHARED_EVENT_PROGRAM, launch);
    const std::vector<Call> calls = ReadTrace(tracePath);
    std::remove(tracePath);

    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.err;
    EXPECT_EQ(run.out, expected::kSuccessLines);
    ASSERT_FALSE(calls.empty()) << "nothing traced";
    EXPECT_EQ(calls.front().name, "execve") << "the trace starts at the program's own start";

    int events = 0;
    std::vector<std::string> writes;
    for (std::size_t i = 1; i < calls.size(); ++i) {
        const Call &call = calls[i];
        EXPECT_FALSE(kProcessCalls.contains(call.name)) << "thread or process: " << call.line;
        EXPECT_FALSE(kNetworkCalls.contains(call.name)) << "network: " << call.line;
        EXPECT_FALSE(kWaitCalls.contains(call.name)) << "wait or wake: " << call.line;
        if (kPathCalls.contains(call.name) && !PathArgument(call).empty()) {
            EXPECT_TRUE(LoaderPath(PathArgument(call))) << "file: " << call.line;
        }
        if (kWriteCalls.contains(call.name)) {
            EXPECT_EQ(FirstArgument(call), "1") << "write elsewhere: " << call.line;
            writes.push_back(call.arguments);
        }
        events += kEventCalls.contains(call.name) ? 1 : 0;
    }
    EXPECT_EQ(events, 1) << "exactly one event";
    EXPECT_EQ(writes, GetParam().writes);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, SystemAudit,
    ::testing::Values(AuditCase{"Pipe", Output::Captured, {WriteOf(expected::kSuccessLines)}},
                      AuditCase{"Terminal",
                                Output::Terminal,
                                {WriteOf(expected::Line(expected::kCreated)),
                                 WriteOf(expected::Line(expected::kInitialized))}}),
    test_support::RowName());

}  // namespace
