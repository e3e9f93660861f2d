// The headless installer's sink: every event is written as one JSON line, in
// order; a line repeating the one before it waits for the next different line
// or the end, so that a burst of identical progress costs one write.
#include "line_printing_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orlune::headless::LinePrintingSink;
using orlune::headless::Outcome;

struct Emitted {
    std::string event;
    std::string payload;
};

std::string line_of(const Emitted& e) {
    return "{\"event\":\"" + e.event + "\",\"payload\":" + e.payload + "}\n";
}

const Emitted kDownloading{"installer://progress", R"({"percent":20})"};
const Emitted kVerifying{"installer://progress", R"({"percent":70})"};
const Emitted kDone{"installer://done", "null"};
const Emitted kError{"installer://error", R"({"message":"Download failed"})"};

struct SinkCase {
    const char* name;
    std::vector<Emitted> emitted;
    // What each write received, by the index of the emitted lines it held;
    // the last entry is the write made when the run ends.
    std::vector<std::vector<int>> writes;
    Outcome outcome;
};

class Sink : public ::testing::TestWithParam<SinkCase> {};

TEST_P(Sink, WritesEveryLineInOrderAndHoldsBackOnlyRepeats) {
    const SinkCase& c = GetParam();
    std::vector<std::string> writes;
    LinePrintingSink sink([&](std::string_view lines) { writes.emplace_back(lines); });
    for (const Emitted& e : c.emitted) sink.emit(e.event, e.payload);
    EXPECT_EQ(sink.outcome(), c.outcome);
    sink.flush();

    std::vector<std::string> expected;
    for (const auto& indices : c.writes) {
        std::string lines;
        for (int i : indices) lines += line_of(c.emitted[static_cast<std::size_t>(i)]);
        expected.push_back(lines);
    }
    EXPECT_EQ(writes, expected);
}

INSTANTIATE_TEST_SUITE_P(Runs, Sink,
                         ::testing::Values(SinkCase{"DifferentLinesLeaveAtOnce",
                                                    {kDownloading, kVerifying, kDone},
                                                    {{0}, {1}, {2}},
                                                    Outcome::Done},
                                           SinkCase{"RepeatsLeaveWithTheNextDifferentLine",
                                                    {kDownloading, kDownloading, kDownloading,
                                                     kVerifying, kDone},
                                                    {{0}, {1, 2, 3}, {4}},
                                                    Outcome::Done},
                                           SinkCase{"RepeatsAtTheEndLeaveWhenTheRunEnds",
                                                    {kDownloading, kDownloading, kDownloading},
                                                    {{0}, {1, 2}},
                                                    Outcome::None},
                                           SinkCase{"AnErrorAfterRepeatsIsWrittenWithThem",
                                                    {kDownloading, kDownloading, kError},
                                                    {{0}, {1, 2}},
                                                    Outcome::Error},
                                           SinkCase{"TheSameEventWithAnotherPayloadIsNoRepeat",
                                                    {kDownloading, kVerifying, kDownloading},
                                                    {{0}, {1}, {2}},
                                                    Outcome::None}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sink, RepeatsHeldBackBeyondTheLimitAreWritten) {
    std::vector<std::string> writes;
    LinePrintingSink sink([&](std::string_view lines) { writes.emplace_back(lines); });
    const std::string line = line_of(kDownloading);
    const std::size_t repeats = LinePrintingSink::kMostHeldBack / line.size() + 1;
    for (std::size_t i = 0; i <= repeats; ++i) sink.emit(kDownloading.event, kDownloading.payload);
    ASSERT_EQ(writes.size(), 2u);  // the first line, then the full buffer of repeats
    EXPECT_GE(writes[1].size(), LinePrintingSink::kMostHeldBack);
    sink.flush();
    std::string all;
    for (const auto& w : writes) all += w;
    EXPECT_EQ(all.size(), line.size() * (repeats + 1));
}

TEST(Sink, WhatIsHeldBackIsWrittenWhenTheSinkGoes) {
    std::string written;
    {
        LinePrintingSink sink([&](std::string_view lines) { written += lines; });
        sink.emit(kDownloading.event, kDownloading.payload);
        sink.emit(kDownloading.event, kDownloading.payload);
    }
    EXPECT_EQ(written, line_of(kDownloading) + line_of(kDownloading));
}

}  // namespace
