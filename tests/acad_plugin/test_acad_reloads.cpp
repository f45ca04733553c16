// A host that loads the product plug-in, initialises it, runs a navigation
// case and unloads it, a hundred times in one process, with the real daemon
// and a simulated device: every load succeeds, every case turns the view and
// writes it back at the release, and every unload takes the plug-in and the
// client library it brought out of the process.
#include <dlfcn.h>

#include <string>

#include <gtest/gtest.h>

#include "acad_navigation_daemon.h"

namespace {

constexpr int LOADS = 100;
// Bursts of 100 ms of a turned cap at the most before a case fails.
constexpr int TURN_BURSTS = 100;

// Whether the library of this file is in the process.
bool isLoaded(const char *path) {
    void *handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

class AcadReloadTest : public zvacadtest::AcadNavigationEndToEndTest {
protected:
    void note(int load, const std::string &fault) {
        if (mFirstFault.empty())
            mFirstFault = "load " + std::to_string(load) + ": " + fault;
    }
    std::string mFirstFault;
};

TEST_F(AcadReloadTest, EveryOneOfAHundredLoadsNavigatesAndIsUnloaded) {
    ASSERT_TRUE(isLoaded(ZV_ACAD_PLUGIN) && isLoaded(ZV_API_LIB));
    int loads = 1;  // the fixture's
    int navigated = 0;
    int unloaded = 0;
    for (int load = 1; load <= LOADS; ++load) {
        if (load > 1) {
            const int before = mProfile.countInLog("Application: <AutoCAD>");
            std::string error;
            if (!mModule.load(ZV_ACAD_PLUGIN, error)) {
                note(load, error);
                continue;
            }
            ++loads;
            if (mModule.sendMessage(AcRx::kInitAppMsg) != 0 ||
                !zvtest::waitFor(
                    [&] { return mProfile.countInLog("Application: <AutoCAD>") > before; },
                    std::chrono::milliseconds(zvtest::ARRIVAL_LIMIT_MS))) {
                note(load, "the plug-in did not connect");
                unloadPlugIn();
                continue;
            }
        }
        // The navigation case: the cap turned until the view moves, then at
        // rest until the view is written back.
        // The cap is turned in short bursts, one more while the view has not
        // moved, so that a cycle lasts as long as the plug-in takes to follow.
        zvacad::clearRecords();
        mSim->writeLine("motion 8192 8192 8192 8192 8192 8192");
        const auto isViewSet = [] { return !zvacad::setViewCalls().empty(); };
        bool isTurned = false;
        for (int burst = 0; burst < TURN_BURSTS && !isTurned; ++burst) {
            mSim->writeLine("repeat 10 10 motion 8192 8192 8192 12000 12000 8192");
            for (int pump = 0; pump < 4 && !isTurned; ++pump) {
                zvacad::pumpMessages(50);
                isTurned = isViewSet();
            }
        }
        mSim->writeLine("repeat 20 10 motion 8192 8192 8192 8192 8192 8192");
        const bool isReleased = pumpUntil([] { return !zvacad::viewParameterCalls().empty(); });
        if (isTurned && isReleased && zvacad::faults().empty())
            ++navigated;
        else
            note(load, std::string(isTurned ? "" : "the view did not turn; ") +
                           (isReleased ? "" : "the view was not written back; ") +
                           (zvacad::faults().empty() ? "" : zvacad::faults().front()));
        unloadPlugIn();
        if (!isLoaded(ZV_ACAD_PLUGIN) && !isLoaded(ZV_API_LIB))
            ++unloaded;
        else
            note(load, "the plug-in or the client library stayed loaded");
    }
    EXPECT_EQ(loads, LOADS) << mFirstFault;
    EXPECT_EQ(navigated, LOADS) << mFirstFault;
    EXPECT_EQ(unloaded, LOADS) << mFirstFault;
}

}  // namespace
