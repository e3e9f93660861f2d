#include "package_names.h"

#include <locale>
#include <map>
#include <string>
#include <vector>

#include "orlune/common/text.h"
#include "orlune/install/archive_names.h"
#include "orlune/install/windows_names.h"

namespace orlune::release_tool {

namespace {

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Windows compares names through its table of upper-case letters, which
// follows Unicode's simple upper-case mapping; so does the C library's
// C.UTF-8 locale. Without that locale only ASCII letters are folded.
class CaseFolder {
public:
    CaseFolder() {
        try {
            locale_ = std::locale("C.UTF-8");
        } catch (const std::runtime_error&) {
            locale_ = std::locale::classic();
        }
        ctype_ = &std::use_facet<std::ctype<wchar_t>>(locale_);
    }

    std::string fold(std::string_view component) const {
        std::string out;
        for (const char32_t c : to_code_points(component))
            append_utf8(out, static_cast<char32_t>(ctype_->toupper(static_cast<wchar_t>(c))));
        return out;
    }

private:
    std::locale locale_;
    const std::ctype<wchar_t>* ctype_ = nullptr;
};

// A path below the install folder as some entry makes it.
struct Claim {
    std::string spelling;  // the components as written, '/' between them
    std::string entry;     // the entry that first made it
    bool file = false;
};

class PathClaims {
public:
    // Records that `entry` makes the path `components` (a file or a folder).
    Result<void> claim(const std::vector<std::string_view>& components, bool file,
                       const std::string& entry) {
        std::string spelling;
        std::string folded;
        for (const auto component : components) {
            if (!spelling.empty()) {
                spelling += '/';
                folded += '/';
            }
            spelling += component;
            folded += folder_.fold(component);
        }
        const auto [found, added] = claims_.try_emplace(folded, Claim{spelling, entry, file});
        if (added) return {};
        const Claim& earlier = found->second;
        const std::string both =
            std::string(kEntriesPrefix) + quoted(earlier.entry) + " and " + quoted(entry);
        if (earlier.file != file) return fail(both + std::string(kFileAndFolder));
        if (earlier.spelling != spelling || file)
            return fail(both + std::string(kSamePathOnWindows));
        return {};  // one folder, spelt alike, made twice
    }

private:
    CaseFolder folder_;
    std::map<std::string, Claim> claims_;
};

}  // namespace

Result<void> check_package_names(std::span<const std::uint8_t> package) {
    const auto names = package_entry_names(package);
    if (!names) return fail(std::string(kUnreadablePackage) + names.error());
    PathClaims claims;
    for (const std::string& name : *names) {
        const std::string entry = std::string(kEntryPrefix) + quoted(name) + ": ";
        const auto components = name_components(name);
        for (const auto component : components) {
            if (auto fault = windows_name_fault(component)) return fail(entry + *fault);
            if (auto fault = short_name_fault(component)) return fail(entry + *fault);
        }
        if (!safe_relative_path(name)) return fail(entry + std::string(kSkippedByInstaller));

        // Every folder the name passes through, then what it makes itself.
        const bool directory = is_directory_entry(name);
        std::vector<std::string_view> path;
        for (std::size_t i = 0; i < components.size(); ++i) {
            const auto component = components[i];
            if (component.empty() || component == ".") continue;
            if (component == "..") {
                path.pop_back();  // a safe name never climbs above the location
                continue;
            }
            path.push_back(component);
            const bool file = !directory && i == components.size() - 1;
            if (auto claimed = claims.claim(path, file, name); !claimed) return claimed;
        }
    }
    return {};
}

}  // namespace orlune::release_tool
