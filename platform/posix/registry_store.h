#pragma once
// The stand-in for HKEY_CURRENT_USER kept in one text file that a person can
// read and edit:
//
//   [Software\Microsoft\Windows\CurrentVersion\Uninstall\Orlune]
//   "DisplayName"=sz:"Orlune"
//   "NoModify"=dword:00000001
//
// Keys keep the order in which they were created and values the order in
// which they were first written. Names compare case-insensitively (ASCII), as
// the registry does. Inside quotes, \\ \" \n \r \t and \xHH escape bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orlune/common/result.h"

namespace orlune::platform::posix {

struct RegistryValue {
    std::string name;
    std::variant<std::string, std::uint32_t> data;  // REG_SZ or REG_DWORD
};

struct RegistryKeyRecord {
    std::string path;
    std::vector<RegistryValue> values;
};

class RegistryStore {
public:
    // Reads the file's text; a line that cannot be understood is refused
    // rather than silently dropped, so that nobody's data is lost on rewrite.
    static Result<RegistryStore> parse(std::string_view text);
    std::string serialize() const;

    // Finds the key or adds it at the end.
    RegistryKeyRecord& key(std::string_view path);
    const RegistryKeyRecord* find_key(std::string_view path) const;
    // Replaces the value's data in place, or appends the value.
    static void set(RegistryKeyRecord& key, std::string_view name,
                    std::variant<std::string, std::uint32_t> data);

    const std::vector<RegistryKeyRecord>& keys() const { return keys_; }

private:
    std::vector<RegistryKeyRecord> keys_;
};

// A key path the store can hold: not empty, no line break, no control byte.
bool is_storable_key_path(std::string_view path);

}  // namespace orlune::platform::posix
