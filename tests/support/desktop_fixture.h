// A test of the window system: a private profile with its own desktop
// folder, and a clean window system before and after (header only; link
// zv_platform).
#pragma once

#include <gtest/gtest.h>

#include "temp_profile.h"
#include "zvplat/desktop_control.h"

namespace zvtest {

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override { zvplat::resetDesktop(); }
    void TearDown() override { zvplat::resetDesktop(); }

    TempProfile mProfile{"zv_desktop"};
};

}  // namespace zvtest
