// What the interleaving checker runs is the code's every access to the record's word only if
// each goes through the seam, <platform/init_once_atomic.h>, whose builtins the checker's
// header of that name maps to its own operations. Read from the sources: init_once.cpp and
// <windows.h> touch the word only by handing its address to the seam (or, as the futex's
// address, to the kernel), and the seam does to the word only what the checker models. The
// seam has no plain store: every change of the word reads it too, which the argument that
// reading the latest value loses nothing needs (docs/verification.md).

#include "named_rows.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using test_support::PrintTo;  // NOLINT(misc-unused-using-decls)

// The source, comments and string literals blanked: only code is read.
std::string CodeOnly(const std::string &path)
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

bool IsIdentifier(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

struct Token {
    std::string name;
    std::size_t at;
};

std::vector<Token> Identifiers(const std::string &code)
{
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < code.size();) {
        if (!IsIdentifier(code[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < code.size() && IsIdentifier(code[i])) {
            ++i;
        }
        if (std::isdigit(static_cast<unsigned char>(code[start])) == 0) {
            tokens.push_back({code.substr(start, i - start), start});
        }
    }
    return tokens;
}

// The code before `at`, without its white space but one space between two names.
std::string Before(const std::string &code, std::size_t at)
{
    std::string squeezed;
    bool space = false;
    for (std::size_t i = 0; i < at; ++i) {
        if (std::isspace(static_cast<unsigned char>(code[i])) != 0) {
            space = true;
            continue;
        }
        if (space && !squeezed.empty() && IsIdentifier(squeezed.back()) && IsIdentifier(code[i])) {
            squeezed += ' ';
        }
        space = false;
        squeezed += code[i];
    }
    return squeezed;
}

bool EndsWith(const std::string &text, const std::string &end)
{
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The name of the call whose first argument starts where `before` ends, and its template
// arguments, if it has them: "atomic::Load<2>(" gives "atomic::Load" and "2".
std::pair<std::string, std::string> CallBefore(std::string before)
{
    if (!EndsWith(before, "(")) {
        return {};
    }
    before.pop_back();
    std::string arguments;
    if (EndsWith(before, ">")) {
        int depth = 0;
        std::size_t i = before.size();
        while (i > 0) {
            --i;
            depth += before[i] == '>' ? 1 : before[i] == '<' ? -1 : 0;
            if (depth == 0) {
                break;
            }
        }
        arguments = before.substr(i + 1, before.size() - i - 2);
        before.resize(i);
    }
    std::size_t i = before.size();
    while (i > 0) {
        if (IsIdentifier(before[i - 1])) {
            --i;
        } else if (i >= 2 && before.compare(i - 2, 2, "::") == 0) {
            i -= 2;
        } else {
            break;
        }
    }
    return {before.substr(i), arguments};
}

std::string Where(const std::string &code, std::size_t at, const std::string &what)
{
    return "\n  line " + std::to_string(LineOf(code, at)) + ": " + what;
}

// An atomic operation that the checker would not see.
std::string RawAtomics(const std::string &code, bool seam)
{
    std::string found;
    for (const Token &t : Identifiers(code)) {
        const bool builtin = t.name.starts_with("__atomic_");
        const bool mapped = t.name == "__atomic_load_n" ||
                            t.name == "__atomic_compare_exchange_n" ||
                            t.name == "__atomic_exchange_n" || t.name == "__atomic_thread_fence";
        if ((builtin && !(seam && mapped)) || t.name.starts_with("__sync_") ||
            t.name.starts_with("__c11_atomic") || t.name == "atomic_ref" || t.name == "_Atomic" ||
            t.name == "volatile" || t.name.starts_with("Interlocked") ||
            (t.name.starts_with("atomic") && EndsWith(Before(code, t.at), "std::"))) {
            found += Where(code, t.at, t.name);
        }
    }
    if (const std::size_t at = code.find("<atomic>"); at != std::string::npos) {
        found += Where(code, at, "<atomic>");
    }
    return found;
}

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
    const std::string code = CodeOnly(GetParam().path);
    ASSERT_FALSE(code.empty()) << "cannot read " << GetParam().path;
    EXPECT_EQ(RawAtomics(code, false), "") << "atomic operations past the seam";
    std::string plain;
    std::string waitedHalf;
    for (const Token &t : Identifiers(code)) {
        const std::string before = Before(code, t.at);
        if (t.name == "Ptr" && (EndsWith(before, "->") || EndsWith(before, "."))) {
            std::string object = before.substr(0, before.size() - (EndsWith(before, ".") ? 1 : 2));
            while (!object.empty() && IsIdentifier(object.back())) {
                object.pop_back();
            }
            const auto [call, arguments] =
                CallBefore(EndsWith(object, "&") ? object.substr(0, object.size() - 1) : "");
            const bool seam = call.ends_with("atomic::Load") ||
                              call.ends_with("atomic::CompareExchangeWeak") ||
                              call.ends_with("atomic::Exchange");
            const bool futex = call == "reinterpret_cast" && arguments == "const char*";
            if (!seam && !futex) {
                plain += Where(code, t.at, "the word, neither handed to the seam nor the futex");
            }
        }
        if (t.name == "WaitedHalf" && !code.substr(t.at).starts_with("WaitedHalf(PINIT_ONCE")) {
            const std::string call = CallBefore(before).first;
            if (call != "FutexWait" && call != "FutexWakeAll") {
                waitedHalf += Where(code, t.at, "the waited half, not handed to the futex");
            }
        }
    }
    EXPECT_EQ(plain, "") << "the word touched other than through the seam";
    EXPECT_EQ(waitedHalf, "") << "the waited half used other than by the futex calls";
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SeamUsers,
    ::testing::Values(User{"InitOnce", INTERLEAVINGS_KERNEL32 "/init_once.cpp"},
                      User{"Windows", INTERLEAVINGS_KERNEL32 "/include/windows.h"}),
    test_support::RowName());

// The seam itself: each of its operations a builtin that the checker maps (loads,
// compare-exchanges, exchanges, fences: no store, so every change of the word reads it too),
// on the word it is handed and on nothing else.
TEST(Seam, DoesOnlyWhatTheCheckerModels)
{
    const std::string code = CodeOnly(INTERLEAVINGS_SHIPPED_SEAM);
    ASSERT_FALSE(code.empty()) << "cannot read " << INTERLEAVINGS_SHIPPED_SEAM;
    EXPECT_EQ(RawAtomics(code, true), "")
        << "the seam's operations are loads, compare-exchanges, exchanges and fences, each a "
           "builtin the checker maps";
    std::string plain;
    for (const Token &t : Identifiers(code)) {
        if (t.name != "word") {
            continue;
        }
        const std::string before = Before(code, t.at);
        const bool parameter = EndsWith(before, "PVOID*") || EndsWith(before, "PVOID const*");
        if (!parameter && !CallBefore(before).first.starts_with("__atomic_")) {
            plain += Where(code, t.at, "the word, not handed to a builtin");
        }
    }
    EXPECT_EQ(plain, "") << "the word used other than by a builtin";
}

}  // namespace
