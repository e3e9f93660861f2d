#pragma once
// Reads one message of the page, {"id": n, "page": "...", "name": "...",
// "args": {...}},
// without trusting its shape: the nesting is counted before any tree is
// built, repeated keys are noticed, and the arguments are kept as the text
// that arrived, so that a strict reader sees exactly what the page sent.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orlune/common/result.h"
#include "orlune/host/commands.h"

namespace orlune::host {

// The page's deepest request is {"args":{"options":{…}}}: three levels. Far
// deeper messages are refused before a tree is built, because copying and
// writing a tree recurse once per level.
inline constexpr std::size_t kMaxRequestDepth = 32;

inline constexpr std::string_view kMalformedRequest = "malformed request";
inline constexpr std::string_view kRequestTooDeep =
    "malformed request: nested more than 32 levels deep";
// Followed by the key in backquotes and kRepeatedKeySuffix.
inline constexpr std::string_view kRepeatedKeyPrefix = "malformed request: key ";
inline constexpr std::string_view kRepeatedKeySuffix = " appears more than once";

struct Request {
    std::string name;
    // The `args` object as it arrived; "{}" when the message has none or null.
    std::string args_text;
    // The same object as a tree.
    Json args = Json::object();
    // The first key that occurs twice in one object inside `args`, if any.
    std::optional<std::string> repeated_key;
};

struct ReadRequest {
    // Nothing when the message names nobody to answer: no unsigned `id`.
    std::optional<std::uint64_t> id;
    // The mark of the document that asked (its `page` string; empty when the
    // message has none). Ids count from 1 again in each document, so an
    // answer is addressed to the id and the page together.
    std::string page;
    // The request, or the text it is refused with.
    Result<Request> request = fail(std::string(kMalformedRequest));
};

ReadRequest read_request(std::string_view message);

// "malformed request: key `name` appears more than once"
std::string repeated_key_text(std::string_view key);

}  // namespace orlune::host
