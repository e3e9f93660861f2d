#include "orlune/host/request.h"

#include <vector>

namespace orlune::host {
namespace {

// Walks the whole message event by event, building nothing: counts the
// nesting, notes the first repeated key, and picks out the envelope's `id`,
// `name` and the kind of its `args`. The library's event parser keeps its
// own nesting on the heap, so any depth is walked without recursion.
class EnvelopeScan final : public nlohmann::json_sax<Json> {
public:
    enum class Args { Absent, Object, Null, Other };

    std::optional<std::uint64_t> id;
    std::optional<std::string> page;
    std::optional<std::string> name;
    Args args = Args::Absent;
    bool is_object = false;
    bool too_deep = false;
    std::optional<std::string> repeated_in_envelope;
    std::optional<std::string> repeated_in_args;

    bool null() override { return value(Args::Null); }
    bool boolean(bool) override { return value(Args::Other); }
    bool number_integer(number_integer_t) override { return value(Args::Other); }
    bool number_unsigned(number_unsigned_t number) override {
        if (at_envelope_key("id") && !id) id = number;
        return value(Args::Other);
    }
    bool number_float(number_float_t, const string_t&) override { return value(Args::Other); }
    bool string(string_t& text) override {
        if (at_envelope_key("name") && !name) name = text;
        if (at_envelope_key("page") && !page) page = text;
        return value(Args::Other);
    }
    bool binary(binary_t&) override { return value(Args::Other); }

    bool start_object(std::size_t) override {
        if (depth_ == 0) is_object = true;
        if (at_envelope_key("args")) args = Args::Object;
        return enter();
    }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override {
        value(Args::Other);
        return enter();
    }
    bool end_array() override { return leave(); }

    bool key(string_t& key) override {
        if (depth_ > kMaxRequestDepth) return true;
        std::vector<std::string>& seen = keys_[depth_ - 1];
        for (const std::string& earlier : seen) {
            if (earlier != key) continue;
            auto& repeated = depth_ == 1 ? repeated_in_envelope : repeated_in_args;
            if (!repeated) repeated = key;
        }
        seen.push_back(key);
        if (depth_ == 1) envelope_key_ = key;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    bool at_envelope_key(std::string_view key) const { return depth_ == 1 && envelope_key_ == key; }

    // A value other than an object: at the envelope's `args`, what it is.
    bool value(Args kind) {
        if (at_envelope_key("args")) args = kind;
        return true;
    }

    bool enter() {
        ++depth_;
        if (depth_ > kMaxRequestDepth) {
            too_deep = true;
        } else {
            keys_.emplace_back();
        }
        return true;
    }

    bool leave() {
        if (depth_ <= kMaxRequestDepth) keys_.pop_back();
        --depth_;
        if (depth_ == 1) envelope_key_.clear();
        return true;
    }

    std::size_t depth_ = 0;
    std::string envelope_key_;
    // The keys seen so far in each open object, outermost first.
    std::vector<std::vector<std::string>> keys_;
};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skip_space(std::string_view text, std::size_t at) {
    while (at < text.size() && is_space(text[at])) ++at;
    return at;
}

// `at` is on the opening quote; returns the position after the closing one.
std::size_t end_of_string(std::string_view text, std::size_t at) {
    for (++at; at < text.size(); ++at) {
        if (text[at] == '\\')
            ++at;
        else if (text[at] == '"')
            return at + 1;
    }
    return text.size();
}

std::size_t end_of_value(std::string_view text, std::size_t at) {
    if (text[at] == '"') return end_of_string(text, at);
    if (text[at] == '{' || text[at] == '[') {
        std::size_t open = 0;
        while (at < text.size()) {
            const char c = text[at];
            if (c == '"') {
                at = end_of_string(text, at);
                continue;
            }
            if (c == '{' || c == '[') ++open;
            if (c == '}' || c == ']') --open;
            ++at;
            if (open == 0) break;
        }
        return at;
    }
    while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ']' &&
           !is_space(text[at]))
        ++at;
    return at;
}

// The text of the value of `key` in `object`, which the scan above has
// already read as one valid JSON object whose keys do not repeat.
std::string_view member_text(std::string_view object, std::string_view key) {
    std::size_t at = skip_space(object, 0) + 1;  // past '{'
    for (;;) {
        at = skip_space(object, at);
        if (at >= object.size() || object[at] != '"') return {};
        const std::size_t key_end = end_of_string(object, at);
        const std::string_view quoted = object.substr(at, key_end - at);
        // A key written with escapes is compared as the text it stands for.
        const bool matches = quoted.find('\\') == std::string_view::npos
                                 ? quoted.substr(1, quoted.size() - 2) == key
                                 : Json::parse(quoted).get_ref<const std::string&>() == key;
        at = skip_space(object, key_end) + 1;  // past ':'
        at = skip_space(object, at);
        const std::size_t value_end = end_of_value(object, at);
        if (matches) return object.substr(at, value_end - at);
        at = skip_space(object, value_end);
        if (at >= object.size() || object[at] != ',') return {};
        ++at;
    }
}

}  // namespace

std::string repeated_key_text(std::string_view key) {
    return std::string(kRepeatedKeyPrefix) + "`" + std::string(key) + "`" +
           std::string(kRepeatedKeySuffix);
}

ReadRequest read_request(std::string_view message) {
    EnvelopeScan scan;
    const bool parsed = Json::sax_parse(message, &scan);
    ReadRequest read;
    read.id = scan.id;
    if (!scan.is_object) read.id.reset();
    if (!read.id) return read;
    read.page = std::move(scan.page).value_or(std::string());

    // The JSON library takes a NUL byte for the end of the input; whatever
    // follows it would go unread.
    if (!parsed || message.find('\0') != std::string_view::npos) return read;
    if (scan.too_deep) {
        read.request = fail(std::string(kRequestTooDeep));
        return read;
    }
    if (scan.repeated_in_envelope) {
        read.request = fail(repeated_key_text(*scan.repeated_in_envelope));
        return read;
    }
    if (!scan.name) return read;
    if (scan.args == EnvelopeScan::Args::Other) return read;

    Request request;
    request.name = std::move(*scan.name);
    request.repeated_key = std::move(scan.repeated_in_args);
    if (scan.args == EnvelopeScan::Args::Object) {
        request.args_text = std::string(member_text(message, "args"));
        request.args = Json::parse(request.args_text);
    } else {
        request.args_text = "{}";
    }
    read.request = std::move(request);
    return read;
}

}  // namespace orlune::host
