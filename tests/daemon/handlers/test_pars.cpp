// Parameter sets and their files, the file in use, the update progress and the
// daemon's run-time parameters, asked by a client of the running daemon with
// a simulated device. The files are the hand-written fixtures (CR LF).
#include <filesystem>

#include "file_util.h"
#include "handlers_fixture.h"

namespace handlers_test {
namespace {

namespace fs = std::filesystem;

// The path operator joins the parts, so ZV_FIXTURES_DIR needs no trailing slash. Keep rel
// relative: a leading slash would replace the fixture folder instead of extending it.
fs::path fixture(const std::string &rel) {
    return fs::path(ZV_FIXTURES_DIR) / "devpars" / rel;
}

// Helpers for the parameter tests. cfgFileName and isEventSeen talk to the daemon through a
// connected client, so start() has to come first; folderWith needs no more than the profile
// folder.
class ParsTest : public HandlersTest {
protected:
    // A folder of the profile with the fixture files given (name in the
    // folder, fixture path).
    std::string folderWith(const std::string &name,
                           const std::vector<std::pair<std::string, std::string>> &files) {
        const fs::path dir = fs::path(mProfile.dir()) / name;
        fs::create_directories(dir);
        // With an empty list the folder is still made and stays empty, which gives a save test a
        // place to write to. A file already there under the same name is replaced.
        for (const auto &[file, rel] : files)
            fs::copy_file(fixture(rel), dir / file, fs::copy_options::overwrite_existing);
        return dir.string();
    }

    // Asks the daemon over the wire instead of reading the device, so the tests compare what a
    // client is told. A lost reply gives "<no reply>", which equals no real path, so a comparison
    // with a path fails with readable text.
    std::string cfgFileName(int devIdx = 0) {
        auto reply = askAs<MsgDtaCfgFilename>(*request(GET_CFG_FILENAME, devIdx), DTA_CFG_FILENAME);
        return reply ? reply->getBuf() : "<no reply>";
    }

    // The event a second client sees for device 0.
    bool isEventSeen(int event, size_t k) {
        // Motion and events share the message type DTA_STD_DATA, so other events are read and
        // dropped until the wanted one comes. The limit of 100 ends the search when motion keeps
        // streaming without that event.
        for (int i = 0; i < 100; ++i) {
            std::optional<SeenMsg> msg = nextOfType(DTA_STD_DATA, k);
            if (!msg)
                return false;
            if (msg->as<MsgDtaStdData>()->mEvent == event)
                return true;
        }
        return false;
    }
};

TEST_F(ParsTest, SaveToANewFileAnswersOkThenTheSetAndTheDeviceUsesTheFile) {
    start();
    // Changed in the live set and in no file, so the 13 in the second reply shows that the save
    // answers with the set the device holds now.
    device().withDevPars([](DevPars &p) { p.mAs.mSens.mYSens = 13; });
    const std::string file = folderWith("saved", {}) + "/mine.cfg";

    // Sent without waiting for one reply, because a successful save gives two: first DTA_ERROR
    // with OK and 0, then DTA_DEV_PARS with the set. The waits below follow that order.
    ASSERT_TRUE(client().send(*requestText(SAVE_DEV_PARS, file)));
    std::optional<SeenMsg> first = nextOfType(DTA_ERROR);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->mErrCode, OK);
    EXPECT_EQ(first->as<MsgDtaError>()->mVal1, 0);
    std::optional<SeenMsg> second = nextOfType(DTA_DEV_PARS);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->mErrCode, OK);
    EXPECT_EQ(second->as<MsgDtaDevPars>()->mDevPars.mAs.mSens.mYSens, 13);

    // The save also binds the device to the new file: its name is now the one a client gets.
    EXPECT_EQ(cfgFileName(), file);
    // Complete: every section of a parameter file is there.
    const std::string text = zvtest::readFile(file);
    for (const char *section : {"[BASIC]", "[ADVANCED]", "[KEYS]", "[FUNCTIONS]"})
        EXPECT_NE(text.find(section), std::string::npos) << section;
}

TEST_F(ParsTest, SaveToAFolderThatCannotBeWrittenChangesNothing) {
    start();
    const std::string before = cfgFileName();
    // The parent folders do not exist, and the save is expected to fail rather than create them.
    const std::string file = mProfile.dir() + "/no/such/folder/mine.cfg";

    auto reply = askAs<MsgDtaError>(*requestText(SAVE_DEV_PARS, file), DTA_ERROR);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->mErrCode, FILE_IO_ERROR);
    // mVal1 tells the two outcomes apart together with the error code: 0 after a successful save,
    // 1 here.
    EXPECT_EQ(reply->mVal1, 1);
    // The sync gathers what else reached the client, so a parameter set sent after the error would
    // be found in this list. A failed save must send the error alone.
    std::vector<SeenMsg> after;
    ASSERT_TRUE(client().sync(&after));
    for (const SeenMsg &msg : after)
        EXPECT_NE(msg.mType, DTA_DEV_PARS);
    EXPECT_EQ(cfgFileName(), before);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(ParsTest, LoadReadsAFileAndAMissingOneGivesTheCommonSetWithAnError) {
    start();
    // This folder has a common.cfg of its own on purpose: the missing file below must still fall
    // back to the one in the device's settings folder, not to the neighbour of the requested file.
    const std::string dir = folderWith("loaded", {{"acad.cfg", "devices/crlf/acad.cfg"},
                                                  {"common.cfg", "devices/crlf/common.cfg"}});
    const std::string devDir = device().mDevPars.mSettingsDirPath;
    // The second client, index 1, asks for nothing itself. It shows that a load made by client 0
    // is announced to others.
    addClient();

    auto loaded =
        askAs<MsgDtaDevPars>(*requestText(LOAD_DEV_PARS, dir + "/acad.cfg"), DTA_DEV_PARS);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->mErrCode, OK);
    EXPECT_EQ(loaded->mDevPars.mBs.mRotSens, 12);
    EXPECT_EQ(loaded->mDevPars.mAs.mSens.mXSens, 3);
    // Read from the device and not from the reply, so the loaded values are known to be in use and
    // not merely echoed.
    EXPECT_EQ(device().withDevPars([](DevPars &p) { return p.mAs.mSens.mCSens; }), 15);
    EXPECT_EQ(cfgFileName(), dir + "/acad.cfg");
    EXPECT_TRUE(isEventSeen(DEV_PARS_CHANGED, 1));

    // A missing file: the common set of the set's own folder, its values,
    // and the device bound to it.
    auto missing =
        askAs<MsgDtaDevPars>(*requestText(LOAD_DEV_PARS, dir + "/gone.cfg"), DTA_DEV_PARS);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->mErrCode, FILE_IO_ERROR);
    EXPECT_EQ(cfgFileName(), devDir + "/common.cfg");
    // An independent reading of the fallback file serves as the reference, so no numbers of
    // common.cfg are repeated here. A return of 0 from readSettingsFile means the file was read.
    DevPars common("", "", "", 0);
    ASSERT_EQ(common.readSettingsFile(devDir + "/common.cfg", false, false), 0);
    // 12 was the value from acad.cfg; a different one shows that the failed load did not leave the
    // earlier set in place.
    EXPECT_NE(missing->mDevPars.mBs.mRotSens, 12);
    EXPECT_EQ(missing->mDevPars.mBs.mRotSens, common.mBs.mRotSens);
    EXPECT_EQ(missing->mDevPars.mAs.mSens.mCSens, common.mAs.mSens.mCSens);
    EXPECT_EQ(missing->mDevPars.mBs.mNullRadius, common.mBs.mNullRadius);
    EXPECT_FALSE(fs::exists(dir + "/gone.cfg"));
}

TEST_F(ParsTest, SetDefDevParsTakesTheDefaultsAndKeepsLanguageAndFile) {
    start();
    addClient();
    const std::string file = cfgFileName();
    // Three changes with two fates: the language 2 has to survive the request, while the null
    // radius 14 and the Z sensitivity 1 have to give way to the defaults.
    device().withDevPars([](DevPars &p) {
        p.mAs.mLanguage = 2;
        p.mBs.mNullRadius = 14;
        p.mAs.mSens.mZSens = 1;
    });

    auto reply = askAs<MsgDtaDevPars>(*request(SET_DEF_DEV_PARS), DTA_DEV_PARS);
    ASSERT_TRUE(reply);
    // Compared with the built-in defaults themselves, so the test follows when a default value
    // changes.
    const DevPars &def = DevPars::getDefDevPars();
    EXPECT_EQ(reply->mDevPars.mAs.mLanguage, 2);
    EXPECT_EQ(reply->mDevPars.mBs.mNullRadius, def.mBs.mNullRadius);
    EXPECT_EQ(reply->mDevPars.mAs.mSens.mZSens, def.mAs.mSens.mZSens);
    EXPECT_EQ(device().withDevPars([](DevPars &p) { return p.mAs.mLanguage; }), 2);
    EXPECT_EQ(cfgFileName(), file);
    EXPECT_TRUE(isEventSeen(DEV_PARS_CHANGED, 1));
}

TEST_F(ParsTest, GetDefDevParsReadsTheShippedFileOfTheForegroundApplication) {
    Daemon &daemon = start();
    // The shipped sets in the program folder, one for a supported
    // application in its own folder.
    const std::string cfgs = fs::path(mProfile.programPath()).parent_path().string() + "/cfgs";
    fs::create_directories(cfgs + "/Inventor");
    // Both files are called acad.cfg and differ in the null radius, 9 in the general one and 10 in
    // the one for Inventor. The number in the reply therefore tells which file was read.
    fs::copy_file(fixture("prog/cfgs/acad.cfg"), cfgs + "/acad.cfg");
    fs::copy_file(fixture("prog/cfgs/inventor/acad.cfg"), cfgs + "/Inventor/acad.cfg");
    // The name found here has to match the folder made above, otherwise the first case could not
    // reach its own file.
    ASSERT_EQ(daemon.getApplName("Inventor"), "Inventor");
    // Just the last part of the path, acad.cfg, picks the shipped file; the folder /anywhere plays
    // no role. The radius 1 differs from both 9 and 10, so an answer taken from the live set would
    // be noticed.
    device().withDevPars([](DevPars &p) {
        p.setFileName("/anywhere/acad.cfg");
        p.mBs.mNullRadius = 1;
    });

    struct Case {
        const char *mFgId;
        int32_t mNullRadius;
    };
    // Inventor leads to cfgs/Inventor/acad.cfg and 10. An application without support leads to
    // cfgs/acad.cfg and 9.
    for (Case c : {Case{"Inventor", 10}, Case{"notSupported", 9}}) {
        SCOPED_TRACE(c.mFgId);
        auto fg = std::make_shared<FgApplInfo>();
        fg->mId = c.mFgId;
        fg->mName = c.mFgId;
        daemon.mFgApplInfo.set(fg);
        auto reply = askAs<MsgDtaDevPars>(*request(GET_DEF_DEV_PARS), DTA_DEV_PARS);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->mDevPars.mBs.mNullRadius, c.mNullRadius);
        // Only an answer: the device keeps its set.
        EXPECT_EQ(device().withDevPars([](DevPars &p) { return p.mBs.mNullRadius; }), 1);
    }
}

TEST_F(ParsTest, BlocksAreCopiedIntoTheSetAndEchoed) {
    start();
    ZvAdvSens sens;
    sens.mXSens = 1;
    sens.mCSens = 9;
    auto advSens = askAs<MsgDtaAdvSens>(MsgSetAdvSens(0, NO_TRN_IDX, OK, sens), DTA_ADV_SENS);
    ASSERT_TRUE(advSens);
    EXPECT_EQ(advSens->mSens.mCSens, 9);

    // Starts from a copy of the live block, because the message replaces the block as a whole;
    // then mRotSens is the one field that changes.
    ZvBasicSettings bs = device().withDevPars([](DevPars &p) { return p.mBs; });
    bs.mRotSens = 6;
    auto basic = askAs<MsgDtaBsDevPars>(MsgSetBsDevPars(0, NO_TRN_IDX, OK, bs), DTA_BS_DEV_PARS);
    ASSERT_TRUE(basic);
    EXPECT_EQ(basic->mBs.mRotSens, 6);

    // Reading the whole set back shows that both block messages landed in the same set and that
    // the second did not undo the first.
    auto got = askAs<MsgDtaDevPars>(*request(GET_DEV_PARS), DTA_DEV_PARS);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->mDevPars.mAs.mSens.mXSens, 1);
    EXPECT_EQ(got->mDevPars.mBs.mRotSens, 6);

    auto whole = std::make_unique<MsgSetDevPars>(0, NO_TRN_IDX, OK, got->mDevPars);
    whole->mDevPars.mAs.mSens.mYSens = 4;
    whole->mDevPars.setFileName("other.cfg");
    // Asked before the set is sent, to have the name that must still be valid afterwards.
    const std::string file = cfgFileName();
    auto set = askAs<MsgDtaDevPars>(*whole, DTA_DEV_PARS);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->mDevPars.mAs.mSens.mYSens, 4);
    EXPECT_EQ(set->mDevPars.getFileName(), "other.cfg");
    // The record's file name changes, the set's file does not.
    EXPECT_EQ(cfgFileName(), file);
}

TEST_F(ParsTest, RemapIndicesOutsideTheAxesAreEchoedAndGiveNoMotion) {
    start();
    zvsim::DevSim &sim = *mSims[0];
    device().withDevPars([](DevPars &p) { p.mBs.mIsDom = false; });
    ZvAdvancedSettings as = device().withDevPars([](DevPars &p) { return p.mAs; });
    as.mIsRemap = true;
    // 6 and -1 are the nearest values outside the six axes 0 to 5, one on each side. 0 is X, so Z
    // has a valid source and shows that motion does arrive.
    as.mXRemap = 6;
    as.mYRemap = -1;
    as.mZRemap = 0;
    as.mIsX = as.mIsY = as.mIsZ = true;
    auto reply = askAs<MsgDtaAsDevPars>(MsgSetAsDevPars(0, NO_TRN_IDX, OK, as), DTA_AS_DEV_PARS);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->mAs.mXRemap, 6);
    EXPECT_EQ(reply->mAs.mYRemap, -1);

    // The first frame is the rest position; the second sensor then moves
    // X (and Z): Z follows X, X and Y stay 0.
    ASSERT_TRUE(sim.sendMotion({8192, 8192, 8192, 8192, 8192, 8192}));
    bool isMoved = false;
    // A single frame may give no motion message yet, so the frame is repeated up to 50 times.
    // Messages of another type and those with Z at 0 are passed over; X and Y are checked on the
    // first one in which Z moved.
    for (int i = 0; i < 50 && !isMoved; ++i) {
        // The second sensor stands 800 above the rest value, 8992 against 8192.
        sim.sendMotion({8192, 8992, 8192, 8192, 8192, 8192});
        std::optional<SeenMsg> msg = client().next(200);
        if (!msg || msg->mType != DTA_STD_DATA)
            continue;
        auto data = msg->as<MsgDtaStdData>();
        if (data->mZ == 0)
            continue;
        isMoved = true;
        EXPECT_EQ(data->mX, 0);
        EXPECT_EQ(data->mY, 0);
    }
    // Without this check a device that sends no motion would pass, as X and Y would never be
    // looked at.
    EXPECT_TRUE(isMoved);
}

TEST_F(ParsTest, CfgFileNameOfAnUnpublishedDeviceAndOfAnEmptySlot) {
    start();
    const std::string path = device().getSettingsPath();
    ASSERT_FALSE(path.empty());
    // An unpublished device still occupies its slot, and the request for its file name must be
    // answered as before.
    device().mIsPublic = false;
    EXPECT_EQ(cfgFileName(0), path);
    // An empty slot is answered with the usual message type, carrying an error code and an empty
    // text, so a client waiting for that type is not left without a reply.
    auto none = askAs<MsgDtaCfgFilename>(*request(GET_CFG_FILENAME, 5), DTA_CFG_FILENAME);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->mErrCode, WRONG_DEVICE_IDX);
    EXPECT_EQ(none->getBuf(), "");
    device().mIsPublic = true;
}

TEST_F(ParsTest, FirmwareUpdateStateWithoutAnUpdateIsZero) {
    Daemon &daemon = start();
    // Set beforehand, so that the clearing by the request can be seen at all.
    daemon.mIsFmwUpdtDoneSeen = true;
    auto reply = askAs<MsgDtaFmwUpdtState>(*request(GET_FMW_UPDT_STATE), DTA_FMW_UPDT_STATE);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->mVal1, 0);
    EXPECT_EQ(reply->mVal2, 0);
    // Cleared after the reply, by the request's thread.
    EXPECT_TRUE(waitFor([&] { return !daemon.mIsFmwUpdtDoneSeen.load(); }));
}

TEST_F(ParsTest, DaemonParametersAreChangedInMemoryOnly) {
    // No device is plugged: these parameters belong to the daemon, and the requests carry the
    // device index -1.
    Daemon &daemon = start({});
    const std::string ini = zvtest::readFile(mProfile.iniPath());
    // The rows run in order against one daemon, so a get sees what an earlier set left: 77 is set,
    // then read. A switch set to 5 is echoed as 5 but reads back as 1. An unknown id gives
    // OUT_OF_RANGE, with the sent value echoed on a set and 0 on a get. mValue is not used by a
    // get.
    struct Case {
        int mId;
        bool mIsSet;
        int32_t mValue;
        int mErrCode;
        int32_t mAnswer;
    };
    // clang-format off
    const Case cases[] = {
        {DMN_PAR_CFG_AUTO_CHANGE, true, 5, OK, 5},
        {DMN_PAR_CFG_AUTO_CHANGE, false, 0, OK, 1},
        {DMN_PAR_EXPLORER_DELAY, true, 77, OK, 77},
        {DMN_PAR_EXPLORER_DELAY, false, 0, OK, 77},
        {DMN_PAR_ENABLE_LEGACY_COM2, true, 0, OK, 0},
        {DMN_PAR_ENABLE_LEGACY_COM2, false, 0, OK, 0},
        {DMN_PAR_BLINK_PERIOD, true, 250, OK, 250},
        {DMN_PAR_CAP_CHARACTERISTIC, true, 5, OK, 5},
        {DMN_PAR_CAP_CHARACTERISTIC, false, 0, OK, 5},
        {14, true, 3, OUT_OF_RANGE, 3},
        {14, false, 0, OUT_OF_RANGE, 0},
        {-1, true, 3, OUT_OF_RANGE, 3},
        {-1, false, 0, OUT_OF_RANGE, 0},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.mId) + (c.mIsSet ? " set" : " get"));
        std::optional<SeenMsg> reply =
            c.mIsSet ? ask(MsgSetDaemonPar(-1, NO_TRN_IDX, OK, c.mId, c.mValue), DTA_DAEMON_PAR)
                     : ask(*requestInt(GET_DAEMON_PAR, c.mId, -1), DTA_DAEMON_PAR);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->mErrCode, c.mErrCode);
        EXPECT_EQ(reply->as<MsgDtaDaemonPar>()->mVal, c.mAnswer);
    }
    // The changes must also reach the values the daemon hands to its devices, not just the
    // replies.
    EXPECT_EQ(daemon.getDevValues()->mBlinkPeriod, 250);
    EXPECT_TRUE(daemon.getDevValues()->mIsCfgAutoChange);
    // The devices' motion reads the curve on its own, not from the values.
    EXPECT_EQ(daemon.getDevValues()->mCapCharacteristik, 5);
    EXPECT_EQ(daemon.getCapCharacteristic(), 5);
    // The file is compared as a whole with the text read at the start, so a write of even one key
    // would fail here.
    EXPECT_EQ(zvtest::readFile(mProfile.iniPath()), ini);
}

}  // namespace
}  // namespace handlers_test
