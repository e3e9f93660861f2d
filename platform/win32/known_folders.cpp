#include "orlune/platform/known_folders.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "owners.h"
#include "utf16.h"

namespace orlune::platform {
namespace {

const KNOWNFOLDERID& folder_id(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::LocalAppData:
        case KnownFolder::LocalState:
            return FOLDERID_LocalAppData;
        case KnownFolder::Desktop:
            return FOLDERID_Desktop;
        case KnownFolder::RoamingAppData:
            break;
    }
    return FOLDERID_RoamingAppData;
}

}  // namespace

std::optional<std::string> known_folder(KnownFolder folder) {
    // The system allocates the string even when the call fails; the owner
    // frees it on every path.
    win32::CoTaskString path;
    const HRESULT hr = ::SHGetKnownFolderPath(folder_id(folder), 0, nullptr, path.put());
    if (FAILED(hr) || !path) return std::nullopt;
    return win32::to_utf8(path.get());
}

}  // namespace orlune::platform
