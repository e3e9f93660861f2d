#include "orlune/install/events.h"

#include <nlohmann/json.hpp>
#include <thread>

namespace orlune {

using nlohmann::ordered_json;

namespace {
// Invalid UTF-8 in a message must not stop the event: replace it instead of throwing.
std::string dump(const ordered_json& value) {
    return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}
}  // namespace

std::string serialize_progress(const ProgressPayload& payload) {
    ordered_json object;
    object["stepId"] = payload.step_id;
    object["percent"] = payload.percent;
    object["message"] = payload.message;
    return dump(object);
}

std::string serialize_done() {
    return "null";
}

std::string serialize_error(std::string_view message) {
    ordered_json object;
    object["message"] = std::string(message);
    return dump(object);
}

Sleep real_sleep() {
    return [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
}

void emit_progress(EventSink& sink, std::string_view step_id, std::uint32_t percent,
                   std::string_view message) {
    sink.emit(kProgressEvent,
              serialize_progress({std::string(step_id), percent, std::string(message)}));
}

void ramp_progress(EventSink& sink, const Sleep& sleep, std::string_view step_id,
                   std::string_view message, std::uint32_t first, std::uint32_t last) {
    // 64-bit counter so that a last percent near the 32-bit limit cannot wrap.
    for (std::uint64_t percent = first; percent <= last; percent += 2) {
        emit_progress(sink, step_id, static_cast<std::uint32_t>(percent), message);
        sleep(kRampPause);
    }
}

void emit_done(EventSink& sink) {
    sink.emit(kDoneEvent, serialize_done());
}

void emit_error(EventSink& sink, std::string_view message) {
    sink.emit(kErrorEvent, serialize_error(message));
}

}  // namespace orlune
