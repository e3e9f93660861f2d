#pragma once
// The events through which the page follows a run, and the two operations
// that send progress. The host implements EventSink; tests record events.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orlune {

inline constexpr std::string_view kProgressEvent = "installer://progress";
inline constexpr std::string_view kDoneEvent = "installer://done";
inline constexpr std::string_view kErrorEvent = "installer://error";

// The four steps, in the order the pipeline reaches them.
inline constexpr std::string_view kStepRuntime = "runtime";           // preparation and manifest
inline constexpr std::string_view kStepBrowserCore = "browser-core";  // download
inline constexpr std::string_view kStepAiEngine = "ai-engine";        // verification
inline constexpr std::string_view kStepExtensions = "extensions";  // installation and registration

// Status lines; "…" is the single character U+2026.
inline constexpr std::string_view kMessagePreparing = "Preparing\u2026";
inline constexpr std::string_view kMessageCheckingVersion = "Checking for the latest version\u2026";
inline constexpr std::string_view kMessageDownloading = "Downloading Orlune\u2026";
inline constexpr std::string_view kMessageVerifying = "Verifying signature\u2026";
inline constexpr std::string_view kMessageInstallingFiles = "Installing files\u2026";
inline constexpr std::string_view kMessageFinalizing = "Finalizing installation\u2026";

// Receives events for the whole application. Implementations must be safe to
// call from the pipeline thread and deliver events in emission order.
class EventSink {
public:
    virtual ~EventSink() = default;
    // `payload_json` is the serialised payload. Failures are the sink's own affair.
    virtual void emit(std::string_view event, std::string payload_json) = 0;
};

struct ProgressPayload {
    std::string step_id;
    std::uint32_t percent = 0;
    std::string message;
};

// {"stepId":…,"percent":N,"message":…}, keys in that order, percent an integer.
std::string serialize_progress(const ProgressPayload& payload);
// The done payload: JSON null.
std::string serialize_done();
// {"message":…}
std::string serialize_error(std::string_view message);

// The pause after each ramp emission; injectable so tests do not wait.
using Sleep = std::function<void(std::chrono::milliseconds)>;
Sleep real_sleep();

inline constexpr std::chrono::milliseconds kRampPause{40};

void emit_progress(EventSink& sink, std::string_view step_id, std::uint32_t percent,
                   std::string_view message);

// Emits first, first+2, … while ≤ last, each followed by a 40 ms pause.
// A first percent above the last emits nothing.
void ramp_progress(EventSink& sink, const Sleep& sleep, std::string_view step_id,
                   std::string_view message, std::uint32_t first, std::uint32_t last);

void emit_done(EventSink& sink);
void emit_error(EventSink& sink, std::string_view message);

}  // namespace orlune
