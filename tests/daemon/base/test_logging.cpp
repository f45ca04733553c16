#include <gtest/gtest.h>

#include "logging.h"

TEST(Logging, Smoke) {
    EXPECT_EQ(gLoggingMagic, ZV_LOGGING_MAGIC);
    ZV_LOG(ERR, "Test", "smoke") << "x" << 314159 << LOG_END;
}
