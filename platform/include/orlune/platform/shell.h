#pragma once
// The user's shell: the native folder chooser and the default browser.

#include <optional>
#include <string>

#include "orlune/common/result.h"

namespace orlune::platform {

// Shows the system's folder chooser with this title, modal, with no owner,
// no initial folder. Answers the chosen folder, or nothing when the user
// cancelled or anything failed.
std::optional<std::string> pick_folder(const std::string& title);

// Opens a URL in the user's default handler (browser, mail client).
Result<void> open_url(const std::string& url);

}  // namespace orlune::platform
