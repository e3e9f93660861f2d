#include "transfer_log.h"

#include <string>

namespace orlune {

void log_response(RunLog& log, long status, std::string_view url) {
    log.write("HTTP " + std::to_string(status) + " from " + std::string(url));
}

void log_redirect(RunLog& log, long status, std::string_view url, std::string_view target,
                  std::string_view not_followed) {
    std::string line = "HTTP " + std::to_string(status) + " from " + std::string(url);
    if (!target.empty())
        line += ", redirect to " + std::string(target);
    else
        line += ", redirect not followed: " + std::string(not_followed);
    log.write(line);
}

void log_no_response(RunLog& log, std::string_view url, std::string_view description) {
    log.write("HTTP GET " + std::string(url) + " got no response: " + std::string(description));
}

}  // namespace orlune
