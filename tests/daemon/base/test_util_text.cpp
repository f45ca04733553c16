#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include "util.h"

TEST(UtilText, SmokeValueTexts) {
    EXPECT_EQ(Util::boolToOnOff(true), "on");
    EXPECT_EQ(Util::intToBaseStr(255, 16), "ff");
}
