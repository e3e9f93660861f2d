#pragma once

// The headless installer's event sink: each event becomes one JSON line,
// {"event":…,"payload":…}, handed to a writer in the order emitted.
//
// A line that repeats the one before it (the download repeats its percent
// and message on every read, thousands of times per run) waits until a
// different line comes, or the end of the run, and leaves with it in one
// write. A reader still gets every line in order, and never learns anything
// new later than it would have; the run no longer pays one write, and the
// reader one wake-up, per read of the download.

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "orlune/install/events.h"

namespace orlune::headless {

enum class Outcome { None, Done, Error };

class LinePrintingSink final : public EventSink {
public:
    // Called with one or more whole lines at a time; its failures are ignored
    // like any failed emission.
    using Writer = std::function<void(std::string_view lines)>;

    // Repeats held back beyond this many bytes are written anyway.
    static constexpr std::size_t kMostHeldBack = 64 * 1024;

    explicit LinePrintingSink(Writer writer);
    ~LinePrintingSink() override;

    void emit(std::string_view event, std::string payload_json) override;
    // Writes what is held back; called when the run has ended.
    void flush();
    Outcome outcome() const;

private:
    void write_pending();

    Writer writer_;
    mutable std::mutex mutex_;
    std::string pending_;
    std::string last_line_;
    Outcome outcome_ = Outcome::None;
};

}  // namespace orlune::headless
