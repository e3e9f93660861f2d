// The page's scripts in batches: one batch on its way at a time, every
// script kept, in order, and each still run on its own in a real engine.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "node_script.h"
#include "orlune/host/script_batch.h"

namespace orlune::host {
namespace {

using ::testing::HasSubstr;

TEST(ScriptBatch, OneBatchIsOnItsWayAndWhatComesMeanwhileGoesNextInOrder) {
    ScriptBatch batch;
    EXPECT_FALSE(batch.take()) << "nothing waits";

    batch.add("a()");
    const std::optional<std::string> first = batch.take();
    ASSERT_TRUE(first);
    EXPECT_THAT(*first, HasSubstr("a()"));
    EXPECT_TRUE(batch.on_its_way());

    batch.add("b()");
    batch.add("c()");
    EXPECT_FALSE(batch.take()) << "the first batch has not run yet";
    EXPECT_EQ(batch.waiting(), 2u);

    batch.finished();
    const std::optional<std::string> second = batch.take();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->find("a()"), std::string::npos) << "a script goes once";
    ASSERT_NE(second->find("b()"), std::string::npos);
    EXPECT_LT(second->find("b()"), second->find("c()"));
    EXPECT_EQ(batch.waiting(), 0u);
}

TEST(ScriptBatch, AResetDropsWhatWaitsAndStopsWaitingForTheBatchOnItsWay) {
    ScriptBatch batch;
    batch.add("old()");
    ASSERT_TRUE(batch.take());
    batch.add("stale()");
    batch.reset();
    EXPECT_FALSE(batch.on_its_way());
    EXPECT_EQ(batch.waiting(), 0u);

    batch.add("fresh()");
    const std::optional<std::string> next = batch.take();
    ASSERT_TRUE(next) << "the lost batch no longer holds the next one back";
    EXPECT_EQ(next->find("stale()"), std::string::npos);
    EXPECT_THAT(*next, HasSubstr("fresh()"));
}

#ifdef ORLUNE_NODE
// The batch as V8 (the engine of the WebView2 runtime) runs it: each script
// runs although one before it throws, one ending in a line comment does not
// swallow the next, and the error surfaces on its own afterwards.
TEST(ScriptBatch, EveryScriptRunsOnItsOwnInARealEngine) {
    ScriptBatch batch;
    batch.add("ran.push(1)");
    batch.add("throw new Error('second failed')");
    batch.add("ran.push(3) // a comment at the end");
    batch.add("ran.push(4)");
    const std::optional<std::string> scripts = batch.take();
    ASSERT_TRUE(scripts);

    const testing_support::NodeRun node = testing_support::run_in_node(
        "const ran = [];\n"
        "process.on('uncaughtException', (e) => console.log('rethrown ' + e.message));\n" +
        *scripts + "console.log('ran ' + ran.join(','));\n");
    EXPECT_EQ(node.status, 0) << node.output;
    EXPECT_EQ(node.output, "ran 1,3,4\nrethrown second failed\n");
}
#endif

}  // namespace
}  // namespace orlune::host
