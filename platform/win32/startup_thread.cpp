#include "orlune/platform/startup_thread.h"

#include <windows.h>

#include "orlune/platform/system_error.h"
#include "owners.h"

namespace orlune::platform {
namespace {

DWORD WINAPI run_work(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return 0;
}

}  // namespace

Result<void> run_on_startup_thread(std::size_t stack_size, const std::function<void()>& work) {
    // The size reserves the stack rather than committing it up front.
    win32::UniqueHandle thread(::CreateThread(nullptr, stack_size, run_work,
                                              const_cast<std::function<void()>*>(&work),
                                              STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread) return fail("cannot start the start-up thread: " + last_system_error_text());
    if (::WaitForSingleObject(thread.get(), INFINITE) != WAIT_OBJECT_0)
        return fail("cannot join the start-up thread: " + last_system_error_text());
    return {};
}

}  // namespace orlune::platform
