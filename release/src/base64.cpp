#include "orlune/release/base64.h"

#include <array>

namespace orlune {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_table() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) v = -1;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}
constexpr auto kTable = make_table();

Error invalid_symbol(unsigned char byte, std::size_t offset) {
    return fail("Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) +
                ".");
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text) {
    // Symbols first, then at most the padding; anything else in between is a
    // symbol out of place, reported at its offset.
    std::size_t symbols = 0;
    while (symbols < text.size() && text[symbols] != '=') {
        const auto byte = static_cast<unsigned char>(text[symbols]);
        if (kTable[byte] < 0) return invalid_symbol(byte, symbols);
        ++symbols;
    }
    for (std::size_t i = symbols; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '=') continue;
        // Data after padding: the first "=" stood where none may.
        if (kTable[byte] < 0) return invalid_symbol(byte, i);
        return invalid_symbol('=', symbols);
    }
    const std::size_t padding = text.size() - symbols;
    const std::size_t tail = symbols % 4;
    if (tail == 1) return fail("Invalid input length: " + std::to_string(symbols));
    // A full last group takes no padding: its first "=" is out of place.
    if (tail == 0 && padding > 0) return invalid_symbol('=', symbols);
    if (tail != 0 && padding != 4 - tail) return fail("Invalid padding");

    if (tail != 0) {
        const auto last = static_cast<unsigned char>(text[symbols - 1]);
        const unsigned unused_mask = tail == 2 ? 0x0F : 0x03;
        if ((static_cast<unsigned>(kTable[last]) & unused_mask) != 0) {
            return fail("Invalid last symbol " + std::to_string(last) + ", offset " +
                        std::to_string(symbols - 1) + ".");
        }
    }

    std::vector<std::uint8_t> out;
    out.reserve(symbols / 4 * 3 + 2);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        accumulator = (accumulator << 6) |
                      static_cast<std::uint32_t>(kTable[static_cast<unsigned char>(text[i])]);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(accumulator >> bits));
            accumulator &= (1u << bits) - 1;
        }
    }
    return out;
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t v = bytes[i] << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

}  // namespace orlune
