#pragma once
// The Mozilla root set fixed into the build: the only roots the product trusts.

#include <string_view>

namespace orlune {

std::string_view built_in_trusted_roots_pem();

}  // namespace orlune
