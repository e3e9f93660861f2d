#include "download_log.h"

#include <string>

namespace orlune {

DownloadLog::DownloadLog(RunLog& log, std::string_view url)
    : log_(log), start_(std::chrono::steady_clock::now()) {
    log_.write("download: GET " + std::string(url));
}

void DownloadLog::declared(std::optional<std::uint64_t> length) {
    declared_ = length;
    next_tenth_ = 1;
    if (!length) {
        log_.write("download: no length declared");
        next_mark_ = kFirstUndeclaredMark;
        return;
    }
    log_.write("download: declared length " + std::to_string(*length) + " bytes");
    // Nothing to count in tenths of nothing.
    next_mark_ = *length == 0 ? kNoMark : tenth_mark(1);
}

// The first byte count at or past `tenth` tenths of the declared length.
std::uint64_t DownloadLog::tenth_mark(unsigned tenth) const {
    const auto scaled = static_cast<unsigned __int128>(*declared_) * tenth;
    return static_cast<std::uint64_t>((scaled + 9) / 10);
}

void DownloadLog::passed_mark(std::uint64_t total) {
    if (!declared_) {
        log_.write("download: " + std::to_string(total) + " bytes received so far");
        while (next_mark_ <= total && next_mark_ < kNoMark / 2) next_mark_ *= 2;
        if (next_mark_ <= total) next_mark_ = kNoMark;
        return;
    }
    // One read may pass several tenths: one line names the last of them.
    unsigned tenth = next_tenth_;
    while (tenth < 10 && tenth_mark(tenth + 1) <= total) ++tenth;
    if (tenth < 10)
        log_.write("download: " + std::to_string(tenth * 10) + " % (" + std::to_string(total) +
                   " of " + std::to_string(*declared_) + " bytes)");
    next_tenth_ = tenth + 1;
    // The whole length is reported by finished(), not as a tenth.
    next_mark_ = next_tenth_ < 10 ? tenth_mark(next_tenth_) : kNoMark;
}

std::string DownloadLog::summary(std::uint64_t total) const {
    const auto took = std::chrono::steady_clock::now() - start_;
    std::string text = std::to_string(total);
    if (declared_) text += " of " + std::to_string(*declared_);
    return text + " bytes in " + seconds_text(took) + ", " + throughput_text(total, took);
}

void DownloadLog::finished(std::uint64_t total) {
    log_.write("download: received " + summary(total));
}

void DownloadLog::stopped(std::uint64_t total) {
    log_.write("download: stopped after " + summary(total));
}

}  // namespace orlune
