#include "package_paths.h"

#include <string_view>
#include <vector>

#include "orlune/install/archive_names.h"
#include "orlune/install/windows_names.h"

namespace orlune {

namespace {

// A component as the collision check compares it: ASCII letters in lower
// case, every non-ASCII character as one and the same mark, without the
// dots and spaces that Windows drops at the end.
std::string folded(std::string_view component) {
    while (!component.empty() && (component.back() == '.' || component.back() == ' '))
        component.remove_suffix(1);
    std::string out;
    for (const char c : component) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 && byte < 0xC0) continue;  // a continuation byte: part of the mark
        if (byte >= 0xC0)
            out += '\x80';
        else
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

std::string joined(const std::vector<std::string_view>& components, bool fold) {
    std::string out;
    for (const auto component : components) {
        if (!out.empty()) out += '/';
        out += fold ? folded(component) : std::string(component);
    }
    return out;
}

// Adds what one safe entry name creates: each folder it passes through, and
// the file itself for a file entry. With `fold`, components are folded for
// the collision check. False when the file was there already.
bool add_entry(std::string_view name, PackagePaths& paths, bool fold = false) {
    const bool directory = is_directory_entry(name);
    std::vector<std::string_view> stack;
    const auto components = name_components(name);
    // A file entry's last component is the file; every other one is a folder.
    const std::size_t folders = directory ? components.size() : components.size() - 1;
    for (std::size_t i = 0; i < folders; ++i) {
        const auto component = components[i];
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            stack.pop_back();  // safe names never climb above the location
            continue;
        }
        stack.push_back(component);
        paths.folders.insert(joined(stack, fold));
    }
    if (directory) return true;
    const auto last = components.back();
    if (last.empty() || last == "." || last == "..") return true;  // names a folder, not a file
    stack.push_back(last);
    return paths.files.insert(joined(stack, fold)).second;
}

}  // namespace

bool entries_may_collide(const std::vector<RawEntryName>& names) {
    PackagePaths paths;
    for (const RawEntryName& raw : names) {
        const std::string name = decoded_name(raw);
        if (!safe_relative_path(name) || names_install_location(name)) continue;
        for (const auto component : name_components(name))
            if (short_name_fault(component)) return true;
        if (!add_entry(name, paths, /*fold=*/true)) return true;
    }
    for (const auto& file : paths.files)
        if (paths.folders.contains(file)) return true;
    return false;
}

std::optional<PackagePaths> package_paths(std::span<const std::uint8_t> package) {
    const auto names = read_raw_entry_names(package);
    if (!names) return std::nullopt;
    PackagePaths paths;
    for (const RawEntryName& raw : *names) {
        const std::string name = decoded_name(raw);
        if (!safe_relative_path(name) || names_install_location(name)) continue;
        add_entry(name, paths);
    }
    return paths;
}

}  // namespace orlune
