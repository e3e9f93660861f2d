// The folders OpenSSL's library names for its configuration file,
// certificates, engines and modules are fixed when it is built. A folder that
// a user could create there would let anyone on the machine hand the
// installer a configuration, and with it its TLS settings: each must be one
// that Windows cannot create on any drive.

#include <openssl/crypto.h>

#include <gtest/gtest.h>

#include <string>

#include "orlune/platform/files.h"
#include "support/temp_folder.h"

namespace {

using orlune::platform::testing::TempFolder;

// The folder without what roots it ("C:", leading separators), so that it
// can be tried below a folder of the test's own, whatever drive it names.
std::string unrooted(std::string folder) {
    if (folder.size() >= 2 && folder[1] == ':') folder.erase(0, 2);
    while (!folder.empty() && (folder.front() == '/' || folder.front() == '\\')) folder.erase(0, 1);
    return folder;
}

TEST(OpenSslFolders, NameNoFolderWindowsCanCreate) {
    const struct {
        const char* name;
        int info;
    } folders[] = {
        {"OPENSSLDIR", OPENSSL_INFO_CONFIG_DIR},
        {"ENGINESDIR", OPENSSL_INFO_ENGINES_DIR},
        {"MODULESDIR", OPENSSL_INFO_MODULES_DIR},
    };
    for (const auto& folder : folders) {
        const char* path = OPENSSL_info(folder.info);
        ASSERT_NE(path, nullptr) << folder.name;
        TempFolder temp;
        const auto created = orlune::platform::create_directories(temp.file(unrooted(path)));
        EXPECT_FALSE(created) << folder.name << " is \"" << path
                              << "\", a folder anyone can create";
    }
}

}  // namespace
