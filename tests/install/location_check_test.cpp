// The guard against installing into a folder of the user's own files, judged
// against the names of the package about to be installed.
#include "orlune/install/location_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "temp_folder.h"
#include "zip_builder.h"

namespace orlune {
namespace {

using testing_support::build_zip;
using testing_support::read_text;
using testing_support::TempFolder;
using testing_support::write_text;
namespace fs = std::filesystem;

// A package whose names pass through a folder ("a" of "a/../b.txt"), hold a
// directory entry and a file without its own directory entry.
std::vector<std::uint8_t> package() {
    return build_zip({{.name = "bin/core.dll", .data = "core"},
                      {.name = "data/", .directory = true},
                      {.name = "a/../b.txt", .data = "b"},
                      {.name = "../outside.txt", .data = "skipped"},
                      {.name = "Orlune.exe", .data = "MZ"}});
}

struct FolderCase {
    std::string title;
    std::function<void(const fs::path&)> prepare;  // fills the install location
    bool allowed;
};

void PrintTo(const FolderCase& c, std::ostream* out) {
    *out << c.title;
}

class InstallLocation : public ::testing::TestWithParam<FolderCase> {
protected:
    TempFolder sandbox;
    fs::path location = sandbox / "Orlune";
};

// Every path below `root` with its content, to show that a check wrote nothing.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    if (!fs::is_directory(root)) return {{".", read_text(root)}};
    for (const auto& entry : fs::recursive_directory_iterator(root))
        out[fs::relative(entry.path(), root).string()] =
            entry.is_regular_file() ? read_text(entry.path()) : "<folder>";
    return out;
}

TEST_P(InstallLocation, IsJudgedAgainstThePackage) {
    GetParam().prepare(location);
    const auto before = snapshot(location);
    // This system's rules: on Linux, names are told apart by case and no
    // file is a leftover.
    const auto result = check_install_location(location.string(), package());
    EXPECT_EQ(snapshot(location), before);
    if (GetParam().allowed) {
        EXPECT_TRUE(result.ok()) << result.error();
        return;
    }
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "The folder " + location.string() +
                                  " already holds other files and no earlier installation of "
                                  "Orlune. Choose an empty folder or the folder of your existing "
                                  "Orlune installation.");
}

void make_folder(const fs::path& path) {
    fs::create_directories(path);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, InstallLocation,
    ::testing::Values(
        FolderCase{"Missing", [](const fs::path&) {}, true}, FolderCase{"Empty", make_folder, true},
        FolderCase{"LocationIsAFile", [](const fs::path& l) { write_text(l, "x"); }, true},
        // What a run of this package left when its extraction failed.
        FolderCase{"FirstFilesOfAFailedRun",
                   [](const fs::path& l) {
                       write_text(l / "bin/core.dll", "co");
                       make_folder(l / "data");
                   },
                   true},
        FolderCase{"FoldersAndResolvedNames",
                   [](const fs::path& l) {
                       make_folder(l / "a");
                       write_text(l / "b.txt", "b");
                   },
                   true},
        // An earlier installation, with files the user added to it.
        FolderCase{"EarlierExecutable",
                   [](const fs::path& l) {
                       write_text(l / "Orlune.exe", "MZ");
                       write_text(l / "user-notes.txt", "mine");
                   },
                   true},
        FolderCase{"EarlierVersionFile",
                   [](const fs::path& l) {
                       write_text(l / "version.txt", "1.0");
                       write_text(l / "user-notes.txt", "mine");
                   },
                   true},
        FolderCase{"EarlierSettings",
                   [](const fs::path& l) {
                       write_text(l / "installer-settings.json", "{}");
                       write_text(l / "user-notes.txt", "mine");
                   },
                   true},
        // The user's own files, alone or next to what a failed run left.
        FolderCase{"OneFileOfTheUsers",
                   [](const fs::path& l) { write_text(l / "holiday.jpg", "mine"); }, false},
        FolderCase{"UsersFileNextToAFailedRun",
                   [](const fs::path& l) {
                       write_text(l / "bin/core.dll", "co");
                       write_text(l / "thesis.docx", "years of work");
                   },
                   false},
        FolderCase{"UsersFileInAPackageFolder",
                   [](const fs::path& l) { write_text(l / "data/holiday.jpg", "mine"); }, false},
        FolderCase{"UsersEmptyFolder", [](const fs::path& l) { make_folder(l / "photos"); }, false},
        FolderCase{"FolderWhereThePackageHasAFile",
                   [](const fs::path& l) { make_folder(l / "bin/core.dll"); }, false},
        FolderCase{"FileWhereThePackageHasAFolder",
                   [](const fs::path& l) { write_text(l / "data", "mine"); }, false},
        FolderCase{"SkippedNameIsNotThePackages",
                   [](const fs::path& l) { write_text(l / "outside.txt", "mine"); }, false},
        FolderCase{"LinkWithAPackageName",
                   [](const fs::path& l) {
                       write_text(l.parent_path() / "elsewhere/core.dll", "mine");
                       make_folder(l / "bin");
                       fs::create_symlink(l.parent_path() / "elsewhere/core.dll",
                                          l / "bin/core.dll");
                   },
                   false}),
    [](const auto& info) { return info.param.title; });

// Windows takes names that differ in the case of letters for one name, and
// Explorer leaves desktop.ini and Thumbs.db in any folder it has shown: a
// failed run's folder that Explorer has looked at must still pass there.
struct RulesCase {
    std::string title;
    std::function<void(const fs::path&)> prepare;  // fills the install location
    bool allowed_by_windows_rules;
    bool allowed_by_exact_rules;  // Linux's: case counts, no leftovers
};

void PrintTo(const RulesCase& c, std::ostream* out) {
    *out << c.title;
}

class InstallLocationRules : public ::testing::TestWithParam<RulesCase> {
protected:
    TempFolder sandbox;
    fs::path location = sandbox / "Orlune";
};

FolderRules windows_rules() {
    return FolderRules{.ignore_case = true, .leftover_files = {"desktop.ini", "Thumbs.db"}};
}

TEST_P(InstallLocationRules, FollowTheSystemsNaming) {
    make_folder(location);
    GetParam().prepare(location);
    const auto before = snapshot(location);
    EXPECT_EQ(check_install_location(location.string(), package(), windows_rules()).ok(),
              GetParam().allowed_by_windows_rules);
    EXPECT_EQ(check_install_location(location.string(), package(), FolderRules{}).ok(),
              GetParam().allowed_by_exact_rules);
    EXPECT_EQ(snapshot(location), before);
}

INSTANTIATE_TEST_SUITE_P(
    Names, InstallLocationRules,
    ::testing::Values(
        RulesCase{"ExplorerLookedAtAFailedRun",
                  [](const fs::path& l) {
                      write_text(l / "bin/core.dll", "co");
                      write_text(l / "desktop.ini", "[.ShellClassInfo]");
                      write_text(l / "bin/Thumbs.db", "cache");
                  },
                  true, false},
        RulesCase{"OnlyLeftovers",
                  [](const fs::path& l) {
                      write_text(l / "desktop.ini", "[.ShellClassInfo]");
                      write_text(l / "Thumbs.db", "cache");
                  },
                  true, false},
        RulesCase{"LeftoversInAnotherCase",
                  [](const fs::path& l) {
                      write_text(l / "Desktop.INI", "[.ShellClassInfo]");
                      write_text(l / "data/thumbs.db", "cache");
                  },
                  true, false},
        RulesCase{"PackageNamesInAnotherCase",
                  [](const fs::path& l) {
                      write_text(l / "BIN/Core.DLL", "co");
                      make_folder(l / "Data");
                      write_text(l / "B.TXT", "b");
                  },
                  true, false},
        RulesCase{"UsersFileNextToLeftovers",
                  [](const fs::path& l) {
                      write_text(l / "desktop.ini", "[.ShellClassInfo]");
                      write_text(l / "holiday.jpg", "mine");
                  },
                  false, false},
        RulesCase{"LeftoverNameAsAFolder",
                  [](const fs::path& l) { write_text(l / "desktop.ini/notes.txt", "mine"); }, false,
                  false},
        RulesCase{"NameThatOnlyStartsLikeALeftover",
                  [](const fs::path& l) { write_text(l / "Thumbs.db.bak", "mine"); }, false, false},
        RulesCase{"UsersFileInAnotherCaseOfAFolder",
                  [](const fs::path& l) { write_text(l / "DATA/holiday.jpg", "mine"); }, false,
                  false}),
    [](const auto& info) { return info.param.title; });

}  // namespace
}  // namespace orlune
