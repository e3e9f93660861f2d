#pragma once
// Writes ZIP archives byte by byte, for what a well-behaved archiver never
// writes: sizes that lie, entries that share one local record, extra fields
// of the test's choosing.

#include <zlib.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orlune::testing_support {

inline std::string le16(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

inline std::string le32(std::uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}

inline std::string le64(std::uint64_t v) {
    return le32(static_cast<std::uint32_t>(v)) + le32(static_cast<std::uint32_t>(v >> 32));
}

inline std::uint32_t crc_of(std::string_view data) {
    return static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Raw deflate (no zlib header), as ZIP stores it.
inline std::string raw_deflate(std::string_view data) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return out;
}

struct RawEntry {
    std::string name;    // the name's bytes as stored
    std::string stored;  // the data as it sits in the archive
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint32_t size = 0;  // the declared uncompressed size
    std::string extra;       // the extra field block, in both headers
    // The local record this central entry points at: its own by default, or
    // that of an earlier entry (then no record of its own is written).
    std::size_t shares_local_of = std::numeric_limits<std::size_t>::max();
    // Or an offset of the test's choosing (then no record of its own either).
    std::optional<std::uint32_t> local_offset;
    std::uint32_t local_signature = 0x04034b50;  // "PK\3\4"
};

// The entry's local header, name, extra block and stored data.
inline std::string local_record(const RawEntry& e) {
    return le32(e.local_signature) + le16(20) + le16(e.flags) + le16(e.method) + le32(0) +
           le32(e.crc) + le32(static_cast<std::uint32_t>(e.stored.size())) + le32(e.size) +
           le16(static_cast<std::uint32_t>(e.name.size())) +
           le16(static_cast<std::uint32_t>(e.extra.size())) + e.name + e.extra + e.stored;
}

inline RawEntry stored_entry(std::string name, std::string data) {
    RawEntry e{.name = std::move(name), .method = 0};
    e.crc = crc_of(data);
    e.size = static_cast<std::uint32_t>(data.size());
    e.stored = std::move(data);
    return e;
}

inline RawEntry deflated_entry(std::string name, const std::string& data) {
    RawEntry e{.name = std::move(name), .stored = raw_deflate(data), .method = 8};
    e.crc = crc_of(data);
    e.size = static_cast<std::uint32_t>(data.size());
    return e;
}

// One extra field: id, size, data.
inline std::string extra_field(std::uint16_t id, const std::string& data) {
    return le16(id) + le16(static_cast<std::uint32_t>(data.size())) + data;
}

// The entry's central-directory record, its local record at `offset`.
inline std::string central_record(const RawEntry& e, std::uint32_t offset) {
    return le32(0x02014b50) + le16(20) + le16(20) + le16(e.flags) + le16(e.method) + le32(0) +
           le32(e.crc) + le32(static_cast<std::uint32_t>(e.stored.size())) + le32(e.size) +
           le16(static_cast<std::uint32_t>(e.name.size())) +
           le16(static_cast<std::uint32_t>(e.extra.size())) + le16(0) + le16(0) + le16(0) +
           le32(0) + le32(offset) + e.name + e.extra;
}

// Where a central directory lies, and how many records it holds.
struct DirectoryPlace {
    std::uint64_t entries = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

// The end-of-central-directory record.
inline std::string end_record(const DirectoryPlace& d) {
    const auto count = static_cast<std::uint32_t>(d.entries);
    return le32(0x06054b50) + le16(0) + le16(0) + le16(count) + le16(count) +
           le32(static_cast<std::uint32_t>(d.size)) + le32(static_cast<std::uint32_t>(d.offset)) +
           le16(0);
}

// The Zip64 end-of-central-directory record, written at offset `at`, and
// its locator after it.
inline std::string zip64_end_records(const DirectoryPlace& d, std::uint64_t at) {
    return le32(0x06064b50) + le64(44) + le16(45) + le16(45) + le32(0) + le32(0) + le64(d.entries) +
           le64(d.entries) + le64(d.size) + le64(d.offset) + le32(0x07064b50) + le32(0) + le64(at) +
           le32(1);
}

// Appends the entries' central records to `out`; each entry's local record
// lies at its offset.
inline DirectoryPlace append_directory(std::string& out, const std::vector<RawEntry>& entries,
                                       const std::vector<std::uint32_t>& offsets) {
    DirectoryPlace place{entries.size(), 0, out.size()};
    for (std::size_t i = 0; i < entries.size(); ++i) out += central_record(entries[i], offsets[i]);
    place.size = out.size() - place.offset;
    return place;
}

// The entries' local records, in order, appended to `out`; their offsets.
inline std::vector<std::uint32_t> append_local_records(std::string& out,
                                                       const std::vector<RawEntry>& entries) {
    std::vector<std::uint32_t> offsets(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const RawEntry& e = entries[i];
        if (e.local_offset) {
            offsets[i] = *e.local_offset;
            continue;
        }
        if (e.shares_local_of < i) {
            offsets[i] = offsets[e.shares_local_of];
            continue;
        }
        offsets[i] = static_cast<std::uint32_t>(out.size());
        out += local_record(e);
    }
    return offsets;
}

inline std::vector<std::uint8_t> write_raw_zip(const std::vector<RawEntry>& entries) {
    std::string out;
    const auto offsets = append_local_records(out, entries);
    out += end_record(append_directory(out, entries, offsets));
    return {out.begin(), out.end()};
}

// Bytes from hexadecimal digits.
inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

}  // namespace orlune::testing_support
