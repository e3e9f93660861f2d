#include "orlune/platform/startup_thread.h"

#include <pthread.h>

#include <cstring>

namespace orlune::platform {
namespace {

void* run_work(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return nullptr;
}

// Destroys the attribute object on every path.
class ThreadAttributes {
public:
    ThreadAttributes() : ok_(pthread_attr_init(&attr_) == 0) {}
    ~ThreadAttributes() {
        if (ok_) pthread_attr_destroy(&attr_);
    }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;
    bool ok() const { return ok_; }
    pthread_attr_t* get() { return &attr_; }

private:
    pthread_attr_t attr_{};
    bool ok_;
};

}  // namespace

Result<void> run_on_startup_thread(std::size_t stack_size, const std::function<void()>& work) {
    ThreadAttributes attributes;
    if (!attributes.ok()) return fail("cannot prepare the start-up thread");
    if (const int rc = pthread_attr_setstacksize(attributes.get(), stack_size); rc != 0)
        return fail(std::string("cannot size the start-up thread: ") + std::strerror(rc));
    pthread_t thread{};
    if (const int rc = pthread_create(&thread, attributes.get(), run_work,
                                      const_cast<std::function<void()>*>(&work));
        rc != 0)
        return fail(std::string("cannot start the start-up thread: ") + std::strerror(rc));
    if (const int rc = pthread_join(thread, nullptr); rc != 0)
        return fail(std::string("cannot join the start-up thread: ") + std::strerror(rc));
    return {};
}

}  // namespace orlune::platform
