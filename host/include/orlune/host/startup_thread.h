#pragma once
// Runs one piece of start-up work on a short-lived thread with a stack of
// the given size, and waits for it.

#include <cstddef>
#include <functional>

#include "orlune/common/result.h"

namespace orlune::host {

inline constexpr std::size_t kStartupThreadStack = 8u * 1024u * 1024u;

// Fails when the thread cannot be created or joined.
Result<void> run_on_startup_thread(std::size_t stack_size, const std::function<void()>& work);

}  // namespace orlune::host
