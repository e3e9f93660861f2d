#pragma once

// The write gathering of an output file, the same on every system: small
// writes are gathered into one large buffer so that extracting many small
// chunks costs few system calls. A write at least kDirectWriteSize long, with
// nothing gathered before it, goes straight to the file: copying it into the
// buffer first would only add a pass over the bytes. Each system's
// OutputFile passes its own write_through(const char*, std::size_t), which
// writes all the bytes it is given or fails.

#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>

#include "orlune/common/result.h"

namespace orlune::platform {

class OutputBuffer {
public:
    static constexpr std::size_t kSize = 1024 * 1024;
    static constexpr std::size_t kDirectWriteSize = 64 * 1024;

    template <typename WriteThrough>
    Result<void> write(const char* bytes, std::size_t size, WriteThrough&& write_through) {
        // An empty entry may hand over a null pointer, which memcpy must never see.
        if (size == 0) return {};
        if (buffered_ + size > kSize) {
            if (auto flushed = flush(write_through); !flushed) return flushed;
        }
        if (size >= kSize || (buffered_ == 0 && size >= kDirectWriteSize))
            return write_through(bytes, size);
        if (!buffer_) buffer_.reset(new char[kSize]);  // made at the first write that gathers
        std::memcpy(buffer_.get() + buffered_, bytes, size);
        buffered_ += size;
        return {};
    }

    template <typename WriteThrough>
    Result<void> flush(WriteThrough&& write_through) {
        const std::size_t size = std::exchange(buffered_, 0);
        if (size == 0) return {};
        return write_through(buffer_.get(), size);
    }

private:
    std::unique_ptr<char[]> buffer_;
    std::size_t buffered_ = 0;
};

}  // namespace orlune::platform
