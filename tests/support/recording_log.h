#pragma once
// A run log that keeps every line in memory, for assertions on what a stage logged.

#include <algorithm>
#include <mutex>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "orlune/common/run_log.h"

namespace orlune::testing_support {

class RecordingLog final : public RunLog {
public:
    void write(std::string_view line) noexcept override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }
    void flush() noexcept override {}

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The lines that start with `prefix`, in order.
    std::vector<std::string> starting_with(std::string_view prefix) const {
        std::vector<std::string> out;
        for (const auto& line : lines())
            if (line.starts_with(prefix)) out.push_back(line);
        return out;
    }
    bool has(std::string_view line) const {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The timings in a log vary from run to run: "1.234 s" and "5.6 MiB/s"
// become "T s" and "R MiB/s".
inline std::vector<std::string> without_timings(std::vector<std::string> lines) {
    const std::regex seconds(R"(\d+\.\d{3} s\b)"), rate(R"((\d+\.\d MiB/s|-)$)");
    for (auto& line : lines) {
        line = std::regex_replace(line, seconds, "T s");
        line = std::regex_replace(line, rate, "R MiB/s");
    }
    return lines;
}

}  // namespace orlune::testing_support
