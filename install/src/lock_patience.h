#pragma once
// Outlasting brief locks. A virus scanner, an indexer or a backup tool opens
// files of an installation for a moment without sharing them; an open that
// meets such a lock (WriteRefusal::InUse) is tried again after short pauses,
// each longer than the one before, until the run has paused for
// kLockPatience in all. No other refusal is tried again.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <utility>

#include "orlune/install/events.h"
#include "orlune/platform/files.h"

namespace orlune {

inline constexpr std::chrono::milliseconds kLockPatience{2000};
inline constexpr std::chrono::milliseconds kFirstLockPause{10};
inline constexpr std::chrono::milliseconds kLongestLockPause{250};

// How one file's attempts went.
struct Attempts {
    platform::WriteRefusal refusal = platform::WriteRefusal::Other;  // of the last failed attempt
    std::chrono::milliseconds waited{0};                             // paused for this file
};

// One per run, shared by the threads that write: the pauses of all of them
// count against the same patience. `sleep` is called from those threads.
class LockPatience {
public:
    explicit LockPatience(Sleep sleep, std::chrono::milliseconds patience = kLockPatience)
        : sleep_(std::move(sleep)), left_(patience.count()) {}

    // Calls attempt(WriteRefusal*) until it succeeds, fails other than as
    // InUse, or the run's patience is spent; returns its last result.
    template <typename Attempt>
    auto outlast(Attempt attempt, Attempts& attempts) {
        auto pause = kFirstLockPause;
        for (;;) {
            attempts.refusal = platform::WriteRefusal::Other;
            auto result = attempt(&attempts.refusal);
            if (result || attempts.refusal != platform::WriteRefusal::InUse) return result;
            const auto granted = take(pause);
            if (granted.count() == 0) return result;
            sleep_(granted);
            attempts.waited += granted;
            pause = std::min(pause * 2, kLongestLockPause);
        }
    }

private:
    // Up to `pause` of what is left of the patience; zero once it is spent.
    std::chrono::milliseconds take(std::chrono::milliseconds pause) {
        std::int64_t left = left_.load();
        std::int64_t granted = 0;
        do {
            granted = std::min<std::int64_t>(left, pause.count());
        } while (granted > 0 && !left_.compare_exchange_weak(left, left - granted));
        return std::chrono::milliseconds(std::max<std::int64_t>(granted, 0));
    }

    Sleep sleep_;
    std::atomic<std::int64_t> left_;  // milliseconds
};

}  // namespace orlune
