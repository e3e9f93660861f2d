#pragma once
// Small UTF-8 text helpers shared by every subsystem.

#include <string>
#include <string_view>

namespace orlune {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates).
bool is_valid_utf8(std::string_view text);

// Replaces every ill-formed sequence with U+FFFD (one per maximal bad subpart).
std::string to_valid_utf8(std::string_view bytes);

// The code points of a UTF-8 text, with U+FFFD for each ill-formed sequence
// exactly where to_valid_utf8 puts one.
std::u32string to_code_points(std::string_view bytes);

// Appends the UTF-8 form of one Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

// `text` with A-Z mapped to a-z; nothing else is folded.
std::string to_lower_ascii(std::string_view text);

// True when both are equal after mapping A-Z to a-z; nothing else is folded.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// The value of one hexadecimal digit of either case, or -1.
int hex_digit_value(char c);

// Removes Unicode White_Space code points from both ends of a UTF-8 text.
// Ill-formed bytes are never treated as white space.
std::string_view trim_unicode_whitespace(std::string_view text);

// True when the text is empty or holds only Unicode White_Space.
bool is_blank(std::string_view text);

}  // namespace orlune
