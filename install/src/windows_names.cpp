#include "orlune/install/windows_names.h"

#include <array>

#include "orlune/common/text.h"

namespace orlune {

namespace {

constexpr std::array<std::string_view, 6> kDeviceNames = {"CON", "PRN",    "AUX",
                                                          "NUL", "CONIN$", "CONOUT$"};
// Followed by one digit 0 to 9 or a superscript ¹ ² ³ (UTF-8).
constexpr std::array<std::string_view, 2> kNumberedDevices = {"COM", "LPT"};
constexpr std::array<std::string_view, 3> kSuperscriptDigits = {"\u00B9", "\u00B2", "\u00B3"};

bool is_forbidden_character(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
           c == '*';
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_device_number(std::string_view rest) {
    if (rest.size() == 1) return is_ascii_digit(rest[0]);
    for (const auto digit : kSuperscriptDigits)
        if (rest == digit) return true;
    return false;
}

// Windows looks at the part before the first dot, without trailing spaces.
bool is_reserved_device(std::string_view component) {
    std::string_view base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    for (const auto name : kDeviceNames)
        if (equals_ignoring_ascii_case(base, name)) return true;
    for (const auto prefix : kNumberedDevices)
        if (base.size() > prefix.size() &&
            equals_ignoring_ascii_case(base.substr(0, prefix.size()), prefix) &&
            is_device_number(base.substr(prefix.size())))
            return true;
    return false;
}

std::string fault(std::string_view component, std::string_view reason) {
    return "\"" + std::string(component) + "\"" + std::string(reason);
}

std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;  // not a continuation byte
    return count;
}

}  // namespace

std::optional<std::string> windows_name_fault(std::string_view component) {
    if (component == "." || component == "..") return std::nullopt;
    for (const char c : component)
        if (is_forbidden_character(c)) return fault(component, kForbiddenCharacter);
    if (!component.empty() && (component.back() == '.' || component.back() == ' '))
        return fault(component, kTrailingDotOrSpace);
    if (is_reserved_device(component)) return fault(component, kReservedDeviceName);
    return std::nullopt;
}

std::optional<std::string> short_name_fault(std::string_view component) {
    const std::size_t dot = component.find('.');
    const std::string_view base = component.substr(0, dot);
    if (dot != std::string_view::npos) {
        const std::string_view extension = component.substr(dot + 1);
        if (extension.find('.') != std::string_view::npos || code_points(extension) > 3)
            return std::nullopt;
    }
    if (code_points(base) > 8) return std::nullopt;
    std::size_t digits = 0;
    while (digits < base.size() && is_ascii_digit(base[base.size() - 1 - digits])) ++digits;
    if (digits == 0 || digits == base.size() || base[base.size() - 1 - digits] != '~')
        return std::nullopt;
    return fault(component, kShortNameShape);
}

}  // namespace orlune
