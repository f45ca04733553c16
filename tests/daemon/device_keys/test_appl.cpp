// The parameter set of a device following the foreground application, in a
// private settings tree with shipped sets: unsupported applications with and
// without a file of their own, a supported application whose sub-folder is
// made from its shipped sets, the common set as fall-back, remembering the
// last set with and without a display, the automatic change switched off,
// names that try to leave the settings folder, saving and resetting.
#include <set>

#include "dev_pars.h"
#include "file_util.h"
#include "dev_prot.h"
#include "keys_test_support.h"

using namespace keystest;
using zvtest::readFile;
namespace fs = std::filesystem;

namespace {

std::set<std::string> listTree(const std::string &dir) {
    std::set<std::string> paths;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        paths.insert(entry.path().string());
    }
    return paths;
}

class Appl : public KeysFixture {
protected:
    void SetUp() override {
        KeysFixture::SetUp();
        const std::string fixtures = std::string(ZV_FIXTURES_DIR) + "/device_keys";
        fs::copy(fixtures + "/prog/cfgs", mDir + "/bin/cfgs", fs::copy_options::recursive);
        mSettings->mSuppApplsList = {SuppAppl(0, "CNEXT", "Catia", "ZVPLCatiaV5.exe"),
                                     SuppAppl(1, "ugraf", "NX", "ZVPLNX_xx.dll"),
                                     SuppAppl(2, "evil", "../escape", "evil.exe"),
                                     SuppAppl(3, "evil2", "..", "evil.exe")};
    }

    // A device whose folder already holds common.cfg (transSens 5), abc.cfg
    // (4) and other.cfg (6), so that nothing is copied into it at creation.
    Device &deviceWithFolder(const std::string &serNo) {
        mDevDir = devicesDir() + "/" + serNo;
        fs::copy(std::string(ZV_FIXTURES_DIR) + "/device_keys/device", mDevDir,
                 fs::copy_options::recursive);
        plugSim(serNo);
        Device &dev = makeDevice(serNo);
        EXPECT_EQ(dev.mDevPars.mSettingsDirPath, mDevDir);
        return dev;
    }

    std::string cfg(const std::string &name) const { return mDevDir + "/" + name; }

    // The first row of the simulated device's display.
    std::string display() { return mSims.back()->state().dsplRows[0]; }

    // Changes to an application; the daemon core's foreground values follow.
    void change(Device &dev, const std::string &id, const std::string &name,
                const std::string &mode = "unknown") {
        mDaemon->setFgAppl(id, name);
        dev.changeApplication(id, name, mode);
        EXPECT_EQ(dev.mDevPars.mSettingsPath, dev.mDevPars.getFileName());
    }

    std::string mDevDir;
};

TEST_F(Appl, UnsupportedApplicationsTakeTheirOwnFileElseTheCommonSet) {
    Device &dev = deviceWithFolder("ZV500001");
    EXPECT_EQ(dev.mDevPars.mSettingsPath, cfg("common.cfg"));
    EXPECT_EQ(dev.mOldSettingsPath, "");

    change(dev, "abc", "abc");
    EXPECT_EQ(dev.mDevPars.mSettingsPath, cfg("abc.cfg"));
    EXPECT_EQ(dev.mDevPars.mBs.mTraSens, 4);
    EXPECT_EQ(dev.mOldSettingsPath, cfg("abc.cfg"));
    ASSERT_EQ(mDaemon->eventCount(), 1u);
    EXPECT_EQ(mDaemon->events()[0].event, DEV_PARS_CHANGED);
    EXPECT_EQ(mDaemon->events()[0].devIdx, 0);
    EXPECT_TRUE(mDaemon->events()[0].isSendToAll);

    // A change a client made goes back to the file when the set is left.
    dev.mDevPars.mBs.mTraSens = 9;
    change(dev, "xyz", "xyz");
    EXPECT_EQ(dev.mDevPars.mSettingsPath, cfg("common.cfg"));
    EXPECT_EQ(dev.mDevPars.mBs.mTraSens, 5);
    EXPECT_EQ(mDaemon->eventCount(), 2u);
    EXPECT_FALSE(fs::exists(cfg("xyz.cfg")));

    // Two applications without a file of their own share the common set:
    // nothing is sent between them.
    EXPECT_EQ(display(), "xyz/common.cfg");
    change(dev, "qqq", "qqq");
    EXPECT_EQ(dev.mDevPars.mSettingsPath, cfg("common.cfg"));
    EXPECT_EQ(mDaemon->eventCount(), 2u);
    EXPECT_EQ(display(), "qqq/common.cfg");

    change(dev, "abc", "abc");
    EXPECT_EQ(dev.mDevPars.mBs.mTraSens, 9);
    EXPECT_EQ(mDaemon->eventCount(), 3u);
    EXPECT_TRUE(dev.mLastCfgs.empty());
}

TEST_F(Appl, SupportedApplicationGetsItsShippedSetsAndIsSentOnEveryChange) {
    Device &dev = deviceWithFolder("ZV500002");
    ASSERT_FALSE(fs::exists(cfg("Catia")));

    change(dev, "CNEXT", "Catia", "unknown");
    EXPECT_TRUE(fs::is_regular_file(cfg("Catia/unknown.cfg")));
    EXPECT_TRUE(fs::is_regular_file(cfg("Catia/sketch.cfg")));
    EXPECT_EQ(dev.mDevPars.mSettingsPath, cfg("Catia/unknown.cfg"));
    EXPECT_EQ(dev.mDevPars.mBs.mTraSens, 2);
    EXPECT_EQ(mDaemon->eventCount(), 1u);
    EXPECT_EQ(display(), "Catia/unknown.cfg");
    // The device got the set's sensitivity.
    EXPECT_EQ(mSims.back()->state().sens, 2);
    EXPECT_TRUE(dev.mWasSuppAppl);

    // The same file again: a supported application is always sent.
    change(dev, "CNEXT", "Catia", "unknown");
    EXPECT_EQ(mDaemon->eventCount(), 2u);

    // Its sub-folder is filled once; a set changed there stays.
    dev.mDevPars.mBs.mTraSens = 11;
    change(dev, "CNEXT", "Catia", "sketch");
    EXPECT_EQ(dev.mDevPars.mSettingsPath, cfg("Catia/sketch.cfg"));
    EXPECT_EQ(dev.mDevPars.mBs.mTraSens, 3);
    change(dev, "CNEXT", "Catia", "unknown");
    EXPECT_EQ(dev.mDevPars.mBs.mTraSens, 11);

    // A mode without a file of its own: the common set.
    change(dev, "CNEXT", "Catia", "assembly");
    EXPECT_EQ(dev.mDevPars.mSettingsPath, cfg("common.cfg"));
    EXPECT_EQ(mDaemon->eventCount(), 5u);

    // Leaving it for an unsupported application sends once, although the
    // path stays the common set.
    change(dev, "qqq", "qqq");
    EXPECT_EQ(dev.mDevPars.mSettingsPath, cfg("common.cfg"));
    EXPECT_EQ(mDaemon->eventCount(), 6u);
    EXPECT_FALSE(dev.mWasSuppAppl);
    change(dev, "rrr", "rrr");
    EXPECT_EQ(mDaemon->eventCount(), 6u);
}

TEST_F(Appl, SupportedApplicationWithoutShippedSetsUsesTheCommonSet) {
    Device &dev = deviceWithFolder("ZV500003");
    change(dev, "ugraf", "NX", "unknown");
    EXPECT_TRUE(fs::is_directory(cfg("NX")));
    EXPECT_TRUE(fs::is_empty(cfg("NX")));
    EXPECT_EQ(dev.mDevPars.mSettingsPath, cfg("common.cfg"));
    EXPECT_EQ(mDaemon->eventCount(), 1u);
    EXPECT_TRUE(dev.checkForSuppAppl("ugraf", "NX"));
    EXPECT_FALSE(dev.checkForSuppAppl("NX", "NX"));  // looked up by process name only
}

TEST_F(Appl, NamesThatWouldLeaveTheSettingsFolderGetTheCommonSet) {
    Device &dev = deviceWithFolder("ZV500004");
    // Sets a name could reach if it were taken as it is.
    const std::string escapeCfg = std::string(ZV_FIXTURES_DIR) + "/device_keys/device/abc.cfg";
    fs::copy_file(escapeCfg, devicesDir() + "/escape.cfg");
    fs::copy_file(escapeCfg, devicesDir() + "/x.cfg");
    fs::create_directories(mDir + "/bin/escape");
    fs::copy_file(escapeCfg, mDir + "/bin/escape/unknown.cfg");
    const std::set<std::string> before = listTree(mDir + "/Zelvapad");

    struct Case {
        const char *id;
        std::string name;
        std::string mode;
    };
    const std::vector<Case> cases = {
        {"u1", "../escape", "unknown"},
        {"u2", "../../Devices/escape", "unknown"},
        {"u3", "a/b", "unknown"},
        {"u4", "a\\..\\..\\escape", "unknown"},
        {"u5", "..", "unknown"},
        {"u6", std::string("bad\x01name"), "unknown"},
        {"u7", std::string(200, 'a'), "unknown"},
        {"u8", "c:escape", "unknown"},
        {"evil", "../escape", "unknown"},
        {"evil2", "..", "unknown"},
        {"CNEXT", "Catia", "../../x"},
        {"CNEXT", "Catia", "..\\..\\x"},
        {"CNEXT", "Catia", std::string("mode\nline")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.name + " " + c.mode);
        change(dev, c.id, c.name, c.mode);
        EXPECT_EQ(dev.mDevPars.mSettingsPath, cfg("common.cfg"));
        EXPECT_EQ(dev.mDevPars.mBs.mTraSens, 5);  // the sets outside hold 4
    }
    // Only the device's own folder has changed: Catia's sub-folder was made.
    std::set<std::string> after = listTree(mDir + "/Zelvapad");
    std::set<std::string> added;
    for (const std::string &p : after) {
        if (before.count(p) == 0)
            added.insert(p);
    }
    EXPECT_EQ(added, (std::set<std::string>{cfg("Catia"), cfg("Catia/unknown.cfg"),
                                            cfg("Catia/sketch.cfg")}));
    EXPECT_EQ(readFile(devicesDir() + "/escape.cfg"), readFile(escapeCfg));
    EXPECT_EQ(readFile(devicesDir() + "/x.cfg"), readFile(escapeCfg));
    EXPECT_FALSE(fs::exists(mDir + "/Zelvapad/escape"));
}

TEST_F(Appl, LastSetIsRememberedOnlyByADeviceWithDisplay) {
    struct Case {
        const char *serNo;
        bool isToRemember;
        const char *expected;  // loaded when returning to abc
    };
    const Case cases[] = {
        {"D600001", true, "other.cfg"},
        {"M600002", true, "other.cfg"},
        {"ZV600003", true, "abc.cfg"},
        {"D600004", false, "abc.cfg"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.serNo);
        mSettings->mIsLastCfgToRem = c.isToRemember;
        Device &dev = deviceWithFolder(c.serNo);
        change(dev, "abc", "abc");
        EXPECT_EQ(dev.mDevPars.mSettingsPath, cfg("abc.cfg"));

        // The macro player loads another set for abc and sends it.
        ASSERT_EQ(dev.mDevPars.readSettingsFile(cfg("other.cfg"), true, true), 0);
        dev.sendDevParsToDevice(false);
        EXPECT_EQ(dev.mOldSettingsPath, cfg("other.cfg"));

        change(dev, "xyz", "xyz");
        EXPECT_EQ(dev.mDevPars.mSettingsPath, cfg("common.cfg"));
        change(dev, "abc", "abc");
        EXPECT_EQ(dev.mDevPars.mSettingsPath, cfg(c.expected));
        if (c.isToRemember) {
            const std::map<std::string, std::string> expected = {{"abc", cfg(c.expected)},
                                                                 {"xyz", cfg("common.cfg")}};
            EXPECT_EQ(dev.mLastCfgs, expected);
        } else {
            EXPECT_TRUE(dev.mLastCfgs.empty());
        }
        mDevices.clear();
        mSims.clear();
    }
}

TEST_F(Appl, AutomaticChangeOffKeepsTheSetAndTouchesNoFile) {
    Device &dev = deviceWithFolder("ZV500005");
    mSettings->mIsCfgAutoChange = false;
    mDaemon->publishSettings();
    const std::string common = readFile(cfg("common.cfg"));
    const std::string abc = readFile(cfg("abc.cfg"));
    dev.mDevPars.mBs.mTraSens = 9;

    change(dev, "abc", "abc");
    change(dev, "CNEXT", "Catia", "sketch");
    EXPECT_EQ(dev.mDevPars.mSettingsPath, cfg("common.cfg"));
    EXPECT_EQ(dev.mDevPars.mBs.mTraSens, 9);
    EXPECT_EQ(mDaemon->eventCount(), 0u);
    EXPECT_EQ(dev.mOldSettingsPath, "");
    EXPECT_EQ(display(), "Catia/common.cfg");
    EXPECT_EQ(readFile(cfg("common.cfg")), common);
    EXPECT_EQ(readFile(cfg("abc.cfg")), abc);
}

TEST_F(Appl, SavingAndResettingWorkOnTheFileOfTheSet) {
    Device &dev = deviceWithFolder("ZV500006");
    change(dev, "abc", "abc");
    dev.mDevPars.mBs.mTraSens = 12;
    EXPECT_TRUE(dev.saveSettings());
    dev.mDevPars.mBs.mTraSens = 1;
    EXPECT_TRUE(dev.resetSettings(false));
    EXPECT_EQ(dev.mDevPars.mBs.mTraSens, 12);
    EXPECT_EQ(dev.mOldSettingsPath, cfg("abc.cfg"));

    // The file is gone: reset fails and leaves the set; it is sent anyway.
    fs::remove(cfg("abc.cfg"));
    dev.mDevPars.mBs.mTraSens = 3;
    dev.mOldSettingsPath.clear();
    EXPECT_FALSE(dev.resetSettings(false));
    EXPECT_EQ(dev.mDevPars.mBs.mTraSens, 3);
    EXPECT_EQ(dev.mOldSettingsPath, cfg("abc.cfg"));

    // A set whose folder is gone cannot be saved.
    dev.mDevPars.setFileName(mDevDir + "/missing/abc.cfg");
    EXPECT_FALSE(dev.saveSettings());
}

TEST_F(Appl, BlinkingPausesDuringTheChange) {
    Device &dev = deviceWithFolder("G500007");
    dev.startStopBlinking(50);
    ASSERT_TRUE(waitFor([&] { return dev.mDevProtP->isBlinking(); }));
    std::vector<bool> blinkingWhileSent;
    mDaemon->setEventHook([&] { blinkingWhileSent.push_back(dev.mDevProtP->isBlinking()); });
    change(dev, "abc", "abc");
    mDaemon->setEventHook(nullptr);
    EXPECT_EQ(blinkingWhileSent, std::vector<bool>{false});
    EXPECT_TRUE(dev.mDevProtP->isBlinking());
    dev.startStopBlinking(0);
    EXPECT_FALSE(dev.mDevProtP->isBlinking());
}

}  // namespace
