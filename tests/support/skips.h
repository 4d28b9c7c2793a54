// skips.h - the one place that decides what a test does without something it needs from this
// machine (a tool, a locale): it skips, or leaves that part out, saying why; where
// SHARED_EVENT_REQUIRE_TOOLS=1 (CI, which installs every tool the tests use, so that a
// missing one would only hide a check) it fails instead, with the same cause. The shell
// tests' counterpart is common.sh's.
//
// What cannot apply to a build at all (the emulator's or a sanitizer's limits, a static
// program's case in a dynamic build) is no skip: such a case is not registered in that build
// (RowsThatApply), so that a skip always means a missing tool.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

inline bool EveryToolRequired()
{
    const char *value = std::getenv("SHARED_EVENT_REQUIRE_TOOLS");
    return value != nullptr && std::string_view(value) == "1";
}

inline constexpr const char *kRequiredNote =
    " (SHARED_EVENT_REQUIRE_TOOLS=1: what a test needs and lacks is a failure)";

// A part of a check left out for want of `why`, outside GoogleTest (the fuzz targets): said on
// standard error; where every tool is required, the program ends with status 1.
inline void LeaveOut(const std::string &why)
{
    if (EveryToolRequired()) {
        std::fprintf(stderr, "FAIL: %s%s\n", why.c_str(), kRequiredNote);
        std::exit(1);
    }
    std::fprintf(stderr, "none: %s\n", why.c_str());
}

// The rows of a table that apply to this build, for ::testing::ValuesIn: the others are not
// registered. A suite whose rows may all be left out says so with
// GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST.
template <typename Row, typename Applies>
std::vector<Row> RowsThatApply(const std::vector<Row> &rows, Applies applies)
{
    std::vector<Row> kept;
    for (const Row &row : rows) {
        if (applies(row)) {
            kept.push_back(row);
        }
    }
    return kept;
}

}  // namespace test_support

// In a test's body, for want of `why` (a tool, a fact of this machine): the test skips, or,
// where every tool is required, fails. Either way it ends there.
#define SHARED_EVENT_SKIP_FOR_WANT_OF(why)                                                         \
    do {                                                                                           \
        const std::string skipWhy = (why);                                                         \
        if (::test_support::EveryToolRequired()) {                                                 \
            GTEST_FAIL() << skipWhy << ::test_support::kRequiredNote;                              \
        }                                                                                          \
        GTEST_SKIP() << skipWhy;                                                                   \
    } while (false)
