#include <gtest/gtest.h>

#include "mutex.h"

TEST(Mutex, Smoke) {
    Mutex m("smoke");
    EXPECT_EQ(m.lock(), 0);
    EXPECT_TRUE(m.mIsLocked);
    EXPECT_EQ(m.unlock(), 0);
}
