#include <gtest/gtest.h>

#include "cnfg.h"

TEST(Cnfg, Smoke) {
    int err = -1;
    Cnfg c("/nonexistent/file.ini", &err);
    EXPECT_EQ(err, 1);
}
