#include <gtest/gtest.h>

#include "orlune/host/access_list.h"

namespace orlune::host {
namespace {

TEST(AccessList, ClassifiesEachName) {
    const struct {
        const char* name;
        Access access;
    } cases[] = {
        {"installer_info", Access::Command},
        {"installer_latest_version", Access::Command},
        {"installed_version", Access::Command},
        {"pick_folder", Access::Command},
        {"start_install", Access::Command},
        {"launch_app", Access::Command},
        {"Start_Install", Access::UnknownCommand},  // byte for byte
        {"uninstall", Access::UnknownCommand},
        {"", Access::UnknownCommand},
        {"event.listen", Access::Event},
        {"event.unlisten", Access::Event},
        {"event.emit", Access::Event},
        {"event.emit_to", Access::Event},
        {"window.minimize", Access::WindowChange},
        {"window.close", Access::WindowChange},
        {"window.start_dragging", Access::WindowChange},
        {"window.toggle_maximize", Access::WindowChange},
        {"window.inner_size", Access::WindowRead},
        {"window.available_monitors", Access::WindowRead},
        {"window.is_enabled", Access::WindowRead},
        {"opener.open_url", Access::Opener},
        {"opener.reveal_item_in_dir", Access::Opener},
        {"window.set_size", Access::NotAllowed},
        {"window.set_position", Access::NotAllowed},
        {"window.maximize", Access::NotAllowed},
        {"window.set_title", Access::NotAllowed},
        {"window.set_always_on_top", Access::NotAllowed},
        {"opener.open_path", Access::NotAllowed},
        {"fs.read_file", Access::NotAllowed},
        {"shell.execute", Access::NotAllowed},
        {"window.minimize ", Access::NotAllowed},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_operation(c.name), c.access) << c.name;
}

TEST(AccessList, RefusalTexts) {
    EXPECT_EQ(operation_not_allowed_text("window.set_size"),
              "operation not allowed: window.set_size");
    EXPECT_EQ(command_not_found_text("uninstall"), "command uninstall not found");
}

TEST(AccessList, OpenableUrls) {
    const struct {
        const char* url;
        bool openable;
    } cases[] = {
        {"https://orlune.example/release-notes", true},
        {"http://orlune.example/", true},
        {"HTTPS://ORLUNE.EXAMPLE/", true},
        {"mailto:help@orlune.example", true},
        {"tel:+15550100", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"orlune://app/index.html", false},
        {"data:text/html,hi", false},
        {"ftp://orlune.example/", false},
        {"https://", false},
        {"mailto:", false},
        {"https://orlune.example/a b", false},
        {"https://orlune.example/\n", false},
        {" https://orlune.example/", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_openable_url(c.url), c.openable) << c.url;
}

}  // namespace
}  // namespace orlune::host
