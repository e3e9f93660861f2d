#include "orlune/host/access_list.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace orlune::host {
namespace {

constexpr std::array<std::string_view, 6> kCommands{
    "installer_info",    "installer_latest_version",
    "installed_version", "pick_folder",
    "start_install",     "launch_app",
};

constexpr std::array<std::string_view, 4> kEventOperations{
    "event.listen",
    "event.unlisten",
    "event.emit",
    "event.emit_to",
};

constexpr std::array<std::string_view, 4> kWindowChanges{
    "window.minimize",
    "window.close",
    "window.start_dragging",
    "window.toggle_maximize",
};

constexpr std::array<std::string_view, 23> kWindowReads{
    "window.title",           "window.theme",
    "window.inner_position",  "window.outer_position",
    "window.inner_size",      "window.outer_size",
    "window.scale_factor",    "window.current_monitor",
    "window.primary_monitor", "window.available_monitors",
    "window.cursor_position", "window.is_visible",
    "window.is_focused",      "window.is_minimized",
    "window.is_maximized",    "window.is_fullscreen",
    "window.is_decorated",    "window.is_resizable",
    "window.is_maximizable",  "window.is_minimizable",
    "window.is_closable",     "window.is_always_on_top",
    "window.is_enabled",
};

constexpr std::array<std::string_view, 2> kOpenerOperations{
    "opener.open_url",
    "opener.reveal_item_in_dir",
};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

Access classify_operation(std::string_view name) {
    if (listed(kCommands, name)) return Access::Command;
    if (listed(kEventOperations, name)) return Access::Event;
    if (listed(kWindowChanges, name)) return Access::WindowChange;
    if (listed(kWindowReads, name)) return Access::WindowRead;
    if (listed(kOpenerOperations, name)) return Access::Opener;
    // Host operations are named "group.operation"; a plain name is a command.
    if (name.find('.') == std::string_view::npos) return Access::UnknownCommand;
    return Access::NotAllowed;
}

std::string operation_not_allowed_text(std::string_view name) {
    return "operation not allowed: " + std::string(name);
}

std::string command_not_found_text(std::string_view name) {
    return "command " + std::string(name) + " not found";
}

bool is_openable_url(std::string_view url) {
    // A URL with control characters or spaces is never a plain web or mail address.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    if (starts_with_no_case(url, "http://") || starts_with_no_case(url, "https://"))
        return url.size() > url.find("//") + 2;
    if (starts_with_no_case(url, "mailto:")) return url.size() > 7;
    if (starts_with_no_case(url, "tel:")) return url.size() > 4;
    return false;
}

}  // namespace orlune::host
