// The lenient readings of request fields: numbers, booleans and trimmed strings.
#include "DorvexCore/Coercions.h"

#include <gtest/gtest.h>

namespace dorvex {
namespace {

// intValue truncates toward zero (12.9 gives 12, -2.9 gives -2), reads booleans as 1 and 0, and
// takes strings only as an optional sign followed by decimal digits. Out-of-range numbers clamp to
// the int64 limits, for example 1e300 gives INT64_MAX, but an out-of-range string gives nothing.
TEST(Coercions, IntValue) {
    struct Case {
        Json value;
        std::optional<int64_t> expected;
    } cases[] = {
        {12.9, 12},
        {-2.9, -2},
        {true, 1},
        {false, 0},
        {"+12", 12},
        {"-12", -12},
        {" 12", std::nullopt},
        {"12 ", std::nullopt},
        {"12.5", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"0x10", std::nullopt},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {Json::parse("18446744073709551615"), INT64_MAX},
        {1e300, INT64_MAX},
        {-1e300, INT64_MIN},
        {9223372036854775808.0, INT64_MAX},
        {nullptr, std::nullopt},
        {Json::array({1}), std::nullopt},
        {Json::object(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(intValue(&c.value), c.expected) << c.value.dump();
    // A null pointer stands for an absent field and yields no value.
    EXPECT_EQ(intValue(nullptr), std::nullopt);
}

// wholeNumber accepts only exact integers that fit in int64, with no clamping. So 2.5, booleans,
// 2^64-1 and 2^63 as a double all give nothing, while -0.0 gives 0.
TEST(Coercions, WholeNumber) {
    struct Case {
        Json value;
        std::optional<int64_t> expected;
    } cases[] = {
        {3, 3},
        {-3, -3},
        {3.0, 3},
        {-0.0, 0},
        {"3", 3},
        {"+3", 3},
        {Json::parse("9223372036854775807"), INT64_MAX},
        {-9223372036854775808.0, INT64_MIN},
        {2.5, std::nullopt},
        {"2.5", std::nullopt},
        {" 3", std::nullopt},
        {true, std::nullopt},
        {Json::parse("18446744073709551615"), std::nullopt},
        {9223372036854775808.0, std::nullopt},
        {1e308, std::nullopt},
        {nullptr, std::nullopt},
        {Json::array({3}), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wholeNumber(&c.value), c.expected) << c.value.dump();
    EXPECT_EQ(wholeNumber(nullptr), std::nullopt);
}

// boolValue treats any nonzero number as true. A string is trimmed, then matched without regard to
// case against true, false, 1 and 0. Anything else, including "yes", "", null and arrays, returns
// the fallback.
TEST(Coercions, BoolValue) {
    struct Case {
        Json value;
        bool fallback;
        bool expected;
    } cases[] = {
        {true, false, true},   {0, true, false},        {2, false, true},
        {0.5, false, true},    {" TRUE ", false, true}, {"\tTrue\n", false, true},
        {"1", false, true},    {"0", true, false},      {"False", true, false},
        {"yes", false, false}, {" YES ", true, true},   {"", true, true},
        {nullptr, true, true}, {nullptr, false, false}, {Json::array(), true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(boolValue(&c.value, c.fallback), c.expected) << c.value.dump();
    }
    // An absent field returns the fallback unchanged.
    EXPECT_TRUE(boolValue(nullptr, true));
}

// stringValue trims surrounding whitespace. Non-strings, and strings that are empty after
// trimming, give nothing rather than an empty string.
TEST(Coercions, StringValue) {
    struct Case {
        Json value;
        std::optional<std::string> expected;
    } cases[] = {
        {"  a b  ", "a b"}, {"\n x\t", "x"},      {"   ", std::nullopt},   {"", std::nullopt},
        {5, std::nullopt},  {true, std::nullopt}, {nullptr, std::nullopt}, {"\xE2\x80\x83z", "z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringValue(&c.value), c.expected) << c.value.dump();
}

} // namespace
} // namespace dorvex
