#include "host_life_cycle.h"

#include <utility>

namespace orlune::host::win32 {

static_assert(HostLifeCycle::kMaxReloads == 3 &&
                  HostLifeCycle::kReloadWindow == std::chrono::minutes(1),
              "kPageLostTooOftenText names the limit");

bool HostLifeCycle::is_current(unsigned web_view) const {
    return web_view != 0 && web_view == current_ && phase_ != Phase::Closed &&
           phase_ != Phase::Failed;
}

bool HostLifeCycle::awaits_events() const {
    return shown_ && phase_ != Phase::Closed && phase_ != Phase::Failed;
}

bool HostLifeCycle::starting() const {
    return !shown_ && (phase_ == Phase::Starting || phase_ == Phase::Closing);
}

unsigned HostLifeCycle::begin_attempt() {
    if (phase_ != Phase::Starting && phase_ != Phase::Recovering) return 0;
    ++round_attempts_;
    current_ = ++attempts_;
    return current_;
}

HostLifeCycle::Move HostLifeCycle::attempt_succeeded(unsigned web_view) {
    if (!is_current(web_view) || (phase_ != Phase::Starting && phase_ != Phase::Recovering))
        return Move::None;
    phase_ = Phase::Shown;
    shown_ = true;
    round_attempts_ = 0;
    ++page_;
    return Move::ShowPage;
}

HostLifeCycle::Move HostLifeCycle::attempt_failed(unsigned web_view, bool worth_retrying,
                                                  const std::string& reason) {
    if (!is_current(web_view) || (phase_ != Phase::Starting && phase_ != Phase::Recovering))
        return Move::None;
    // One more attempt per start or recovery, when it may help.
    if (worth_retrying && round_attempts_ == 1) {
        current_ = 0;
        return Move::MakeWebViewAnew;
    }
    return give_up(phase_ == Phase::Recovering ? kBrowserLostText + reason : reason);
}

HostLifeCycle::Move HostLifeCycle::process_failed(unsigned web_view, Recovery recovery,
                                                  Clock::time_point now) {
    // Only the web view of the shown page recovers, never one already
    // replaced, and never while closing.
    if (phase_ != Phase::Shown || !is_current(web_view)) return Move::None;
    switch (recovery) {
        case Recovery::ReloadPage:
            while (!reloads_.empty() && now - reloads_.front() >= kReloadWindow)
                reloads_.pop_front();
            // A renderer that fails on every load would be reloaded forever.
            if (static_cast<int>(reloads_.size()) >= kMaxReloads)
                return give_up(kPageLostTooOftenText);
            reloads_.push_back(now);
            ++page_;
            return Move::ReloadPage;
        case Recovery::RecreateWebView:
            if (recreated_) return give_up(kBrowserLostAgainText);
            recreated_ = true;
            phase_ = Phase::Recovering;
            round_attempts_ = 0;
            return Move::MakeWebViewAnew;
        case Recovery::None:
            break;
    }
    return Move::None;
}

bool HostLifeCycle::close_requested() {
    if (phase_ != Phase::Starting && phase_ != Phase::Shown && phase_ != Phase::Recovering)
        return false;
    phase_ = Phase::Closing;
    return true;
}

bool HostLifeCycle::finish_close() {
    if (phase_ != Phase::Closing) return false;
    phase_ = Phase::Closed;
    current_ = 0;
    return true;
}

HostLifeCycle::WindowGone HostLifeCycle::window_destroyed() {
    WindowGone gone;
    // Destroyed by someone else than the host's own teardown: as closed.
    if (phase_ != Phase::Closed && phase_ != Phase::Failed) {
        phase_ = Phase::Closed;
        current_ = 0;
        gone.release_web_view = true;
    }
    // The hidden window of a start leaves the thread's queue alone: no loop
    // waits for it (and another window of the thread may still run).
    gone.end_event_loop = shown_;
    return gone;
}

void HostLifeCycle::web_view_released() {
    current_ = 0;
    ++page_;
}

void HostLifeCycle::fail(std::string reason) {
    give_up(std::move(reason));
}

void HostLifeCycle::end() {
    if (phase_ != Phase::Failed) phase_ = Phase::Closed;
    current_ = 0;
    shown_ = false;
}

HostLifeCycle::Move HostLifeCycle::give_up(std::string reason) {
    phase_ = Phase::Failed;
    current_ = 0;
    failure_ = std::move(reason);
    return Move::GiveUp;
}

}  // namespace orlune::host::win32
