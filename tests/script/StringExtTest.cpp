/*
 * Pins how StringExt turns text into 32-bit and 64-bit integers. A table of inputs runs through
 * one parameterised test, and a second test covers the 64-bit limits. Both recognise a refused
 * text by the default passed with it.
 */
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "script/StringExt.h"

namespace qov::test {
namespace {

struct IntCase {
    const char* text;
    std::optional<int64_t> value;  // nullopt: the default
};

class ToInt32Test : public ::testing::TestWithParam<IntCase> {};

TEST_P(ToInt32Test, ParsesOneSignedNumberWithSpaceAroundOrGivesTheDefault) {
    const IntCase& c = GetParam();
    // The default is 7 and no row parses to 7, so getting 7 back can only mean that the text was
    // refused.
    EXPECT_EQ(StringExt::ToInt32(c.text, 7), c.value ? static_cast<int32_t>(*c.value) : 7)
        << '"' << c.text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToInt32Test,
    ::testing::Values(IntCase{"12", 12}, IntCase{" 12 ", 12}, IntCase{"\t12\r\n", 12},
                      IntCase{"+12", 12}, IntCase{"-12", -12}, IntCase{"0012", 12},
                      IntCase{"12a", std::nullopt}, IntCase{"", std::nullopt},
                      IntCase{"  ", std::nullopt}, IntCase{"-", std::nullopt},
                      IntCase{"- 1", std::nullopt}, IntCase{"+-1", std::nullopt},
                      IntCase{"1 2", std::nullopt}, IntCase{"1.0", std::nullopt},
                      IntCase{"0x10", std::nullopt}, IntCase{"2147483647", 2147483647},
                      IntCase{"-2147483648", INT32_MIN}, IntCase{"2147483648", std::nullopt},
                      IntCase{"-2147483649", std::nullopt},
                      IntCase{"99999999999999999999", std::nullopt}));

TEST(ToInt64, TakesTheWholeRangeAndRefusesOneBeyond) {
    EXPECT_EQ(StringExt::ToInt64(" 9223372036854775807 ", 1), INT64_MAX);
    EXPECT_EQ(StringExt::ToInt64("-9223372036854775808", 1), INT64_MIN);
    // One past INT64_MAX gives the default 1, neither wrapped nor clamped, while 2147483648, which
    // ToInt32 refuses, still fits here.
    EXPECT_EQ(StringExt::ToInt64("9223372036854775808", 1), 1);
    EXPECT_EQ(StringExt::ToInt64("2147483648", 1), 2147483648LL);
}

}  // namespace
}  // namespace qov::test
