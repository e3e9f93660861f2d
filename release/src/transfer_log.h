#pragma once
// The run log's lines about HTTP exchanges: one per response, naming its
// status and URL (and where a redirect sends the client), one for a request
// that got no response. Headers and bodies are never logged; the log itself
// takes the values out of the URLs' queries.

#include <string_view>

#include "orlune/common/run_log.h"

namespace orlune {

void log_response(RunLog& log, long status, std::string_view url);
// `target` is the resolved URL the redirect leads to; when it is empty,
// `not_followed` says why the redirect is not followed.
void log_redirect(RunLog& log, long status, std::string_view url, std::string_view target,
                  std::string_view not_followed);
void log_no_response(RunLog& log, std::string_view url, std::string_view description);

}  // namespace orlune
