#include "registry_store.h"

#include <cstdio>

#include "orlune/common/text.h"

namespace orlune::platform::posix {

namespace {

void append_quoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
                    out += hex;
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

// Reads a quoted text at the start of `line`, advancing past it.
bool read_quoted(std::string_view& line, std::string& out) {
    if (line.empty() || line.front() != '"') return false;
    std::size_t i = 1;
    while (i < line.size()) {
        const char c = line[i++];
        if (c == '"') {
            line.remove_prefix(i);
            return true;
        }
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (i >= line.size()) return false;
        const char e = line[i++];
        switch (e) {
            case '\\':
                out.push_back('\\');
                break;
            case '"':
                out.push_back('"');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'x': {
                if (i + 2 > line.size()) return false;
                const int hi = hex_digit_value(line[i]);
                const int lo = hex_digit_value(line[i + 1]);
                if (hi < 0 || lo < 0) return false;
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    return false;
}

bool read_value(std::string_view line, RegistryValue& value) {
    if (!read_quoted(line, value.name)) return false;
    if (line.starts_with("=sz:")) {
        line.remove_prefix(4);
        std::string text;
        if (!read_quoted(line, text) || !line.empty()) return false;
        value.data = std::move(text);
        return true;
    }
    if (line.starts_with("=dword:")) {
        line.remove_prefix(7);
        if (line.size() != 8) return false;
        std::uint32_t number = 0;
        for (const char c : line) {
            const int digit = hex_digit_value(c);
            if (digit < 0) return false;
            number = number * 16 + static_cast<std::uint32_t>(digit);
        }
        value.data = number;
        return true;
    }
    return false;
}

}  // namespace

bool is_storable_key_path(std::string_view path) {
    if (path.empty()) return false;
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

Result<RegistryStore> RegistryStore::parse(std::string_view text) {
    RegistryStore store;
    // An index, not a pointer: adding keys moves the records.
    std::size_t current = 0;
    bool in_key = false;
    std::size_t line_number = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++line_number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[' && line.back() == ']' && line.size() > 2) {
            const RegistryKeyRecord& key = store.key(line.substr(1, line.size() - 2));
            current = static_cast<std::size_t>(&key - store.keys_.data());
            in_key = true;
            continue;
        }
        RegistryValue value;
        if (!in_key || !read_value(line, value))
            return fail("line " + std::to_string(line_number) + " is not a key or a value");
        set(store.keys_[current], value.name, std::move(value.data));
    }
    return store;
}

std::string RegistryStore::serialize() const {
    std::string out = "; Current user's registry (HKEY_CURRENT_USER) of the POSIX stand-in\n";
    for (const auto& key : keys_) {
        out += "\n[" + key.path + "]\n";
        for (const auto& value : key.values) {
            append_quoted(out, value.name);
            if (const auto* text = std::get_if<std::string>(&value.data)) {
                out += "=sz:";
                append_quoted(out, *text);
            } else {
                char number[16];
                std::snprintf(number, sizeof number, "=dword:%08x",
                              static_cast<unsigned>(std::get<std::uint32_t>(value.data)));
                out += number;
            }
            out.push_back('\n');
        }
    }
    return out;
}

RegistryKeyRecord& RegistryStore::key(std::string_view path) {
    for (auto& key : keys_)
        if (equals_ignoring_ascii_case(key.path, path)) return key;
    keys_.push_back({std::string(path), {}});
    return keys_.back();
}

const RegistryKeyRecord* RegistryStore::find_key(std::string_view path) const {
    for (const auto& key : keys_)
        if (equals_ignoring_ascii_case(key.path, path)) return &key;
    return nullptr;
}

void RegistryStore::set(RegistryKeyRecord& key, std::string_view name,
                        std::variant<std::string, std::uint32_t> data) {
    for (auto& value : key.values) {
        if (equals_ignoring_ascii_case(value.name, name)) {
            value.data = std::move(data);
            return;
        }
    }
    key.values.push_back({std::string(name), std::move(data)});
}

}  // namespace orlune::platform::posix
