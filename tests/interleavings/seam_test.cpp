// What the interleaving checker runs is the code's every access to the record's word only if
// each goes through the seam, <platform/init_once_atomic.h>, whose builtins the checker's
// header of that name maps to its own operations. Read from the sources: init_once.cpp and
// <windows.h> touch the word only by handing its address to the seam (or, as the futex's
// address, to the kernel), and the seam does to the word only what the checker models. The
// seam has no plain store: every change of the word reads it too, which the argument that
// reading the latest value loses nothing needs (docs/verification.md).

#include "named_rows.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using test_support::PrintTo;  // NOLINT(misc-unused-using-decls)

// The source, comments and string literals blanked: only code is read.
std::string CodeOf(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    std::string code;
    code.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source.compare(i, 2, "//") == 0) {
            while (i < source.size() && source[i] != '\n') {
                ++i;
            }
        } else if (source.compare(i, 2, "/*") == 0) {
            const std::size_t end = source.find("*/", i + 2);
            i = end == std::string::npos ? source.size() : end + 1;
            code += ' ';
            continue;
        } else if (source[i] == '"') {
            for (++i; i < source.size() && source[i] != '"'; ++i) {
                i += source[i] == '\\' ? 1U : 0U;
            }
            code += "\"\"";
            continue;
        }
        if (i < source.size()) {
            code += source[i];
        }
    }
    return code;
}

std::size_t LineOf(const std::string &code, std::size_t at)
{
    return 1 + static_cast<std::size_t>(
                   std::count(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// Each match of `pattern` in `code` whose text before it does not end in a match of
// `allowedBefore`: where, and what.
std::vector<std::string> Outside(const std::string &code, const std::regex &pattern,
                                 const std::regex &allowedBefore)
{
    std::vector<std::string> found;
    for (auto m = std::sregex_iterator(code.begin(), code.end(), pattern);
         m != std::sregex_iterator(); ++m) {
        const auto at = static_cast<std::size_t>(m->position());
        const std::string before = code.substr(at > 160 ? at - 160 : 0, at > 160 ? 160 : at);
        if (!std::regex_search(before, allowedBefore)) {
            found.push_back("line " + std::to_string(LineOf(code, at)) + ": " + m->str());
        }
    }
    return found;
}

std::string Joined(const std::vector<std::string> &lines)
{
    std::string all;
    for (const std::string &l : lines) {
        all += "\n  " + l;
    }
    return all;
}

// An atomic operation done other than through the seam.
const std::regex kRawAtomic(R"(__atomic_\w+|__sync_\w+|__c11_atomic\w*|\bstd::atomic\w*|)"
                            R"(\batomic_ref\b|\b_Atomic\b|\bvolatile\b|<atomic>|\bInterlocked\w+)");

struct User {
    const char *name;
    const char *path;
};

class SeamUsers : public ::testing::TestWithParam<User> {};

// The word (a member named Ptr) appears only as its address handed to an operation of the
// seam, or turned into the futex's address; that address, the waited half, only reaches the
// futex calls.
TEST_P(SeamUsers, TouchTheWordOnlyThroughTheSeam)
{
    const std::string code = CodeOf(GetParam().path);
    ASSERT_FALSE(code.empty()) << "cannot read " << GetParam().path;
    std::smatch raw;
    EXPECT_FALSE(std::regex_search(code, raw, kRawAtomic))
        << "an atomic operation past the seam, line "
        << LineOf(code, static_cast<std::size_t>(raw.position())) << ": " << raw.str();
    const std::regex word(R"(&?\s*\w+\s*(->|\.)\s*Ptr\b)");
    const std::regex handedToTheSeam(
        R"((atomic::(Load|CompareExchangeWeak|Exchange)\s*<[^()]*>|reinterpret_cast\s*<\s*const char\s*\*\s*>)\s*\(\s*$)");
    std::vector<std::string> found = Outside(code, word, handedToTheSeam);
    for (auto m = std::sregex_iterator(code.begin(), code.end(), word); m != std::sregex_iterator();
         ++m) {
        if (m->str()[0] != '&') {
            found.push_back("line " +
                            std::to_string(LineOf(code, static_cast<std::size_t>(m->position()))) +
                            ": " + m->str() + " (a plain access)");
        }
    }
    EXPECT_TRUE(found.empty()) << "the word touched other than through the seam:" << Joined(found);
    const std::regex waitedHalf(R"(\bWaitedHalf\s*\((?!\s*PINIT_ONCE))");
    const std::regex handedToTheFutex(R"(\bFutex(Wait|WakeAll)\s*\(\s*$)");
    const std::vector<std::string> futex = Outside(code, waitedHalf, handedToTheFutex);
    EXPECT_TRUE(futex.empty()) << "the waited half used other than by the futex calls:"
                               << Joined(futex);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SeamUsers,
    ::testing::Values(User{"InitOnce", INTERLEAVINGS_KERNEL32 "/init_once.cpp"},
                      User{"Windows", INTERLEAVINGS_KERNEL32 "/include/windows.h"}),
    test_support::RowName());

// The seam itself: each of its operations a builtin that the checker maps, on the word it
// is handed, and no plain store among them.
TEST(Seam, DoesOnlyWhatTheCheckerModels)
{
    const std::string code = CodeOf(INTERLEAVINGS_SHIPPED_SEAM);
    ASSERT_FALSE(code.empty()) << "cannot read " << INTERLEAVINGS_SHIPPED_SEAM;
    const std::regex builtin(R"(__atomic_\w+)");
    std::vector<std::string> unmodelled;
    for (auto m = std::sregex_iterator(code.begin(), code.end(), builtin);
         m != std::sregex_iterator(); ++m) {
        const std::string name = m->str();
        if (name != "__atomic_load_n" && name != "__atomic_compare_exchange_n" &&
            name != "__atomic_exchange_n" && name != "__atomic_thread_fence") {
            unmodelled.push_back(
                "line " + std::to_string(LineOf(code, static_cast<std::size_t>(m->position()))) +
                ": " + name);
        }
    }
    EXPECT_TRUE(unmodelled.empty())
        << "the seam's operations are loads, compare-exchanges, exchanges and fences (every "
           "change of the word a read-modify-write), each a builtin the checker maps:"
        << Joined(unmodelled);
    const std::regex other(R"(__sync_\w+|__c11_atomic\w*|\bstd::atomic\w*|\batomic_ref\b|)"
                           R"(\b_Atomic\b|\bvolatile\b|<atomic>)");
    std::smatch m;
    EXPECT_FALSE(std::regex_search(code, m, other))
        << "an atomic operation the checker does not see: " << m.str();
    // The word only as an operation's parameter, and handed to a builtin.
    const std::vector<std::string> plain =
        Outside(code, std::regex(R"(\bword\b)"),
                std::regex(R"((PVOID\s*(const\s*)?\*\s*|__atomic_\w+\s*\(\s*)$)"));
    EXPECT_TRUE(plain.empty()) << "the word used other than by a builtin:" << Joined(plain);
}

}  // namespace
