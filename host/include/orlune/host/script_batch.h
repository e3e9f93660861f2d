#pragma once
// The scripts a backend sends to the page: every answer and every event is
// one script. One batch at a time is on its way; scripts that come meanwhile
// wait and then go together, in the order they came. A burst (a download
// sends one progress event per read) so costs the page one compilation and
// one cross-process message per batch instead of one per event, and an
// answer waits for at most the batch on its way, never behind a queue of
// single scripts. Each script still runs on its own: one that throws stops
// none after it, and its error is rethrown on its own.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orlune::host {

class ScriptBatch {
public:
    // Queues one script for the page.
    void add(std::string_view script);

    // The waiting scripts as one script, to be sent now; nothing while a
    // batch is on its way or when nothing waits. What it returns is on its
    // way until finished() or reset().
    std::optional<std::string> take();

    // The batch on its way has run (or failed): the next may go.
    void finished() { on_its_way_ = false; }

    // The page the scripts were meant for is gone: what waits is dropped and
    // the batch on its way is no longer waited for.
    void reset();

    bool on_its_way() const { return on_its_way_; }
    std::size_t waiting() const { return waiting_count_; }

private:
    std::string waiting_;
    std::size_t waiting_count_ = 0;
    bool on_its_way_ = false;
};

}  // namespace orlune::host
