#include "small_entry_inflater.h"

#include <libdeflate.h>

#include <new>

#include "zip_error.h"

namespace orlune {

void SmallEntryInflater::Free::operator()(libdeflate_decompressor* d) const {
    libdeflate_free_decompressor(d);
}

SmallEntryInflater::SmallEntryInflater() : decompressor_(libdeflate_alloc_decompressor()) {
    if (!decompressor_) throw std::bad_alloc();
}

SmallEntryInflater::~SmallEntryInflater() = default;

std::uint32_t SmallEntryInflater::crc32(std::uint32_t crc, const void* data, std::size_t size) {
    return libdeflate_crc32(crc, data, size);
}

bool SmallEntryInflater::fits(const zip_stat_t& stat) {
    const auto needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    return (stat.valid & needed) == needed && stat.comp_method == ZIP_CM_DEFLATE &&
           stat.size <= kLimit && stat.comp_size <= kLimit;
}

Result<SmallEntryInflater::Inflated> SmallEntryInflater::inflate(zip_file_t* raw_stream,
                                                                 const zip_stat_t& stat) {
    // The buffer only grows, up to kLimit, and serves every entry.
    if (input_.size() < stat.comp_size) input_.resize(stat.comp_size);
    std::uint64_t got = 0;
    while (got < stat.comp_size) {
        const zip_int64_t n = zip_fread(raw_stream, input_.data() + got, stat.comp_size - got);
        if (n < 0) return fail(zip_file_strerror(raw_stream));
        if (n == 0) return fail(zip_error_text(ZIP_ER_EOF));
        got += static_cast<std::uint64_t>(n);
    }
    return inflate(std::span<const std::uint8_t>(input_.data(), stat.comp_size), stat);
}

Result<SmallEntryInflater::Inflated> SmallEntryInflater::inflate(
    std::span<const std::uint8_t> compressed, const zip_stat_t& stat) {
    // Like the input buffer, the output buffer only grows, up to kLimit.
    if (output_.size() < stat.size) output_.resize(stat.size);
    std::size_t consumed = 0;
    std::size_t produced = 0;
    const auto outcome =
        libdeflate_deflate_decompress_ex(decompressor_.get(), compressed.data(), compressed.size(),
                                         output_.data(), stat.size, &consumed, &produced);
    if (outcome == LIBDEFLATE_INSUFFICIENT_SPACE) return fail(zip_error_text(ZIP_ER_INCONS));
    if (outcome != LIBDEFLATE_SUCCESS) return fail(zip_error_text(ZIP_ER_COMPRESSED_DATA));
    // The stream must end where the entry's stored data ends: bytes after it
    // would be data that no reader writes, hidden behind the declared size.
    if (produced != stat.size || consumed != compressed.size())
        return fail(zip_error_text(ZIP_ER_INCONS));

    const std::span<const std::uint8_t> data(output_.data(), produced);
    const bool crc_matches = libdeflate_crc32(0, data.data(), data.size()) == stat.crc;
    return Inflated{data, crc_matches};
}

}  // namespace orlune
