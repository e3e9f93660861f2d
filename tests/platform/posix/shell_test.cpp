// The GTK shell's answers that need no desktop session.
#include <gtest/gtest.h>

#include "orlune/platform/shell.h"
#include "temp_folder.h"

namespace orlune::platform {
namespace {

TEST(RevealItem, AMissingItemIsNamedAndNothingOpens) {
    testing_support::TempFolder folder;
    const std::string missing = (folder / "Orlune" / "Orlune.exe").string();
    const auto revealed = reveal_item(missing);
    ASSERT_FALSE(revealed);
    EXPECT_EQ(revealed.error(), "no such item: " + missing);
}

}  // namespace
}  // namespace orlune::platform
