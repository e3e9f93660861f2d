#pragma once
// The life cycle of the Windows installer window and its web view, written
// once: its phases, and what each event may do in each of them. The WebView2
// backend asks it first whenever something happens (a creation step of the
// runtime completes, a process of the web view fails, a close is asked for,
// the window is destroyed) and does what it answers. It holds no OS object,
// so that every move can be tested without a window or a runtime.
//
//   Starting ──(web view made)──> Shown ──(browser lost)──> Recovering
//      │  ↺ one more attempt        │ ↺ page reloaded          │ ↺ one more attempt
//      │                            │   (a few per minute)     │
//      │                            │<──(web view made anew)───┘
//      ├──(close asked)──> Closing ──(close done, or window gone)──> Closed
//      └──(no web view, lost again, reloaded too often)──> Failed
//
// (Shown and Recovering close the same way as Starting; each of the three
// fails the same way.)

#include <chrono>
#include <deque>
#include <string>

namespace orlune::host::win32 {

// What a failed process of the web view asks for (see process_recovery.h).
enum class Recovery { None, ReloadPage, RecreateWebView };

class HostLifeCycle {
public:
    using Clock = std::chrono::steady_clock;

    enum class Phase {
        Starting,    // the window hidden while the web view is made
        Shown,       // the window and its page shown
        Recovering,  // the window shown while its web view is made anew
        Closing,     // a close was asked for and will be done from the window's queue
        Closed,      // the web view released and the window gone
        Failed,      // no web view could be had: the installer ends as a failed start
    };

    // What the host does next, after an attempt at the web view or a failed
    // process of it.
    enum class Move {
        None,             // an attempt given up earlier, a failure out of turn
        ShowPage,         // show the window (if hidden) and load the page
        ReloadPage,       // load the page again into the same web view
        MakeWebViewAnew,  // release the web view and begin another attempt
        GiveUp,           // release the web view and destroy the window (failure() says why)
    };

    // What the host does when its window is destroyed.
    struct WindowGone {
        bool release_web_view = false;  // the window went before the web view was let go of
        bool end_event_loop = false;    // run()'s loop waits for it
    };

    // A page reloaded this many times within kReloadWindow is not reloaded again.
    static constexpr int kMaxReloads = 3;
    static constexpr Clock::duration kReloadWindow = std::chrono::minutes(1);

    Phase phase() const { return phase_; }
    // Why the host failed (Failed only).
    const std::string& failure() const { return failure_; }
    // Counts the pages the host's scripts went to: a new one for each page loaded.
    unsigned page() const { return page_; }
    // The web view being made or in use (0: none), for its new handlers.
    unsigned current_web_view() const { return current_; }

    // Whether a handler of the runtime made for web view `web_view` may act:
    // that web view is the one being made or in use. Every handler the
    // runtime may call late asks this before it touches the host.
    bool is_current(unsigned web_view) const;

    // Whether the host's event loop runs or is still to run (create_window
    // returned the window shown).
    bool awaits_events() const;
    // Whether create_window's start-up still waits (for the web view, or for
    // a close asked for meanwhile).
    bool starting() const;

    // A new attempt at the web view begins (Starting, Recovering): the
    // number its handlers keep; 0 when none may begin.
    unsigned begin_attempt();
    // The attempt made the web view, or failed with `reason`; `worth_retrying`
    // when a new attempt may cure the failure.
    Move attempt_succeeded(unsigned web_view);
    Move attempt_failed(unsigned web_view, bool worth_retrying, const std::string& reason);

    // A process of web view `web_view` failed at `now`.
    Move process_failed(unsigned web_view, Recovery recovery, Clock::time_point now);

    // A close was asked for (by the page, the system or the host itself):
    // true when the host is to close, from its queue.
    bool close_requested();
    // The queued close comes due: true when the host is to release the web
    // view and destroy the window now.
    bool finish_close();
    // The window was destroyed.
    WindowGone window_destroyed();
    // The web view was let go of: none of its handlers acts any more, and
    // the scripts of its page are not waited for.
    void web_view_released();
    // The page could not be loaded: the host fails with `reason`.
    void fail(std::string reason);
    // The host goes: nothing is current any more, and no loop waits.
    void end();

private:
    Move give_up(std::string reason);

    Phase phase_ = Phase::Starting;
    bool shown_ = false;      // the window was shown: run()'s loop waits for its end
    bool recreated_ = false;  // the web view was made anew once already
    unsigned attempts_ = 0;   // attempts ever begun: the last one's number
    unsigned current_ = 0;    // the web view being made or in use; 0: none
    int round_attempts_ = 0;  // attempts in this start (or recovery)
    unsigned page_ = 0;
    std::deque<Clock::time_point> reloads_;  // within the last kReloadWindow
    std::string failure_;
};

// Why the host failed, for the moves that end it.
inline constexpr char kBrowserLostText[] =
    "the web view's browser process ended and the web view could not be made again: ";
inline constexpr char kBrowserLostAgainText[] =
    "the web view's browser process ended a second time";
// (The count and time are kMaxReloads + 1 and kReloadWindow.)
inline constexpr char kPageLostTooOftenText[] =
    "the page's renderer ended or stopped responding 4 times within a minute";

}  // namespace orlune::host::win32
