#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "orlune/install/events.h"
#include "recording_sink.h"

namespace orlune {
namespace {

using testing_support::RecordingSink;

TEST(ProgressPayloadTest, SerialisesKeysInOrderWithAnIntegerPercent) {
    EXPECT_EQ(serialize_progress({"browser-core", 44, "Downloading Orlune\u2026"}),
              "{\"stepId\":\"browser-core\",\"percent\":44,\"message\":\"Downloading "
              "Orlune\xE2\x80\xA6\"}");
    EXPECT_EQ(serialize_progress({"x", 4294967295u, "a\"b\\c\n"}),
              R"({"stepId":"x","percent":4294967295,"message":"a\"b\\c\n"})");
}

TEST(ProgressPayloadTest, DoneIsNullAndErrorHoldsOnlyTheMessage) {
    EXPECT_EQ(serialize_done(), "null");
    EXPECT_EQ(serialize_error("Download failed: x"), R"({"message":"Download failed: x"})");
}

TEST(ProgressPayloadTest, InvalidUtf8InAMessageIsReplacedNotThrown) {
    EXPECT_EQ(serialize_error("bad \xFF"), "{\"message\":\"bad \xEF\xBF\xBD\"}");
}

TEST(EmitTest, EachOperationSendsItsEvent) {
    RecordingSink sink;
    emit_progress(sink, kStepRuntime, 4, kMessagePreparing);
    emit_done(sink);
    emit_error(sink, "boom");
    ASSERT_EQ(sink.events.size(), 3u);
    EXPECT_EQ(sink.events[0].name, "installer://progress");
    EXPECT_EQ(sink.events[0].payload,
              "{\"stepId\":\"runtime\",\"percent\":4,\"message\":\"Preparing\xE2\x80\xA6\"}");
    EXPECT_EQ(sink.events[1].name, "installer://done");
    EXPECT_EQ(sink.events[1].payload, "null");
    EXPECT_EQ(sink.events[2].name, "installer://error");
}

struct RampCase {
    std::uint32_t first, last;
    std::vector<std::uint32_t> percents;
};

class RampTest : public testing::TestWithParam<RampCase> {};

TEST_P(RampTest, EmitsEveryOtherPercentEachFollowedByAPause) {
    RecordingSink sink;
    std::vector<std::string> trace;  // emissions and pauses interleaved
    const Sleep sleep = [&](std::chrono::milliseconds pause) {
        trace.push_back("sleep " + std::to_string(pause.count()));
    };
    sink.on_emit = [&](const RecordingSink::Event& e) { trace.push_back(e.payload); };
    ramp_progress(sink, sleep, kStepExtensions, kMessageFinalizing, GetParam().first,
                  GetParam().last);

    ASSERT_EQ(sink.percents(), GetParam().percents);
    ASSERT_EQ(trace.size(), 2 * GetParam().percents.size());
    for (std::size_t i = 0; i < trace.size(); i += 2) EXPECT_EQ(trace[i + 1], "sleep 40");
    for (const auto& e : sink.events) EXPECT_EQ(e.name, "installer://progress");
}

INSTANTIATE_TEST_SUITE_P(Ramps, RampTest,
                         testing::Values(RampCase{12, 16, {12, 14, 16}},
                                         RampCase{76, 84, {76, 78, 80, 82, 84}},
                                         RampCase{96, 100, {96, 98, 100}},
                                         RampCase{97, 100, {97, 99}}, RampCase{50, 50, {50}},
                                         RampCase{17, 16, {}},
                                         RampCase{4294967294u, 4294967295u, {4294967294u}}),
                         [](const auto& info) {
                             return "from_" + std::to_string(info.param.first) + "_to_" +
                                    std::to_string(info.param.last);
                         });

}  // namespace
}  // namespace orlune
