#pragma once
// Path texts are UTF-8 everywhere in portable code; this is how they are joined.

#include <string>
#include <string_view>

namespace orlune::platform {

// The separator that this platform puts between path components:
// '\' on Windows, '/' elsewhere.
char path_separator();

// `base` + separator + `name`; no separator is doubled when `base` already ends with one.
std::string join_path(std::string_view base, std::string_view name);

}  // namespace orlune::platform
