#include "orlune/release/manifest_reader.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "orlune/common/text.h"

// A small strict JSON reader written for the manifest alone: it reads the four
// known keys straight into the record, skips everything else without building
// it, and reports every fault with the key concerned and its line and column.
namespace orlune {
namespace {

constexpr std::string_view kPrefix = "Failed to read JSON: ";

class ManifestParser {
public:
    explicit ManifestParser(std::string_view text) : s_(text) {}

    Result<Manifest> run() {
        skip_ws();
        if (at_end()) return fail_at("unexpected end of input, expected a JSON object", pos_);
        if (s_[pos_] != '{') return fail_at("expected a JSON object", pos_);
        ++pos_;
        Manifest manifest;
        std::array<bool, 4> seen{};
        skip_ws();
        if (peek('}')) {
            ++pos_;
        } else {
            for (;;) {
                skip_ws();
                const std::size_t key_at = pos_;
                if (!peek('"')) return fail_at("expected a key string", pos_);
                std::string key;
                if (auto r = read_string(key); !r) return Error{r.error()};
                skip_ws();
                if (!peek(':')) return fail_at("expected ':' after key \"" + key + "\"", pos_);
                ++pos_;
                skip_ws();
                if (const auto field = known_field(key)) {
                    if (seen[*field]) return fail_at("duplicate key \"" + key + "\"", key_at);
                    seen[*field] = true;
                    if (auto r = read_known_value(key, manifest, *field); !r)
                        return Error{r.error()};
                } else if (auto r = skip_value(); !r) {
                    return Error{r.error()};
                }
                skip_ws();
                if (peek(',')) {
                    ++pos_;
                    continue;
                }
                if (peek('}')) {
                    ++pos_;
                    break;
                }
                if (at_end()) return fail_at("unexpected end of input inside the object", pos_);
                return fail_at("expected ',' or '}' after the value of key \"" + key + "\"", pos_);
            }
        }
        const std::size_t object_end = pos_;
        skip_ws();
        if (!at_end()) return fail_at("trailing characters after the object", pos_);
        // "url" is named first when both required keys are missing.
        if (!seen[0]) return fail_at("missing key \"url\"", object_end);
        if (!seen[2]) return fail_at("missing key \"sig\"", object_end);
        return manifest;
    }

private:
    static std::optional<std::size_t> known_field(std::string_view key) {
        if (key == "url") return 0;
        if (key == "sha256") return 1;
        if (key == "sig") return 2;
        if (key == "version") return 3;
        return std::nullopt;
    }

    Result<void> read_known_value(const std::string& key, Manifest& m, std::size_t field) {
        if (at_end())
            return fail_at("unexpected end of input, expected the value of key \"" + key + "\"",
                           pos_);
        if (!peek('"')) {
            return fail_at("invalid type for key \"" + key + "\": expected a string, found " +
                               value_kind(s_[pos_]),
                           pos_);
        }
        std::string* targets[] = {&m.url, &m.sha256, &m.sig, &m.version};
        return read_string(*targets[field]);
    }

    static std::string value_kind(char c) {
        switch (c) {
            case 'n':
                return "null";
            case 't':
            case 'f':
                return "a boolean";
            case '{':
                return "an object";
            case '[':
                return "an array";
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return "a number";
                return "an invalid value";
        }
    }

    bool at_end() const { return pos_ >= s_.size(); }
    bool peek(char c) const { return !at_end() && s_[pos_] == c; }

    void skip_ws() {
        while (!at_end() &&
               (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }

    Error fail_at(const std::string& what, std::size_t offset) const {
        return json_read_error(what, s_, offset);
    }

    Result<std::uint32_t> read_hex4() {
        if (s_.size() - pos_ < 4)
            return fail_at("unexpected end of input inside a \\u escape", s_.size());
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex_digit_value(s_[pos_]);
            if (h < 0) return fail_at("invalid \\u escape", pos_);
            v = v * 16 + static_cast<std::uint32_t>(h);
            ++pos_;
        }
        return v;
    }

    // At the opening quote. Decodes escapes; raw bytes must be UTF-8 without
    // control characters.
    Result<void> read_string(std::string& out) {
        out.clear();
        ++pos_;
        std::size_t run_start = pos_;
        const auto flush_run = [&](std::size_t end) -> Result<void> {
            const std::string_view run = s_.substr(run_start, end - run_start);
            if (!is_valid_utf8(run)) return fail_at("invalid UTF-8 in a string", run_start);
            out.append(run);
            return {};
        };
        for (;;) {
            if (at_end()) return fail_at("unexpected end of input inside a string", pos_);
            const char c = s_[pos_];
            if (c == '"') {
                if (auto r = flush_run(pos_); !r) return r;
                ++pos_;
                return {};
            }
            if (static_cast<unsigned char>(c) < 0x20)
                return fail_at("control character inside a string", pos_);
            if (c != '\\') {
                ++pos_;
                continue;
            }
            if (auto r = flush_run(pos_); !r) return r;
            const std::size_t escape_at = pos_;
            ++pos_;
            if (at_end()) return fail_at("unexpected end of input inside a string", pos_);
            const char e = s_[pos_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    auto first = read_hex4();
                    if (!first) return Error{first.error()};
                    std::uint32_t cp = *first;
                    if (cp >= 0xDC00 && cp <= 0xDFFF)
                        return fail_at("lone surrogate in a \\u escape", escape_at);
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (s_.substr(pos_, 2) != "\\u")
                            return fail_at("lone surrogate in a \\u escape", escape_at);
                        pos_ += 2;
                        auto second = read_hex4();
                        if (!second) return Error{second.error()};
                        if (*second < 0xDC00 || *second > 0xDFFF)
                            return fail_at("lone surrogate in a \\u escape", escape_at);
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                default:
                    return fail_at("invalid escape in a string", escape_at);
            }
            run_start = pos_;
        }
    }

    Result<void> skip_literal(std::string_view word) {
        if (s_.substr(pos_, word.size()) != word) return fail_at("invalid value", pos_);
        pos_ += word.size();
        return {};
    }

    Result<void> skip_number() {
        const std::size_t start = pos_;
        const auto digits = [&] {
            const std::size_t from = pos_;
            while (!at_end() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
            return pos_ - from;
        };
        if (peek('-')) ++pos_;
        if (peek('0')) {
            ++pos_;
        } else if (digits() == 0) {
            return fail_at("invalid number", start);
        }
        if (peek('.')) {
            ++pos_;
            if (digits() == 0) return fail_at("invalid number", start);
        }
        if (!at_end() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
            ++pos_;
            if (!at_end() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
            if (digits() == 0) return fail_at("invalid number", start);
        }
        return {};
    }

    // Skips one value of any kind. Nesting is tracked on the heap, so a deeply
    // nested member cannot exhaust the stack.
    Result<void> skip_value() {
        std::vector<char> open;  // '{' or '['
        std::string scratch;
        for (;;) {
            skip_ws();
            if (at_end()) return fail_at("unexpected end of input, expected a value", pos_);
            const char c = s_[pos_];
            bool value_done = true;
            if (c == '{' || c == '[') {
                open.push_back(c);
                ++pos_;
                skip_ws();
                if (peek(c == '{' ? '}' : ']')) {
                    ++pos_;
                    open.pop_back();
                } else {
                    value_done = false;
                    if (c == '{') {
                        if (auto r = skip_member_key(scratch); !r) return r;
                    }
                }
            } else if (c == '"') {
                if (auto r = read_string(scratch); !r) return r;
            } else if (c == 't') {
                if (auto r = skip_literal("true"); !r) return r;
            } else if (c == 'f') {
                if (auto r = skip_literal("false"); !r) return r;
            } else if (c == 'n') {
                if (auto r = skip_literal("null"); !r) return r;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                if (auto r = skip_number(); !r) return r;
            } else {
                return fail_at("invalid value", pos_);
            }
            if (!value_done) continue;
            // After a complete value: close containers or move to the next element.
            for (;;) {
                if (open.empty()) return {};
                skip_ws();
                const char close = open.back() == '{' ? '}' : ']';
                if (peek(close)) {
                    ++pos_;
                    open.pop_back();
                    continue;
                }
                if (peek(',')) {
                    ++pos_;
                    if (open.back() == '{') {
                        if (auto r = skip_member_key(scratch); !r) return r;
                    }
                    break;
                }
                if (at_end()) return fail_at("unexpected end of input inside a value", pos_);
                return fail_at(std::string("expected ',' or '") + close + "'", pos_);
            }
        }
    }

    Result<void> skip_member_key(std::string& scratch) {
        skip_ws();
        if (!peek('"')) return fail_at("expected a key string", pos_);
        if (auto r = read_string(scratch); !r) return r;
        skip_ws();
        if (!peek(':')) return fail_at("expected ':' after a key", pos_);
        ++pos_;
        return {};
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

}  // namespace

Error json_read_error(std::string_view what, std::string_view text, std::size_t offset) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    if (offset > text.size()) column += offset - text.size();
    return fail(std::string(kPrefix) + std::string(what) + " at line " + std::to_string(line) +
                ", column " + std::to_string(column));
}

Result<Manifest> read_manifest(std::string_view body) {
    return ManifestParser(body).run();
}

}  // namespace orlune
