#pragma once
// The current user's registry hive (HKEY_CURRENT_USER). On Windows this is the
// real registry; elsewhere a file-backed stand-in with the same behaviour.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "orlune/common/result.h"

namespace orlune::platform {

// An open key under HKEY_CURRENT_USER; closed on destruction.
class RegistryKey {
public:
    RegistryKey(RegistryKey&&) noexcept;
    RegistryKey& operator=(RegistryKey&&) noexcept;
    ~RegistryKey();

    // Writes a REG_SZ value: the text as UTF-16 with its terminating NUL.
    Result<void> set_string(std::string_view name, std::string_view text);
    // Writes a REG_DWORD value (4 bytes, little-endian).
    Result<void> set_dword(std::string_view name, std::uint32_t value);

    struct Impl;
    explicit RegistryKey(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

// Creates the sub-key (with '\'-separated path) or opens it when it exists.
Result<RegistryKey> create_hkcu_key(std::string_view sub_key);

}  // namespace orlune::platform
