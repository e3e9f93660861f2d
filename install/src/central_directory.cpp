#include "central_directory.h"

#include <libdeflate.h>

#include <algorithm>
#include <string>

#include "orlune/common/text.h"
#include "orlune/install/archive_names.h"

namespace orlune {

namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kZip64EndOfDirectory = 0x06064b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::size_t kEndOfDirectorySize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndOfDirectorySize = 56;
// The longest comment, the end record and the Zip64 locator before it.
constexpr std::size_t kEndSearchWindow = 0xFFFF + kEndOfDirectorySize + kZip64LocatorSize;
constexpr std::size_t kDirectoryEntrySize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint16_t kUtf8Flag = 1u << 11;
constexpr std::uint16_t kZip64Field = 0x0001;
constexpr std::uint16_t kUnicodePathField = 0x7075;
constexpr std::uint32_t kAll32 = 0xFFFFFFFF;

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

// A 32-bit field of the end record either holds the Zip64 record's value or
// says, all ones, that only the Zip64 record has it.
bool agrees(std::uint64_t value32, std::uint64_t all_ones, std::uint64_t value64) {
    return value32 == all_ones || value32 == value64;
}

// The directory that the end record at `at` describes, or nothing when no
// reader could take it: the directory does not lie before the record, or the
// Zip64 record cannot be read or disagrees with it. The Zip64 record counts
// whenever its locator stands before the end record, whatever the 32-bit
// fields say, because libzip reads it so.
std::optional<Directory> read_end_record(const Reader& in, std::uint64_t at) {
    Directory dir{in.le(at + 10, 2), in.le(at + 16, 4)};
    std::uint64_t size = in.le(at + 12, 4);
    if (at >= kZip64LocatorSize && in.le(at - kZip64LocatorSize, 4) == kZip64Locator) {
        const std::uint64_t record = in.le(at - kZip64LocatorSize + 8, 8);
        if (!in.has(record, kZip64EndOfDirectorySize) ||
            record + kZip64EndOfDirectorySize > at - kZip64LocatorSize ||
            in.le(record, 4) != kZip64EndOfDirectory)
            return std::nullopt;
        const Directory dir64{in.le(record + 32, 8), in.le(record + 48, 8)};
        const std::uint64_t size64 = in.le(record + 40, 8);
        if (!agrees(dir.entries, 0xFFFF, dir64.entries) ||
            !agrees(dir.offset, kAll32, dir64.offset) || !agrees(size, kAll32, size64))
            return std::nullopt;
        dir = dir64;
        size = size64;
    }
    if (dir.offset > at || size > at - dir.offset) return std::nullopt;
    return dir;
}

// The archive's end record is the last one. libzip looks for end records in
// the last 64 KiB and a little more, tries each and keeps the one it finds
// most consistent, so an archive with a second record that leads to a
// directory could show libzip other entries than ours: it is refused. An
// archive stored whole inside the package holds an end record too, but its
// directory offset counts from where that archive starts, so it leads to no
// directory record of ours; an empty directory shows no entries to differ.
std::optional<Directory> locate(const Reader& in) {
    if (in.size() < kEndOfDirectorySize) return std::nullopt;
    const std::uint64_t last = in.size() - kEndOfDirectorySize;
    const std::uint64_t first = in.size() > kEndSearchWindow ? in.size() - kEndSearchWindow : 0;
    std::optional<Directory> found;
    for (std::uint64_t at = last + 1; at-- > first;) {
        if (in.le(at, 4) != kEndOfDirectory) continue;
        const auto dir = read_end_record(in, at);
        if (!found) {
            if (!dir) return std::nullopt;
            found = dir;
        } else if (dir && dir->entries > 0 && in.has(dir->offset, 4) &&
                   in.le(dir->offset, 4) == kDirectoryEntry) {
            return std::nullopt;
        }
    }
    return found;
}

// One field of an entry's extra block: where its data starts, and its size.
struct ExtraField {
    std::uint64_t at = 0;
    std::uint64_t size = 0;
};

std::optional<ExtraField> find_extra(const Reader& in, std::uint64_t at, std::uint64_t size,
                                     std::uint16_t id) {
    const std::uint64_t end = at + size;
    while (at + 4 <= end) {
        const std::uint64_t field_size = in.le(at + 2, 2);
        if (at + 4 + field_size > end) return std::nullopt;
        if (in.le(at, 2) == id) return ExtraField{at + 4, field_size};
        at += 4 + field_size;
    }
    return std::nullopt;
}

// The Unicode Path field counts only when its CRC-32 is that of the raw name
// (an archiver that renamed the entry without updating it leaves a stale one).
std::optional<std::string_view> unicode_name(const Reader& in, std::uint64_t extra_at,
                                             std::uint64_t extra_size, std::string_view raw) {
    const auto field = find_extra(in, extra_at, extra_size, kUnicodePathField);
    if (!field || field->size < 5 || in.le(field->at, 1) != 1) return std::nullopt;
    const auto crc = static_cast<std::uint32_t>(in.le(field->at + 1, 4));
    if (libdeflate_crc32(0, raw.data(), raw.size()) != crc) return std::nullopt;
    return in.text(field->at + 5, field->size - 5);
}

// Where an entry's local record and data lie in the archive: [begin, end),
// the data from `data` on.
struct Span {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t data = 0;
};

Error unreadable() {
    return fail(std::string(kDirectoryUnreadable));
}

// The local record of an entry, from its header through its stored data.
// A header that lies beyond the archive gives nothing: libzip refuses that
// entry when it opens it. One with another signature fails the archive:
// libzip reads such a header without looking at its signature and would
// write the entry, which then must not slip past the overlap check.
Result<std::optional<Span>> local_span(const Reader& in, std::uint64_t offset,
                                       std::uint64_t compressed_size) {
    if (!in.has(offset, kLocalHeaderSize)) return std::optional<Span>();
    if (in.le(offset, 4) != kLocalHeader) return unreadable();
    const std::uint64_t header = kLocalHeaderSize + in.le(offset + 26, 2) + in.le(offset + 28, 2);
    if (!in.has(offset, header)) return std::optional<Span>();
    const std::uint64_t data = offset + header;
    return std::optional<Span>(
        Span{offset, data + std::min<std::uint64_t>(compressed_size, in.size() - data), data});
}

bool any_overlap(std::vector<Span>& spans) {
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.begin < b.begin; });
    std::uint64_t reached = 0;
    for (const Span& span : spans) {
        if (span.begin < reached) return true;
        reached = std::max(reached, span.end);
    }
    return false;
}

}  // namespace

std::string decoded_name(const RawEntryName& raw) {
    if (raw.unicode) return to_valid_utf8(*raw.unicode);
    return raw.utf8 ? to_valid_utf8(raw.bytes) : decode_cp437(raw.bytes);
}

Result<std::vector<RawEntryName>> read_raw_entry_names(std::span<const std::uint8_t> archive) {
    const Reader in(archive);
    const auto dir = locate(in);
    if (!dir) return unreadable();
    // Each entry takes at least 46 bytes: a count the buffer cannot hold is a lie.
    if (dir->entries > in.size() / kDirectoryEntrySize) return unreadable();
    std::vector<RawEntryName> names;
    std::vector<Span> spans;
    names.reserve(static_cast<std::size_t>(dir->entries));
    spans.reserve(static_cast<std::size_t>(dir->entries));
    std::uint64_t at = dir->offset;
    for (std::uint64_t i = 0; i < dir->entries; ++i) {
        if (!in.has(at, kDirectoryEntrySize) || in.le(at, 4) != kDirectoryEntry)
            return unreadable();
        const auto flags = static_cast<std::uint16_t>(in.le(at + 8, 2));
        std::uint64_t compressed_size = in.le(at + 20, 4);
        std::uint64_t uncompressed_size = in.le(at + 24, 4);
        const std::uint64_t name_size = in.le(at + 28, 2);
        const std::uint64_t extra_size = in.le(at + 30, 2);
        const std::uint64_t comment_size = in.le(at + 32, 2);
        std::uint64_t local_offset = in.le(at + 42, 4);
        const std::uint64_t name_at = at + kDirectoryEntrySize;
        const std::uint64_t extra_at = name_at + name_size;
        if (!in.has(name_at, name_size + extra_size)) return unreadable();

        // Sizes and offsets too large for 32 bits sit in the Zip64 field, in
        // this order, each only when its 32-bit slot is all ones.
        if (compressed_size == kAll32 || uncompressed_size == kAll32 || local_offset == kAll32) {
            const auto zip64 = find_extra(in, extra_at, extra_size, kZip64Field);
            std::uint64_t next = zip64 ? zip64->at : 0;
            const std::uint64_t end = zip64 ? zip64->at + zip64->size : 0;
            auto take = [&](std::uint64_t& value) {
                if (value != kAll32) return true;
                if (next + 8 > end) return false;
                value = in.le(next, 8);
                next += 8;
                return true;
            };
            if (!take(uncompressed_size) || !take(compressed_size) || !take(local_offset))
                return unreadable();
        }

        const std::string_view raw = in.text(name_at, name_size);
        RawEntryName& entry = names.emplace_back();
        entry.bytes = raw;
        entry.utf8 = (flags & kUtf8Flag) != 0;
        entry.unicode = unicode_name(in, extra_at, extra_size, raw);
        entry.method = static_cast<std::uint16_t>(in.le(at + 10, 2));
        entry.crc = static_cast<std::uint32_t>(in.le(at + 16, 4));
        entry.size = uncompressed_size;
        entry.compressed_size = compressed_size;
        const auto local = local_span(in, local_offset, compressed_size);
        if (!local) return fail(local.error());
        if (const std::optional<Span>& span = *local) {
            spans.push_back(*span);
            if (in.has(span->data, compressed_size))
                entry.stored_data = archive.subspan(static_cast<std::size_t>(span->data),
                                                    static_cast<std::size_t>(compressed_size));
        }
        at = extra_at + extra_size + comment_size;
    }
    if (any_overlap(spans)) return fail(std::string(kEntriesOverlap));
    return names;
}

}  // namespace orlune
