#pragma once
// Inflates small deflate entries in one call with libdeflate, which is about
// twice as fast as streaming them through zlib. Only entries up to a fixed
// size take this road, so memory stays bounded whatever the archive holds;
// larger ones stream through libzip as before.

#include <zip.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "orlune/common/result.h"

struct libdeflate_decompressor;

namespace orlune {

class SmallEntryInflater {
public:
    // Entries whose stored and uncompressed sizes both fit take the fast road.
    static constexpr std::uint64_t kLimit = 8 * 1024 * 1024;

    SmallEntryInflater();
    ~SmallEntryInflater();
    SmallEntryInflater(const SmallEntryInflater&) = delete;
    SmallEntryInflater& operator=(const SmallEntryInflater&) = delete;

    static bool fits(const zip_stat_t& stat);

    // CRC-32 continued over more data (start with 0).
    static std::uint32_t crc32(std::uint32_t crc, const void* data, std::size_t size);

    // Reads the raw deflate stream of an entry opened with ZIP_FL_COMPRESSED
    // and inflates it. The data is returned even when its CRC-32 does not match
    // (then `crc_matches` is false), so that it can be written like the
    // streaming road writes it before it notices. Errors are the reader's text.
    struct Inflated {
        std::span<const std::uint8_t> data;
        bool crc_matches = false;
    };
    Result<Inflated> inflate(zip_file_t* raw_stream, const zip_stat_t& stat);
    // The same from the raw deflate stream where it lies, read in place.
    Result<Inflated> inflate(std::span<const std::uint8_t> compressed, const zip_stat_t& stat);

private:
    struct Free {
        void operator()(libdeflate_decompressor* d) const;
    };
    std::unique_ptr<libdeflate_decompressor, Free> decompressor_;
    std::vector<std::uint8_t> input_;
    std::vector<std::uint8_t> output_;
};

}  // namespace orlune
