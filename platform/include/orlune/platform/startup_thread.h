#pragma once
// Runs one piece of start-up work on a short-lived thread with a stack of
// the given size, and waits for it.

#include <cstddef>
#include <functional>

#include "orlune/common/result.h"

namespace orlune::platform {

// Fails when the thread cannot be created or joined.
Result<void> run_on_startup_thread(std::size_t stack_size, const std::function<void()>& work);

}  // namespace orlune::platform
