#include "orlune/install/location_check.h"

#include <set>
#include <string>

#include "orlune/common/text.h"
#include "orlune/install/product.h"
#include "orlune/platform/files.h"
#include "orlune/platform/paths.h"
#include "package_paths.h"

namespace orlune {

namespace {

bool holds_earlier_installation(std::string_view location) {
    for (const auto name : {kExecutableName, kVersionFileName, kSettingsFileName})
        if (platform::path_exists(platform::join_path(location, name))) return true;
    return false;
}

// A name as the rules compare it.
std::string compared(std::string_view name, const FolderRules& rules) {
    return rules.ignore_case ? to_lower_ascii(name) : std::string(name);
}

// The package's paths as the rules compare them.
struct ComparedPaths {
    std::set<std::string> files;
    std::set<std::string> folders;
    std::set<std::string> leftovers;
};

ComparedPaths compared_paths(const PackagePaths& paths, const FolderRules& rules) {
    ComparedPaths out;
    for (const auto& file : paths.files) out.files.insert(compared(file, rules));
    for (const auto& folder : paths.folders) out.folders.insert(compared(folder, rules));
    for (const auto& leftover : rules.leftover_files)
        out.leftovers.insert(compared(leftover, rules));
    return out;
}

// True when every file and folder below `folder` (`relative` to the install
// location) is one that the package writes, or a leftover file. Links, other
// special entries and folders that cannot be listed are never the package's.
bool holds_only_package_paths(const std::string& folder, const std::string& relative,
                              const ComparedPaths& paths, const FolderRules& rules) {
    const auto entries = platform::list_folder(folder);
    if (!entries) return false;
    for (const auto& entry : *entries) {
        const std::string name = compared(entry.name, rules);
        const std::string path = relative.empty() ? name : relative + "/" + name;
        switch (entry.kind) {
            case platform::FolderEntry::Kind::File:
                if (!paths.files.contains(path) && !paths.leftovers.contains(name)) return false;
                break;
            case platform::FolderEntry::Kind::Folder:
                if (!paths.folders.contains(path) ||
                    !holds_only_package_paths(platform::join_path(folder, entry.name), path, paths,
                                              rules))
                    return false;
                break;
            case platform::FolderEntry::Kind::Other:
                return false;
        }
    }
    return true;
}

}  // namespace

FolderRules FolderRules::of_this_platform() {
    FolderRules rules;
    rules.ignore_case = platform::names_ignore_case();
    for (const auto name : platform::file_manager_leftovers())
        rules.leftover_files.emplace_back(name);
    return rules;
}

Result<void> check_install_location(std::string_view location,
                                    std::span<const std::uint8_t> package) {
    return check_install_location(location, package, FolderRules::of_this_platform());
}

Result<void> check_install_location(std::string_view location,
                                    std::span<const std::uint8_t> package,
                                    const FolderRules& rules) {
    if (!platform::folder_has_entries(location) || holds_earlier_installation(location)) return {};
    // An unreadable archive is refused by extraction before it writes anything.
    const auto paths = package_paths(package);
    if (!paths ||
        holds_only_package_paths(std::string(location), "", compared_paths(*paths, rules), rules))
        return {};
    return fail(std::string(kForeignFolderStart) + std::string(location) +
                std::string(kForeignFolderEnd));
}

}  // namespace orlune
