#pragma once
// The stack of the thread that builds the application description.

#include <cstddef>

namespace orlune::host {

inline constexpr std::size_t kStartupThreadStack = 8u * 1024u * 1024u;

}  // namespace orlune::host
