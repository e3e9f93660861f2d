#pragma once
// SHA-256 of a buffer that grows while it is hashed: a thread of its own
// hashes what the writer has published, trailing it, so that receiving and
// hashing overlap and the digest is ready soon after the last byte.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "orlune/release/digest.h"

namespace orlune {

class TrailingDigest {
public:
    // Starts the hashing thread; where no thread can be started, publish()
    // hashes on the writer's thread instead.
    TrailingDigest();
    // Stops the thread without finishing the digest.
    ~TrailingDigest();
    TrailingDigest(const TrailingDigest&) = delete;
    TrailingDigest& operator=(const TrailingDigest&) = delete;

    // The first `size` bytes at `data` are final and may be hashed. `size`
    // never shrinks, and the bytes stay where they are until catch_up() has
    // returned; only then may the writer move the buffer and publish it anew.
    void publish(const std::uint8_t* data, std::size_t size);
    // Waits until every published byte is hashed.
    void catch_up();
    // The digest text of every published byte; the digest is then spent.
    // Empty only when the crypto library failed, which matches no digest.
    std::string finish_hex();

private:
    void hash_published();
    bool has_work() const;

    // The thread hashes at least this much at a time, so that it is woken a
    // few hundred times for a large package rather than once per read.
    static constexpr std::size_t kBatch = std::size_t{1} << 20;

    Sha256Stream stream_;
    std::mutex mutex_;
    std::condition_variable work_;       // the writer published, or wants it all hashed
    std::condition_variable hashed_up_;  // everything published is hashed
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t hashed_ = 0;
    bool draining_ = false;  // hash the rest now, however small
    bool stopping_ = false;
    bool abandoned_ = false;
    std::thread thread_;
};

}  // namespace orlune
