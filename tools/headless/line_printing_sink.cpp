#include "line_printing_sink.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace orlune::headless {

LinePrintingSink::LinePrintingSink(Writer writer) : writer_(std::move(writer)) {}

LinePrintingSink::~LinePrintingSink() {
    flush();
}

void LinePrintingSink::emit(std::string_view event, std::string payload_json) {
    std::string line = "{\"event\":" + nlohmann::json(std::string(event)).dump() +
                       ",\"payload\":" + payload_json + "}\n";
    std::lock_guard lock(mutex_);
    const bool repeat = line == last_line_;
    pending_ += line;
    if (!repeat || pending_.size() >= kMostHeldBack) write_pending();
    if (!repeat) last_line_ = std::move(line);
    if (event == kDoneEvent) outcome_ = Outcome::Done;
    if (event == kErrorEvent) outcome_ = Outcome::Error;
}

void LinePrintingSink::flush() {
    std::lock_guard lock(mutex_);
    write_pending();
}

Outcome LinePrintingSink::outcome() const {
    std::lock_guard lock(mutex_);
    return outcome_;
}

void LinePrintingSink::write_pending() {
    if (pending_.empty()) return;
    writer_(pending_);
    pending_.clear();
}

}  // namespace orlune::headless
