// Icons of a program come from its icon files: group n of "zv_daemon.exe" is
// "zv_daemon.<n>.ico"; the small icon is the 16-pixel image, the large one
// the 32-pixel image.
#include "zvplat/shell_control.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kProgram = std::string(ZV_FIXTURES_DIR) + "/shell/zv_daemon.exe";

struct ExtractCase {
    int index;
    bool isLarge;
    const char *description;  // "" when nothing is extracted
};

class ExtractIcon : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractIcon, PicksTheGroupAndSize) {
    const ExtractCase &c = GetParam();
    HICON icon = reinterpret_cast<HICON>(1);  // must be overwritten
    UINT n = c.isLarge ? ExtractIconExA(kProgram.c_str(), c.index, &icon, nullptr, 1)
                       : ExtractIconExA(kProgram.c_str(), c.index, nullptr, &icon, 1);
    EXPECT_EQ(std::string(c.description).empty() ? 0u : 1u, n);
    EXPECT_EQ(c.description, zvplat::iconDescription(icon));
    if (icon != nullptr) {
        EXPECT_TRUE(DestroyIcon(icon));
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, ExtractIcon,
                         ::testing::Values(ExtractCase{0, false, "zv_daemon.1.ico 16x16"},
                                           ExtractCase{0, true, "zv_daemon.1.ico 32x32"},
                                           ExtractCase{1, false, "zv_daemon.2.ico 16x16"},
                                           ExtractCase{1, true, "zv_daemon.2.ico 32x32"},
                                           ExtractCase{2, false, ""}));

TEST(ExtractIconCount, IndexMinusOneCountsTheGroups) {
    EXPECT_EQ(2u, ExtractIconExA(kProgram.c_str(), -1, nullptr, nullptr, 0));
    EXPECT_EQ(2u, ExtractIconExA((std::string(ZV_FIXTURES_DIR) + "/shell/zv_daemon").c_str(), -1,
                                 nullptr, nullptr, 0));
    EXPECT_EQ(0u, ExtractIconExA("/no/such/folder/zv_daemon.exe", -1, nullptr, nullptr, 0));
}

TEST(ExtractIconFile, AFileThatIsNoIconGivesNone) {
    std::string broken = std::string(ZV_FIXTURES_DIR) + "/shell/broken.exe";
    HICON icon = nullptr;
    EXPECT_EQ(0u, ExtractIconExA(broken.c_str(), 0, nullptr, &icon, 1));
    EXPECT_EQ(nullptr, icon);
}

TEST(ExtractIconFile, BothSizesAndSeveralGroupsInOneCall) {
    HICON large[2] = {};
    HICON small[2] = {};
    EXPECT_EQ(2u, ExtractIconExA(kProgram.c_str(), 0, large, small, 2));
    EXPECT_EQ("zv_daemon.1.ico 32x32", zvplat::iconDescription(large[0]));
    EXPECT_EQ("zv_daemon.2.ico 16x16", zvplat::iconDescription(small[1]));
    for (HICON icon : {large[0], large[1], small[0], small[1]})
        EXPECT_TRUE(DestroyIcon(icon));
}

TEST(DestroyIconTwice, TheSecondCallFailsAndTheIconIsGone) {
    HICON icon = nullptr;
    ASSERT_EQ(1u, ExtractIconExA(kProgram.c_str(), 0, nullptr, &icon, 1));
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_EQ("", zvplat::iconDescription(icon));
    EXPECT_FALSE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(nullptr));
}

}  // namespace
