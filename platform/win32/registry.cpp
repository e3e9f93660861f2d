#include "orlune/platform/registry.h"

#include <windows.h>

#include "orlune/platform/system_error.h"
#include "owners.h"
#include "utf16.h"

namespace orlune::platform {

struct RegistryKey::Impl {
    win32::UniqueKey key;
};

RegistryKey::RegistryKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;
RegistryKey::~RegistryKey() = default;

Result<void> RegistryKey::set_string(std::string_view name, std::string_view text) {
    const std::wstring wide_name = win32::to_utf16(name);
    const std::wstring data = win32::to_utf16(text);
    // REG_SZ: the UTF-16 text and its terminating NUL, which the size counts.
    const auto size = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    const LSTATUS status = ::RegSetValueExW(impl_->key.get(), wide_name.c_str(), 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(data.c_str()), size);
    if (status != ERROR_SUCCESS) return fail(system_error_text(static_cast<unsigned long>(status)));
    return {};
}

Result<void> RegistryKey::set_dword(std::string_view name, std::uint32_t value) {
    const std::wstring wide_name = win32::to_utf16(name);
    const BYTE data[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                          static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    const LSTATUS status =
        ::RegSetValueExW(impl_->key.get(), wide_name.c_str(), 0, REG_DWORD, data, sizeof data);
    if (status != ERROR_SUCCESS) return fail(system_error_text(static_cast<unsigned long>(status)));
    return {};
}

Result<RegistryKey> create_hkcu_key(std::string_view sub_key) {
    const std::wstring wide = win32::to_utf16(sub_key);
    auto impl = std::make_unique<RegistryKey::Impl>();
    const LSTATUS status =
        ::RegCreateKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_ALL_ACCESS, nullptr, impl->key.put(), nullptr);
    if (status != ERROR_SUCCESS) return fail(system_error_text(static_cast<unsigned long>(status)));
    return RegistryKey(std::move(impl));
}

}  // namespace orlune::platform
