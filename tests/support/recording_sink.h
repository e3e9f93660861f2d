#pragma once
// An EventSink that keeps every event, for assertions on whole sequences.

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "orlune/install/events.h"

namespace orlune::testing_support {

class RecordingSink final : public EventSink {
public:
    struct Event {
        std::string name;
        std::string payload;
    };

    void emit(std::string_view event, std::string payload_json) override {
        std::lock_guard lock(mutex_);
        events.push_back({std::string(event), std::move(payload_json)});
        if (on_emit) on_emit(events.back());
    }

    // The percents of the progress events, in order.
    std::vector<std::uint32_t> percents() const {
        std::vector<std::uint32_t> out;
        for (const auto& e : events)
            if (e.name == kProgressEvent)
                out.push_back(nlohmann::json::parse(e.payload)["percent"].get<std::uint32_t>());
        return out;
    }

    std::vector<Event> events;
    std::function<void(const Event&)> on_emit;

private:
    std::mutex mutex_;
};

}  // namespace orlune::testing_support
