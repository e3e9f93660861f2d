# The user's shell (folder chooser, default browser, file manager) on a GTK desktop. A target
# of its own so that only programs with a window link GTK.
pkg_check_modules(ORLUNE_SHELL_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
add_library(orlune_platform_shell STATIC ${CMAKE_SOURCE_DIR}/platform/posix/shell_gtk.cpp)
target_link_libraries(orlune_platform_shell PUBLIC orlune_platform PRIVATE PkgConfig::ORLUNE_SHELL_GTK)
