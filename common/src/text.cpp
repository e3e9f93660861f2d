#include "orlune/common/text.h"

#include <cstdint>
#include <optional>

namespace orlune {
namespace {

struct Decoded {
    char32_t code_point;
    std::size_t length;
};

// Decodes one well-formed UTF-8 sequence at `pos`, or nothing when ill-formed.
// `bad_length` receives the length of the maximal ill-formed subpart.
std::optional<Decoded> decode_at(std::string_view s, std::size_t pos, std::size_t& bad_length) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t lead = byte(pos);
    bad_length = 1;
    if (lead < 0x80) return Decoded{lead, 1};
    std::size_t need = 0;
    char32_t cp = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return std::nullopt;
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (pos + i >= s.size()) return std::nullopt;
        const std::uint8_t b = byte(pos + i);
        if (b < lo || b > hi) return std::nullopt;
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
        bad_length = i + 1;
    }
    return Decoded{cp, need + 1};
}

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0, bad = 0;
    while (pos < text.size()) {
        const auto d = decode_at(text, pos, bad);
        if (!d) return false;
        pos += d->length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    // A well-formed sequence encodes back to the same bytes.
    std::string out;
    out.reserve(bytes.size());
    for (const char32_t cp : to_code_points(bytes)) append_utf8(out, cp);
    return out;
}

std::u32string to_code_points(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    std::size_t pos = 0, bad = 0;
    while (pos < bytes.size()) {
        if (const auto d = decode_at(bytes, pos, bad)) {
            out.push_back(d->code_point);
            pos += d->length;
        } else {
            out.push_back(U'\uFFFD');
            pos += bad;
        }
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

namespace {
char lower_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
}  // namespace

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower_ascii(c);
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    return true;
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t begin = 0, bad = 0;
    while (begin < text.size()) {
        const auto d = decode_at(text, begin, bad);
        if (!d || !is_white_space(d->code_point)) break;
        begin += d->length;
    }
    // Walk forward once more to find the last non-white code point's end.
    std::size_t end = begin, pos = begin;
    while (pos < text.size()) {
        const auto d = decode_at(text, pos, bad);
        const std::size_t len = d ? d->length : bad;
        if (!d || !is_white_space(d->code_point)) end = pos + len;
        pos += len;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) {
    return trim_unicode_whitespace(text).empty();
}

}  // namespace orlune
