/*
 * Tests the parts that turn a download's reads into a package, without a network. A Content-Length
 * text becomes an optional number, that number scales the percent, and PackageCollector reports
 * one percent for each accepted read while it keeps the bytes and their digest. TrailingDigest
 * hashes on a thread of its own, so its tests are about the buffer: published bytes must stay
 * readable at their address until the digest has caught up, finished or been dropped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "orlune/release/digest.h"
#include "orlune/release/download_progress.h"
#include "orlune/release/trailing_digest.h"

namespace orlune {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(ContentLength, KnownOnlyForPlainDecimalNumbers) {
    struct Case {
        const char* value;
        std::optional<std::uint64_t> expected;
    };
    // The largest accepted value is 2^64 - 1; one more no longer fits and counts as unknown, not
    // as a wrapped or clamped number.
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
    // The percent is 18 + received * 52 / declared, rounded down and capped at 70: 500,000 of
    // 1,000,000 gives 18 + 26 = 44, and 999,999 gives 18 + 51 = 69. Near kMax the product no
    // longer fits in 64 bits, so a plain multiplication would fail those rows. An unknown or zero
    // length gives a fixed 40.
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

constexpr std::uint64_t kNoLimit = kMax;

// The callback holds `this`, so the object must stay in place and outlive the collector's reads; a
// copy's callback would still fill the original's list.
struct RecordedProgress {
    std::vector<std::uint32_t> percents;
    DownloadProgress report = [this](std::uint32_t percent) { percents.push_back(percent); };
};

TEST(PackageCollector, EmitsOneEventPerRead) {
    RecordedProgress progress;
    PackageCollector collector(1'000'000, progress.report, kNoLimit);
    // 61 reads of 16,384 bytes make 999,424, and the 576 that follow complete the declared
    // 1,000,000: 62 reads, so 62 events.
    for (int i = 0; i < 61; ++i) ASSERT_TRUE(collector.append(bytes(16'384)));
    ASSERT_TRUE(collector.append(bytes(576)));

    std::vector<std::uint32_t> expected;
    // The same scaling done in plain integers, which these small numbers allow: the first read
    // gives 18 + 0, the 61st 18 + 51 = 69.
    for (std::uint64_t received = 16'384; received <= 61 * 16'384; received += 16'384)
        expected.push_back(static_cast<std::uint32_t>(18 + received * 52 / 1'000'000));
    expected.push_back(70);
    ASSERT_EQ(progress.percents.size(), 62u);
    EXPECT_EQ(progress.percents, expected);
    EXPECT_EQ(expected.front(), 18u);
    EXPECT_EQ(expected[expected.size() - 2], 69u);
    EXPECT_EQ(expected[expected.size() - 3], 69u);  // equal percents are all reported
    const auto package = std::move(collector).take();
    EXPECT_EQ(package.bytes.size(), 1'000'000u);
    // Hashed read by read, the digest is that of the whole buffer.
    EXPECT_EQ(package.digest_text, sha256_hex(package.bytes));
}

TEST(PackageCollector, Emits40ForEveryReadWhenTheLengthIsUnknownOrZero) {
    for (const std::optional<std::uint64_t> declared :
         {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{0}}) {
        RecordedProgress progress;
        PackageCollector collector(declared, progress.report, kNoLimit);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(collector.append(bytes(100)));
        EXPECT_EQ(progress.percents, (std::vector<std::uint32_t>{40, 40, 40}));
    }
}

TEST(PackageCollector, SurvivesADeclaredLengthThatCannotBeReserved) {
    RecordedProgress progress;
    // Ten bytes of kMax round down to no progress at all, hence the 18 expected below.
    PackageCollector collector(kMax, progress.report, kNoLimit);  // caps its reservation
    ASSERT_TRUE(collector.append(bytes(10)));
    EXPECT_EQ(progress.percents, (std::vector<std::uint32_t>{18}));
    EXPECT_EQ(std::move(collector).take().bytes.size(), 10u);
}

// Buffers of several large pages, reserved up front or grown read by read,
// keep every byte in order whatever pages back them.
TEST(PackageCollector, KeepsLargePackagesWhole) {
    // 9 MiB is 144 pieces of 65,536 bytes; the extra 123 bytes make a short last piece.
    constexpr std::size_t kSize = 9 * 1024 * 1024 + 123;
    std::vector<std::uint8_t> whole(kSize);
    // i * 7 alone repeats every 256 bytes; i / 4096 shifts the pattern from one 4 KiB block to the
    // next, so exchanged neighbouring blocks would show.
    for (std::size_t i = 0; i < kSize; ++i) whole[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    for (const std::optional<std::uint64_t> declared :
         {std::optional<std::uint64_t>{kSize}, std::optional<std::uint64_t>{}}) {
        RecordedProgress progress;
        PackageCollector collector(declared, progress.report, kNoLimit);
        for (std::size_t at = 0; at < kSize; at += 65'536) {
            const std::size_t n = std::min<std::size_t>(65'536, kSize - at);
            ASSERT_TRUE(collector.append(std::span(whole).subspan(at, n)));
        }
        const auto package = std::move(collector).take();
        EXPECT_EQ(package.bytes, whole);
        EXPECT_EQ(package.digest_text, sha256_hex(whole));
    }
}

// The digest's thread trails the writer: whatever the pieces and however the
// buffer moves between them, the text is that of every published byte.
TEST(TrailingDigest, HashesEveryPublishedByteOnce) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    struct Case {
        const char* name;
        std::vector<std::size_t> pieces;
        bool move_between_pieces;
    };
    const Case cases[] = {
        {"nothing published", {}, false},
        {"one empty piece", {0}, false},
        {"one small piece", {100}, false},
        {"pieces below one batch", {100, 0, 4'000, 65'536}, false},
        {"pieces across batches", {kMiB - 1, 2, kMiB, 3 * kMiB + 7, 16'384}, false},
        {"moved after every piece", {100, kMiB + 5, 16'384, 2 * kMiB}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> all;
        TrailingDigest digest;
        std::vector<std::uint8_t> buffer;
        for (const std::size_t piece : c.pieces) {
            for (std::size_t i = 0; i < piece; ++i)
                all.push_back(static_cast<std::uint8_t>(all.size() * 31 / 7));
            if (c.move_between_pieces) {
                // The old block ends up in `moved` and is freed at the end of this branch. The
                // digest's thread may still be reading published bytes there, so it has to catch
                // up before the swap.
                digest.catch_up();
                std::vector<std::uint8_t> moved(all.size() + 1);  // a new block, never the old one
                buffer.swap(moved);
                buffer.resize(all.size());
                std::copy(all.begin(), all.end(), buffer.begin());
            } else {
                // Without a catch_up() in this branch the block must not move. The largest such
                // case adds up to a little over 5 MiB, so with 16 MiB reserved the inserts below
                // never reallocate.
                if (buffer.empty()) buffer.reserve(16 * kMiB);
                // `buffer` is a prefix of `all`, so just the new piece is appended.
                buffer.insert(buffer.end(),
                              all.begin() + static_cast<std::ptrdiff_t>(buffer.size()), all.end());
            }
            // Takes the start of the buffer and its whole length so far, not the new piece alone.
            digest.publish(buffer.data(), buffer.size());
        }
        EXPECT_EQ(digest.finish_hex(), sha256_hex(all));
    }
}

// A download that fails half-way drops its digest unfinished; the thread
// stops without reading further.
TEST(TrailingDigest, StopsWhenDroppedUnfinished) {
    // Declared outside the block so that the bytes outlive the digest whose thread reads them.
    const std::vector<std::uint8_t> data(5 * 1024 * 1024 + 3, 0x42);
    {
        TrailingDigest digest;
        digest.publish(data.data(), data.size());
    }
    TrailingDigest never_used;
    // Reaching this line shows that dropping the first digest did not hang; `never_used` is
    // destroyed after it, with nothing published.
    SUCCEED();
}

TEST(PackageCollector, RefusesTheReadThatWouldPassTheLimit) {
    RecordedProgress progress;
    PackageCollector collector(std::nullopt, progress.report, 250);
    ASSERT_TRUE(collector.append(bytes(100)));
    ASSERT_TRUE(collector.append(bytes(150)));  // exactly at the limit
    // 100 + 150 fills the limit of 250, so a single further byte is refused whole and received()
    // stays at 250.
    EXPECT_FALSE(collector.append(bytes(1)));
    EXPECT_EQ(collector.failure(), "the package is larger than 250 bytes");
    EXPECT_EQ(collector.received(), 250u);
    EXPECT_EQ(progress.percents.size(), 2u);  // the refused read is not reported
}

}  // namespace
}  // namespace orlune
