// Shared by the POSIX and the Windows platform tests.
#include "orlune/platform/startup_thread.h"

#include <gtest/gtest.h>

#include <thread>

namespace orlune::platform {
namespace {

TEST(StartupThread, RunsTheWorkOnItsOwnThreadWithTheStackAskedFor) {
    const auto caller = std::this_thread::get_id();
    std::thread::id worker;
    bool finished = false;
    const auto ran = run_on_startup_thread(8u << 20, [&] {
        worker = std::this_thread::get_id();
        // More than a Windows thread's default 1 MiB stack holds.
        volatile char frame[6u << 20];
        frame[0] = 1;
        frame[sizeof frame - 1] = 1;
        finished = true;
    });
    ASSERT_TRUE(ran.ok()) << ran.error();
    EXPECT_TRUE(finished);  // waited for
    EXPECT_NE(worker, caller);
}

}  // namespace
}  // namespace orlune::platform
