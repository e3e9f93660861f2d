#pragma once
// Which host operations the page may use. Everything else is refused.

#include <string>
#include <string_view>

namespace orlune::host {

enum class Access {
    Command,       // one of the six commands of the installer
    Event,         // event.listen, event.unlisten, event.emit, event.emit_to
    WindowChange,  // minimize, close, start dragging, the drag region's maximize toggle
    WindowRead,    // reading the window's state
    Opener,        // opening a URL, revealing an item in the file manager
    UnknownCommand,
    NotAllowed,
};

Access classify_operation(std::string_view name);

// Failure texts given to the page for a refused name.
std::string operation_not_allowed_text(std::string_view name);
std::string command_not_found_text(std::string_view name);

// True for the URLs the opener may hand to the default browser or mail
// client: http://, https://, mailto: and tel: (scheme compared without case).
bool is_openable_url(std::string_view url);

}  // namespace orlune::host
