#pragma once
// Reading a Content-Length header value.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orlune {

// A Content-Length value: surrounding white space removed, an optional "+",
// then ASCII digits only, fitting 64 bits. Anything else is unknown.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace orlune
