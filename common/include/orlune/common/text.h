#pragma once
// Small UTF-8 text helpers shared by every subsystem.

#include <string>
#include <string_view>

namespace orlune {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates).
bool is_valid_utf8(std::string_view text);

// Replaces every ill-formed sequence with U+FFFD (one per maximal bad subpart).
std::string to_valid_utf8(std::string_view bytes);

// Removes Unicode White_Space code points from both ends of a UTF-8 text.
// Ill-formed bytes are never treated as white space.
std::string_view trim_unicode_whitespace(std::string_view text);

// True when the text is empty or holds only Unicode White_Space.
bool is_blank(std::string_view text);

}  // namespace orlune
