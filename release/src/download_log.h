#pragma once
// The run log's lines about the package download: its URL, the declared
// length, the progress at every tenth of it (at each doubling from 1 MiB when
// no length is declared), and at the end the bytes received, the time they
// took and the average throughput. Per read it costs one comparison; a line
// is written only when a mark is passed.

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "orlune/common/run_log.h"

namespace orlune {

class DownloadLog {
public:
    // Writes the URL and starts the clock.
    DownloadLog(RunLog& log, std::string_view url);

    // The final response's length as the server declared it, if it did.
    void declared(std::optional<std::uint64_t> length);

    // The bytes received so far, after every read.
    void received(std::uint64_t total) {
        if (total >= next_mark_) passed_mark(total);
    }

    void finished(std::uint64_t total);
    void stopped(std::uint64_t total);

private:
    void passed_mark(std::uint64_t total);
    std::uint64_t tenth_mark(unsigned tenth) const;
    std::string summary(std::uint64_t total) const;

    static constexpr std::uint64_t kNoMark = std::numeric_limits<std::uint64_t>::max();
    static constexpr std::uint64_t kFirstUndeclaredMark = 1024 * 1024;

    RunLog& log_;
    std::chrono::steady_clock::time_point start_;
    std::optional<std::uint64_t> declared_;
    std::uint64_t next_mark_ = kNoMark;
    unsigned next_tenth_ = 1;
};

}  // namespace orlune
