// The Windows window's life cycle, without a window or a runtime: each case
// plays a run of events and reads what the life cycle told the host to do.
// (It holds no OS header, so it runs natively and under Wine.)

#include "host_life_cycle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace orlune::host::win32 {
namespace {

using Phase = HostLifeCycle::Phase;
using std::chrono::seconds;

enum class Event {
    Begin,         // an attempt at the web view begins: its number
    Made,          // the attempt made the web view
    FailedRetry,   // the attempt failed in a way a new attempt may cure
    FailedFinal,   // the attempt failed for good
    RendererLost,  // the page's renderer ended or hangs
    BrowserLost,   // the browser process ended
    CloseAsked,    // the page or the system asked to close
    CloseDue,      // the queued close comes due
    WindowGone,    // WM_DESTROY
    HostGoes,      // the host's destructor
};

struct Step {
    Event event;
    unsigned web_view = 0;  // 0: the current one
    int second = 0;         // when it happens
};

std::string text(HostLifeCycle::Move move) {
    switch (move) {
        case HostLifeCycle::Move::None:
            return "ignore";
        case HostLifeCycle::Move::ShowPage:
            return "show";
        case HostLifeCycle::Move::ReloadPage:
            return "reload";
        case HostLifeCycle::Move::MakeWebViewAnew:
            return "make anew";
        case HostLifeCycle::Move::GiveUp:
            return "give up";
    }
    return "?";
}

// What the host is told to do for one event.
std::string play(HostLifeCycle& life, const Step& step, unsigned& last_begun) {
    const unsigned web_view = step.web_view ? step.web_view : last_begun;
    const HostLifeCycle::Clock::time_point at =
        HostLifeCycle::Clock::time_point{} + std::chrono::hours(1) + seconds(step.second);
    switch (step.event) {
        case Event::Begin: {
            const unsigned begun = life.begin_attempt();
            if (begun) last_begun = begun;
            return "attempt " + std::to_string(begun);
        }
        case Event::Made:
            return text(life.attempt_succeeded(web_view));
        case Event::FailedRetry:
            return text(life.attempt_failed(web_view, true, "runtime replaced"));
        case Event::FailedFinal:
            return text(life.attempt_failed(web_view, false, "no runtime"));
        case Event::RendererLost:
            return text(life.process_failed(web_view, Recovery::ReloadPage, at));
        case Event::BrowserLost:
            return text(life.process_failed(web_view, Recovery::RecreateWebView, at));
        case Event::CloseAsked:
            return life.close_requested() ? "post close" : "ignore";
        case Event::CloseDue:
            return life.finish_close() ? "tear down" : "ignore";
        case Event::WindowGone: {
            const HostLifeCycle::WindowGone gone = life.window_destroyed();
            return std::string(gone.release_web_view ? "release" : "-") + "/" +
                   (gone.end_event_loop ? "quit" : "-");
        }
        case Event::HostGoes:
            life.end();
            return "ended";
    }
    return "?";
}

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> moves;  // one per step
    Phase phase;
    std::string failure = {};  // Failed only
};

TEST(HostLifeCycle, EachEventIsHandledAsThePhaseSays) {
    const std::string lost_again = kBrowserLostAgainText;
    const std::string reloads = kPageLostTooOftenText;
    const Case cases[] = {
        {"start", {{Event::Begin}, {Event::Made}}, {"attempt 1", "show"}, Phase::Shown},
        {"start that fails once, as a runtime being updated",
         {{Event::Begin}, {Event::FailedRetry}, {Event::Begin}, {Event::Made}},
         {"attempt 1", "make anew", "attempt 2", "show"},
         Phase::Shown},
        {"start that fails twice",
         {{Event::Begin},
          {Event::FailedRetry},
          {Event::Begin},
          {Event::FailedRetry},
          {Event::WindowGone}},
         {"attempt 1", "make anew", "attempt 2", "give up", "-/-"},
         Phase::Failed,
         "runtime replaced"},
        {"start that fails for good",
         {{Event::Begin}, {Event::FailedFinal}, {Event::Begin}},
         {"attempt 1", "give up", "attempt 0"},
         Phase::Failed,
         "no runtime"},
        {"late outcomes of an attempt given up",
         {{Event::Begin},
          {Event::FailedRetry},
          {Event::Begin},
          {Event::Made, 1},
          {Event::FailedFinal, 1},
          {Event::Made}},
         {"attempt 1", "make anew", "attempt 2", "ignore", "ignore", "show"},
         Phase::Shown},
        // Whatever step of the web view's creation a close meets, the start
        // ends closed: nothing is shown, nothing fails, no quit is posted.
        {"close while the web view is made",
         {{Event::Begin},
          {Event::CloseAsked},
          {Event::Made},
          {Event::CloseDue},
          {Event::WindowGone},
          {Event::Made}},
         {"attempt 1", "post close", "ignore", "tear down", "-/-", "ignore"},
         Phase::Closed},
        {"close before the attempt's failure",
         {{Event::Begin},
          {Event::CloseAsked},
          {Event::FailedRetry},
          {Event::Begin},
          {Event::CloseDue}},
         {"attempt 1", "post close", "ignore", "attempt 0", "tear down"},
         Phase::Closed},
        {"close asked three times",
         {{Event::Begin},
          {Event::Made},
          {Event::CloseAsked},
          {Event::CloseAsked},
          {Event::CloseDue},
          {Event::CloseAsked},
          {Event::CloseDue},
          {Event::WindowGone}},
         {"attempt 1", "show", "post close", "ignore", "tear down", "ignore", "ignore", "-/quit"},
         Phase::Closed},
        {"a renderer lost now and then",
         {{Event::Begin},
          {Event::Made},
          {Event::RendererLost, 0, 0},
          {Event::RendererLost, 0, 30},
          {Event::RendererLost, 0, 59},
          {Event::RendererLost, 0, 61}},
         {"attempt 1", "show", "reload", "reload", "reload", "reload"},
         Phase::Shown},
        {"a renderer lost again and again",
         {{Event::Begin},
          {Event::Made},
          {Event::RendererLost, 0, 0},
          {Event::RendererLost, 0, 1},
          {Event::RendererLost, 0, 2},
          {Event::RendererLost, 0, 3},
          {Event::WindowGone}},
         {"attempt 1", "show", "reload", "reload", "reload", "give up", "-/quit"},
         Phase::Failed,
         reloads},
        {"a renderer lost 4 times in a minute, the first a minute ago",
         {{Event::Begin},
          {Event::Made},
          {Event::RendererLost, 0, 0},
          {Event::RendererLost, 0, 30},
          {Event::RendererLost, 0, 59},
          {Event::RendererLost, 0, 61},
          {Event::RendererLost, 0, 62}},
         {"attempt 1", "show", "reload", "reload", "reload", "reload", "give up"},
         Phase::Failed,
         reloads},
        {"a browser lost once",
         {{Event::Begin},
          {Event::Made},
          {Event::BrowserLost},
          {Event::Begin},
          {Event::Made},
          {Event::RendererLost}},
         {"attempt 1", "show", "make anew", "attempt 2", "show", "reload"},
         Phase::Shown},
        {"a browser lost twice",
         {{Event::Begin},
          {Event::Made},
          {Event::BrowserLost},
          {Event::Begin},
          {Event::Made},
          {Event::BrowserLost}},
         {"attempt 1", "show", "make anew", "attempt 2", "show", "give up"},
         Phase::Failed,
         lost_again},
        {"a browser lost that cannot be made again",
         {{Event::Begin},
          {Event::Made},
          {Event::BrowserLost},
          {Event::Begin},
          {Event::FailedRetry},
          {Event::Begin},
          {Event::FailedRetry},
          {Event::WindowGone}},
         {"attempt 1", "show", "make anew", "attempt 2", "make anew", "attempt 3", "give up",
          "-/quit"},
         Phase::Failed,
         std::string(kBrowserLostText) + "runtime replaced"},
        // A failure posted for a web view replaced since, or arriving while
        // starting, recovering or closing, changes nothing.
        {"failures out of turn",
         {{Event::Begin},
          {Event::RendererLost},
          {Event::Made},
          {Event::BrowserLost},
          {Event::RendererLost, 1},
          {Event::BrowserLost, 1},
          {Event::Begin},
          {Event::RendererLost, 1},
          {Event::Made},
          {Event::CloseAsked},
          {Event::RendererLost}},
         {"attempt 1", "ignore", "show", "make anew", "ignore", "ignore", "attempt 2", "ignore",
          "show", "post close", "ignore"},
         Phase::Closing},
        {"close while recovering",
         {{Event::Begin},
          {Event::Made},
          {Event::BrowserLost},
          {Event::Begin},
          {Event::CloseAsked},
          {Event::Made},
          {Event::CloseDue},
          {Event::WindowGone}},
         {"attempt 1", "show", "make anew", "attempt 2", "post close", "ignore", "tear down",
          "-/quit"},
         Phase::Closed},
        {"a shown window destroyed by someone else",
         {{Event::Begin}, {Event::Made}, {Event::WindowGone}, {Event::CloseAsked}},
         {"attempt 1", "show", "release/quit", "ignore"},
         Phase::Closed},
        {"a starting window destroyed by someone else",
         {{Event::Begin}, {Event::WindowGone}, {Event::Made}},
         {"attempt 1", "release/-", "ignore"},
         Phase::Closed},
        {"the host goes while shown",
         {{Event::Begin},
          {Event::Made},
          {Event::HostGoes},
          {Event::WindowGone},
          {Event::RendererLost}},
         {"attempt 1", "show", "ended", "-/-", "ignore"},
         Phase::Closed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.steps.size(), c.moves.size());
        HostLifeCycle life;
        unsigned last_begun = 0;
        for (size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(play(life, c.steps[i], last_begun), c.moves[i]) << "step " << i;
        EXPECT_EQ(life.phase(), c.phase);
        EXPECT_EQ(life.failure(), c.failure);
    }
}

// Which handlers may act, which loop waits, and the page the scripts go to.
TEST(HostLifeCycle, OnlyTheWebViewInUseIsHeardAndEachPageIsNew) {
    HostLifeCycle life;
    EXPECT_TRUE(life.starting());
    EXPECT_FALSE(life.awaits_events());
    const unsigned first = life.begin_attempt();
    EXPECT_TRUE(life.is_current(first));
    EXPECT_FALSE(life.is_current(0));
    life.attempt_succeeded(first);
    EXPECT_FALSE(life.starting());
    EXPECT_TRUE(life.awaits_events());
    const unsigned shown_page = life.page();

    life.process_failed(first, Recovery::ReloadPage, HostLifeCycle::Clock::now());
    EXPECT_NE(life.page(), shown_page) << "the reloaded page is another";
    EXPECT_TRUE(life.is_current(first)) << "a reload keeps the web view";

    life.process_failed(first, Recovery::RecreateWebView, HostLifeCycle::Clock::now());
    const unsigned page_before = life.page();
    life.web_view_released();
    EXPECT_FALSE(life.is_current(first)) << "a released web view's handlers are not heard";
    EXPECT_NE(life.page(), page_before);
    const unsigned second = life.begin_attempt();
    EXPECT_TRUE(life.is_current(second));
    EXPECT_FALSE(life.is_current(first));
    EXPECT_TRUE(life.awaits_events()) << "the window stays while recovering";

    life.close_requested();
    EXPECT_TRUE(life.is_current(second)) << "the page is heard until the close is done";
    life.finish_close();
    EXPECT_FALSE(life.is_current(second));
    EXPECT_FALSE(life.awaits_events());
}

}  // namespace
}  // namespace orlune::host::win32
