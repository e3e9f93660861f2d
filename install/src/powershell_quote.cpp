#include "orlune/install/powershell_quote.h"

namespace orlune {

std::string escape_single_quotes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (const char c : text) {
        out.push_back(c);
        if (c == '\'') out.push_back('\'');
    }
    return out;
}

}  // namespace orlune
