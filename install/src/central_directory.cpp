#include "central_directory.h"

namespace orlune {

namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kZip64EndOfDirectory = 0x06064b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::size_t kEndOfDirectorySize = 22;
constexpr std::size_t kDirectoryEntrySize = 46;
constexpr std::uint16_t kUtf8Flag = 1u << 11;

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
    bool has(std::uint64_t offset, std::uint64_t size) const {
        return offset <= data_.size() && size <= data_.size() - offset;
    }
    std::uint64_t le(std::uint64_t offset, int bytes) const {
        std::uint64_t value = 0;
        for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | data_[offset + i];
        return value;
    }
    std::string_view text(std::uint64_t offset, std::uint64_t size) const {
        return {reinterpret_cast<const char*>(data_.data() + offset),
                static_cast<std::size_t>(size)};
    }
    std::size_t size() const { return data_.size(); }

private:
    std::span<const std::uint8_t> data_;
};

struct Directory {
    std::uint64_t entries = 0;
    std::uint64_t offset = 0;
};

std::optional<Directory> locate(const Reader& in) {
    if (in.size() < kEndOfDirectorySize) return std::nullopt;
    const std::size_t last = in.size() - kEndOfDirectorySize;
    const std::size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
    for (std::size_t at = last + 1; at-- > first;) {
        if (in.le(at, 4) != kEndOfDirectory) continue;
        Directory dir{in.le(at + 10, 2), in.le(at + 16, 4)};
        const bool zip64 = dir.entries == 0xFFFF || dir.offset == 0xFFFFFFFF;
        if (zip64 && at >= 20 && in.le(at - 20, 4) == kZip64Locator) {
            const std::uint64_t record = in.le(at - 20 + 8, 8);
            if (!in.has(record, 56) || in.le(record, 4) != kZip64EndOfDirectory)
                return std::nullopt;
            dir.entries = in.le(record + 32, 8);
            dir.offset = in.le(record + 48, 8);
        }
        return dir;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<RawEntryName>> read_raw_entry_names(
    std::span<const std::uint8_t> archive) {
    const Reader in(archive);
    const auto dir = locate(in);
    if (!dir) return std::nullopt;
    // Each entry takes at least 46 bytes: a count the buffer cannot hold is a lie.
    if (dir->entries > in.size() / kDirectoryEntrySize) return std::nullopt;
    std::vector<RawEntryName> names;
    names.reserve(static_cast<std::size_t>(dir->entries));
    std::uint64_t at = dir->offset;
    for (std::uint64_t i = 0; i < dir->entries; ++i) {
        if (!in.has(at, kDirectoryEntrySize) || in.le(at, 4) != kDirectoryEntry)
            return std::nullopt;
        const auto flags = static_cast<std::uint16_t>(in.le(at + 8, 2));
        const std::uint64_t name_size = in.le(at + 28, 2);
        const std::uint64_t extra_size = in.le(at + 30, 2);
        const std::uint64_t comment_size = in.le(at + 32, 2);
        if (!in.has(at + kDirectoryEntrySize, name_size)) return std::nullopt;
        names.push_back({in.text(at + kDirectoryEntrySize, name_size), (flags & kUtf8Flag) != 0});
        at += kDirectoryEntrySize + name_size + extra_size + comment_size;
    }
    return names;
}

}  // namespace orlune
