// named_rows.h - a test table's rows known by their names.
//
// A row type with a `name` member prints as that name wherever GoogleTest prints a parameter
// (the test list, a failure's "GetParam() ="), once the row's own namespace has
// `using test_support::PrintTo;` (which clang-tidy takes for unused: the printer finds it by
// argument-dependent lookup). Without a printer GoogleTest prints the row's bytes,
// padding and all. RowName, as INSTANTIATE_TEST_SUITE_P's last argument, names each test
// after its row.
#pragma once

#include <concepts>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace test_support {

template <typename Row>
concept NamedRow = requires(const Row &row)
{
    {
        row.name
        } -> std::convertible_to<std::string>;
};

template <NamedRow Row>
void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

struct RowName {
    template <NamedRow Row>
    std::string operator()(const testing::TestParamInfo<Row> &info) const
    {
        return info.param.name;
    }
};

}  // namespace test_support
