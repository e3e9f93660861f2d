/*
 * Pins down the strict base64 decoder with a table of inputs and exact error texts, then checks
 * the encoder by sending its output back through that decoder. The error texts are part of what is
 * tested, down to the symbol's decimal byte value and its offset, so a reworded message fails
 * here.
 */
#include <gtest/gtest.h>

#include "orlune/release/base64.h"

namespace orlune {
namespace {

// When `ok` is set, `bytes_or_error` holds the decoded bytes, which may contain NULs; otherwise it
// holds the whole error text.
struct DecodeCase {
    const char* name;
    std::string text;
    std::string bytes_or_error;
    bool ok;
};

// A valid 64-byte signature text: 86 symbols then "==".
const std::string kSig88 = std::string(85, 'A') + "Q==";

TEST(Base64Decode, FollowsTheStrictAlphabetAndPaddingRules) {
    // Unused low bits of the last symbol must be zero. In "Zg==" the g is 32 (100000), whose top
    // two bits finish the byte; in "Zh==" the h is 33 (100001), so a stray bit remains and symbol
    // 104 at offset 1 is refused. The Q that ends kSig88 is 16 (010000), which makes the 64th byte
    // 0x01.
    const DecodeCase cases[] = {
        {"empty", "", "", true},
        {"one byte", "Zg==", "f", true},
        {"two bytes", "Zm8=", "fo", true},
        {"three bytes", "Zm9v", "foo", true},
        {"plus and slash", "+/+/", "\xfb\xff\xbf", true},
        {"line break inside", "Zm9v\nYmFy", "Invalid symbol 10, offset 4.", false},
        {"space inside", "Zm 9v", "Invalid symbol 32, offset 2.", false},
        {"url-safe minus", "Zm-v", "Invalid symbol 45, offset 2.", false},
        {"url-safe underscore", "Zm_v", "Invalid symbol 95, offset 2.", false},
        {"non-ascii byte", "Zm\xc3\xa9", "Invalid symbol 195, offset 2.", false},
        {"padding first", "=Zm9", "Invalid symbol 61, offset 0.", false},
        {"data after padding", "Zg==Zg==", "Invalid symbol 61, offset 2.", false},
        {"padding after a full group", "Zm9v=", "Invalid symbol 61, offset 4.", false},
        {"bad byte after padding", "Zg=\n", "Invalid symbol 10, offset 3.", false},
        {"single symbol", "Z", "Invalid input length: 1", false},
        {"single symbol padded", "Zm9vZ===", "Invalid input length: 5", false},
        {"padding missing", "Zg", "Invalid padding", false},
        {"padding short", "Zg=", "Invalid padding", false},
        {"padding long", "Zm8==", "Invalid padding", false},
        {"last symbol of one byte has bits", "Zh==", "Invalid last symbol 104, offset 1.", false},
        {"last symbol of two bytes has bits", "Zm9=", "Invalid last symbol 57, offset 2.", false},
        {"64 bytes", kSig88, std::string(63, '\0') + "\x01", true},
        {"64 bytes without padding", kSig88.substr(0, 86), "Invalid padding", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = decode_base64_strict(c.text);
        ASSERT_EQ(result.ok(), c.ok) << (result.ok() ? "" : result.error());
        if (c.ok) {
            EXPECT_EQ(std::string(result->begin(), result->end()), c.bytes_or_error);
        } else {
            EXPECT_EQ(result.error(), c.bytes_or_error);
        }
    }
}

// The array grows by one byte a round, from 0 to 69, so each remainder of the length divided by 3
// comes up many times.
TEST(Base64Encode, RoundTripsEveryTailLength) {
    std::vector<std::uint8_t> bytes;
    for (int n = 0; n < 70; ++n) {
        auto decoded = decode_base64_strict(encode_base64(bytes));
        ASSERT_TRUE(decoded.ok()) << n;
        EXPECT_EQ(*decoded, bytes);
        bytes.push_back(static_cast<std::uint8_t>(n * 37 + 11));
    }
    // One full group "Zm9v", then a tail of one byte, "Yg==".
    EXPECT_EQ(encode_base64(std::vector<std::uint8_t>{'f', 'o', 'o', 'b'}), "Zm9vYg==");
}

}  // namespace
}  // namespace orlune
