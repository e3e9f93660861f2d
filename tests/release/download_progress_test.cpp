#include <gtest/gtest.h>

#include <limits>

#include "orlune/release/download_progress.h"
#include "recording_sink.h"

namespace orlune {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(ContentLength, KnownOnlyForPlainDecimalNumbers) {
    struct Case {
        const char* value;
        std::optional<std::uint64_t> expected;
    };
    const Case cases[] = {
        {"1234", 1234},
        {"+1234", 1234},
        {"  1234\t", 1234},
        {"0", 0},
        {"007", 7},
        {"18446744073709551615", kMax},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-5", std::nullopt},
        {"++5", std::nullopt},
        {"x", std::nullopt},
        {"12x", std::nullopt},
        {"1 2", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"\xd9\xa3", std::nullopt},  // an Arabic-Indic digit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(parse_content_length(c.value), c.expected);
    }
}

TEST(DownloadPercent, ScalesFrom18To70WithoutOverflow) {
    struct Case {
        std::uint64_t received;
        std::optional<std::uint64_t> declared;
        std::uint32_t percent;
    };
    const Case cases[] = {
        {16'384, 1'000'000, 18},
        {500'000, 1'000'000, 44},
        {999'999, 1'000'000, 69},
        {1'000'000, 1'000'000, 70},
        {2'000'000, 1'000'000, 70},
        {5, std::nullopt, 40},
        {5, 0, 40},
        {kMax - 1, kMax, 69},
        {kMax / 2, kMax, 43},  // just under half
        {kMax / 2 + 1, kMax, 44},
        {kMax, kMax, 70},
        {1, kMax, 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.received);
        EXPECT_EQ(download_percent(c.received, c.declared), c.percent);
    }
}

std::vector<std::uint8_t> bytes(std::size_t n) {
    return std::vector<std::uint8_t>(n, 0x5a);
}

TEST(PackageCollector, EmitsOneEventPerRead) {
    testing_support::RecordingSink sink;
    PackageCollector collector(1'000'000, sink);
    for (int i = 0; i < 61; ++i) ASSERT_TRUE(collector.append(bytes(16'384)));
    ASSERT_TRUE(collector.append(bytes(576)));

    std::vector<std::uint32_t> expected;
    for (std::uint64_t received = 16'384; received <= 61 * 16'384; received += 16'384)
        expected.push_back(static_cast<std::uint32_t>(18 + received * 52 / 1'000'000));
    expected.push_back(70);
    ASSERT_EQ(sink.percents().size(), 62u);
    EXPECT_EQ(sink.percents(), expected);
    EXPECT_EQ(expected.front(), 18u);
    EXPECT_EQ(expected[expected.size() - 2], 69u);
    EXPECT_EQ(expected[expected.size() - 3], 69u);  // equal percents are all emitted
    EXPECT_EQ(sink.events.front().payload,
              R"({"stepId":"browser-core","percent":18,"message":"Downloading Orlune…"})");
    const auto package = std::move(collector).take();
    EXPECT_EQ(package.size(), 1'000'000u);
}

TEST(PackageCollector, Emits40ForEveryReadWhenTheLengthIsUnknownOrZero) {
    for (const std::optional<std::uint64_t> declared :
         {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{0}}) {
        testing_support::RecordingSink sink;
        PackageCollector collector(declared, sink);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(collector.append(bytes(100)));
        EXPECT_EQ(sink.percents(), (std::vector<std::uint32_t>{40, 40, 40}));
    }
}

TEST(PackageCollector, SurvivesADeclaredLengthThatCannotBeReserved) {
    testing_support::RecordingSink sink;
    PackageCollector collector(kMax, sink);  // caps its reservation instead of aborting
    ASSERT_TRUE(collector.append(bytes(10)));
    EXPECT_EQ(sink.percents(), (std::vector<std::uint32_t>{18}));
    EXPECT_EQ(std::move(collector).take().size(), 10u);
}

}  // namespace
}  // namespace orlune
