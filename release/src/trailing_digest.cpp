#include "orlune/release/trailing_digest.h"

#include <algorithm>
#include <span>
#include <system_error>

namespace orlune {

TrailingDigest::TrailingDigest() {
    try {
        thread_ = std::thread([this] { hash_published(); });
    } catch (const std::system_error&) {
        // No thread to spare: publish() hashes inline instead.
    }
}

TrailingDigest::~TrailingDigest() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        abandoned_ = true;
    }
    work_.notify_one();
    thread_.join();
}

bool TrailingDigest::has_work() const {
    if (abandoned_) return false;
    const std::size_t pending = size_ - hashed_;
    return pending >= kBatch || (pending > 0 && (draining_ || stopping_));
}

// The thread reads bytes [hashed_, size_) outside the lock: the writer only
// appends beyond size_ meanwhile, and before it moves the buffer it waits in
// catch_up() until hashed_ has reached size_, when nothing is being read.
void TrailingDigest::hash_published() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return has_work() || stopping_; });
        if (!has_work()) return;  // stopping, and nothing (more) to hash
        const std::uint8_t* from = data_ + hashed_;
        const std::size_t length = size_ - hashed_;
        lock.unlock();
        stream_.update(std::span(from, length));
        lock.lock();
        hashed_ += length;
        if (hashed_ == size_) hashed_up_.notify_all();
    }
}

void TrailingDigest::publish(const std::uint8_t* data, std::size_t size) {
    if (!thread_.joinable()) {
        stream_.update(std::span(data + hashed_, size - hashed_));
        hashed_ = size;
        return;
    }
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        data_ = data;
        size_ = size;
        wake = has_work();
    }
    if (wake) work_.notify_one();
}

void TrailingDigest::catch_up() {
    if (!thread_.joinable()) return;
    std::unique_lock lock(mutex_);
    draining_ = true;
    work_.notify_one();
    hashed_up_.wait(lock, [this] { return hashed_ == size_; });
    draining_ = false;
}

std::string TrailingDigest::finish_hex() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_one();
        thread_.join();
    }
    return stream_.finish_hex();
}

}  // namespace orlune
