// The installer as shipped, with the real page embedded: it paints, moves by
// its title bar, closes with its own button, and carries no test hooks.

#include <gtest/gtest.h>

#include <thread>

#include "installer_process.h"
#include "screenshot.h"

namespace orlune::e2e {
namespace {

struct Position {
    int x, y;
    bool operator==(const Position&) const = default;
};

Position position_of(const std::string& window) {
    const std::string info = run_output("xwininfo -id " + window);
    return {number_after(info, "Absolute upper-left X:"),
            number_after(info, "Absolute upper-left Y:")};
}

TEST(ProductWindow, ShowsThePageMovesByItsTitleBarAndClosesWithItsButton) {
    ORLUNE_SKIP_IF_CLICKS_UNRELIABLE();
    Installer installer(ORLUNE_PRODUCT_EXE, {});
    ASSERT_TRUE(installer.started());
    const std::string window = installer.window_id();
    ASSERT_FALSE(window.empty()) << installer.error_output();

    // The page has painted when its frame is opaque. Outside the frame it
    // paints only a faint shadow, so the desktop shows through the corner.
    // Judged on the page as drawn, not on whatever frame came first: a slow
    // machine may catch the window between its first drawings. Without a
    // compositor a window's picture is what the screen shows, so it is
    // raised first.
    std::optional<WindowShot> shot;
    const auto frame_painted = [&] { return shot && shot->at(450, 300)[3] == 255; };
    const auto corner_clear = [&] { return shot && shot->at(2, 2)[3] < 64; };
    wait_until(
        [&] {
            run_output("xdotool windowraise " + window);
            shot = WindowShot::take(std::stoul(window));
            return frame_painted() && corner_clear();
        },
        kStartDeadline);
    ASSERT_TRUE(frame_painted()) << "the page never painted";
    EXPECT_TRUE(corner_clear()) << "the corner outside the page's frame is opaque, alpha "
                                << shot->at(2, 2)[3];
    EXPECT_TRUE(shot->save_png(artifacts_folder() / "product-window.png"));

    // Press on the title bar's empty part and drag: the window follows. A
    // gesture lost on a slow (sanitized) page is made again, as a user would.
    const Position before = position_of(window);
    bool moved = false;
    for (int attempt = 0; attempt < 3 && !moved; ++attempt) {
        const Position start = position_of(window);
        run_output("xdotool windowraise " + window + " mousemove --sync --window " + window +
                   " 300 40 mousedown 1");
        std::this_thread::sleep_for(1500ms);  // lets the page ask the host to start the move
        run_output("xdotool mousemove_relative 50 30");
        std::this_thread::sleep_for(100ms);
        run_output("xdotool mousemove_relative 50 20");
        std::this_thread::sleep_for(100ms);
        run_output("xdotool mouseup 1");
        moved = wait_until(
            [&] {
                const Position now = position_of(window);
                return now.x == start.x + 100 && now.y == start.y + 50;
            },
            std::chrono::seconds(5));
        if (!moved && position_of(window) != start) break;  // moved, but wrongly
    }
    EXPECT_TRUE(moved) << "window at " << position_of(window).x << "," << position_of(window).y
                       << ", started at " << before.x << "," << before.y;

    // The title bar's Close button, 12 px from the frame's right edge.
    const Position now = position_of(window);
    run_output("xdotool mousemove " + std::to_string(now.x + 853) + " " +
               std::to_string(now.y + 43) + " click 1");
    EXPECT_EQ(installer.wait_exit(kStepDeadline), std::optional<int>(0));

    EXPECT_FALSE(fs::exists(installer.trace())) << "the product traced its bridge";
    EXPECT_FALSE(fs::exists(installer.opened()));
}

}  // namespace
}  // namespace orlune::e2e
