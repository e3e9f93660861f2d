#include "orlune/platform/registry.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "utf16.h"

namespace orlune::platform {
namespace {

// A private key under HKCU\Software for each test, deleted afterwards.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        sub_key_ = "Software\\OrluneTests\\" + std::to_string(::GetCurrentProcessId()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, win32::to_utf16(sub_key_).c_str());
    }

    struct Value {
        DWORD type = 0;
        std::vector<BYTE> data;
    };

    // Reads a value back through RegGetValueW, with its raw stored size.
    Value read(const std::string& name) const {
        const std::wstring key = win32::to_utf16(sub_key_);
        const std::wstring value = win32::to_utf16(name);
        Value out;
        DWORD size = 0;
        const DWORD flags = RRF_RT_ANY | RRF_NOEXPAND;
        EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), flags, &out.type,
                                 nullptr, &size),
                  ERROR_SUCCESS)
            << name;
        out.data.resize(size);
        EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), flags, &out.type,
                                 out.data.data(), &size),
                  ERROR_SUCCESS)
            << name;
        out.data.resize(size);
        return out;
    }

    // The names the key holds, sorted: the system decides the listing order.
    std::vector<std::string> value_names() const {
        HKEY key = nullptr;
        std::vector<std::string> names;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, win32::to_utf16(sub_key_).c_str(), 0, KEY_READ,
                            &key) != ERROR_SUCCESS) {
            return names;
        }
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];
            DWORD length = 256;
            if (::RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS) {
                break;
            }
            names.push_back(win32::to_utf8(std::wstring_view(name, length)));
        }
        ::RegCloseKey(key);
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::vector<BYTE> utf16_with_nul(const std::wstring& text) {
        const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
        return std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
    }

    std::string sub_key_;
};

TEST_F(Registry, StringValuesAreUtf16WithTheirTerminatingNul) {
    auto key = create_hkcu_key(sub_key_);
    ASSERT_TRUE(key) << key.error();
    const struct {
        const char* name;
        const char* text;
        std::wstring expected;
    } cases[] = {
        {"DisplayName", "Orlune", L"Orlune"},
        {"Empty", "", L""},
        {"Orlune", "\"C:\\Users\\ann\\App Data\\O'Neil\\Orlune.exe\"",
         L"\"C:\\Users\\ann\\App Data\\O'Neil\\Orlune.exe\""},
        {"N\xC3\xA4me \xE2\x9C\x93", "\xC3\x98rl\xC3\xBCne \xF0\x9F\x98\x80",
         L"\u00d8rl\u00fcne \xD83D\xDE00"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(key->set_string(c.name, c.text)) << c.name;
        const Value value = read(c.name);
        EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ)) << c.name;
        EXPECT_EQ(value.data, utf16_with_nul(c.expected)) << c.name;
    }
}

TEST_F(Registry, DwordValuesAreFourLittleEndianBytes) {
    auto key = create_hkcu_key(sub_key_);
    ASSERT_TRUE(key) << key.error();
    ASSERT_TRUE(key->set_dword("NoModify", 1));
    ASSERT_TRUE(key->set_dword("Wide", 0x12345678));
    EXPECT_EQ(read("NoModify").type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(read("NoModify").data, (std::vector<BYTE>{1, 0, 0, 0}));
    EXPECT_EQ(read("Wide").data, (std::vector<BYTE>{0x78, 0x56, 0x34, 0x12}));
}

// Every value written is there; reopening the key keeps them all and a second
// write replaces only its own value's data.
TEST_F(Registry, ReopeningKeepsValuesAndReplacesData) {
    const std::vector<std::string> names = {
        "DisplayName",     "DisplayVersion",       "Publisher", "InstallLocation", "DisplayIcon",
        "UninstallString", "QuietUninstallString", "NoModify",  "NoRepair"};
    {
        auto key = create_hkcu_key(sub_key_);
        ASSERT_TRUE(key) << key.error();
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i < 7) {
                ASSERT_TRUE(key->set_string(names[i], "first"));
            } else {
                ASSERT_TRUE(key->set_dword(names[i], 1));
            }
        }
    }
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(value_names(), sorted);

    auto again = create_hkcu_key(sub_key_);
    ASSERT_TRUE(again) << again.error();
    ASSERT_TRUE(again->set_string("DisplayVersion", "2.0.0"));
    EXPECT_EQ(read("DisplayVersion").data, utf16_with_nul(L"2.0.0"));
    EXPECT_EQ(read("DisplayName").data, utf16_with_nul(L"first"));
    EXPECT_EQ(value_names(), sorted);
}

TEST_F(Registry, NestedKeysAreCreatedAndBadNamesFail) {
    auto nested = create_hkcu_key(sub_key_ + "\\Microsoft\\Windows\\CurrentVersion\\Run");
    ASSERT_TRUE(nested) << nested.error();
    ASSERT_TRUE(nested->set_string("Orlune", "x"));

    // A key name longer than the system's 255-character limit.
    const auto too_long = create_hkcu_key(sub_key_ + "\\" + std::string(300, 'k'));
    ASSERT_FALSE(too_long);
    EXPECT_NE(too_long.error().find("(os error "), std::string::npos) << too_long.error();
}

}  // namespace
}  // namespace orlune::platform
