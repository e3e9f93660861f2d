#include "orlune/install/powershell_quote.h"

namespace orlune {

namespace {

// U+2018 to U+201B in UTF-8: E2 80 98, E2 80 99, E2 80 9A and E2 80 9B.
bool is_typographic_single_quote(std::string_view text, std::size_t at) {
    if (at + 2 >= text.size()) return false;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    return byte(0) == 0xE2 && byte(1) == 0x80 && byte(2) >= 0x98 && byte(2) <= 0x9B;
}

}  // namespace

std::string escape_single_quotes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_typographic_single_quote(text, i)) {
            const std::string_view quote = text.substr(i, 3);
            out.append(quote).append(quote);
            i += 2;
            continue;
        }
        out.push_back(text[i]);
        if (text[i] == '\'') out.push_back('\'');
    }
    return out;
}

}  // namespace orlune
