// Parameter-set files that are no files to read: a link to /dev/zero, a FIFO
// without a writer, and a set padded beyond the reader's bound. As a device's
// common.cfg the device still arrives, with the set of an unreadable common
// file; loaded by a client, the request answers the error of an unreadable
// file. Either way the log says why and the daemon goes on answering.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "cnfg.h"
#include "file_util.h"
#include "handlers_fixture.h"

namespace handlers_test {
namespace {

namespace fs = std::filesystem;

enum class Hostile {
    LINK_TO_DEV_ZERO,
    FIFO,
    OVER_BOUND
};

const char *hostileName(Hostile kind) {
    switch (kind) {
        case Hostile::LINK_TO_DEV_ZERO: return "LinkToDevZero";
        case Hostile::FIFO: return "Fifo";
        case Hostile::OVER_BOUND: return "OverTheBound";
    }
    return "?";
}

// A readable parameter set of its own (rotation sensitivity 12), which the
// padded file would give if it were read.
const int FIXTURE_ROT_SENS = 12;

std::string fixtureSet() {
    return zvtest::readFile(std::string(ZV_FIXTURES_DIR) + "/devpars/devices/crlf/acad.cfg");
}

class HostileFilesTest : public HandlersTest, public testing::WithParamInterface<Hostile> {
protected:
    // The hostile file at path, its folder made first.
    void makeHostile(const std::string &path) {
        fs::create_directories(fs::path(path).parent_path());
        switch (GetParam()) {
            case Hostile::LINK_TO_DEV_ZERO: fs::create_symlink("/dev/zero", path); break;
            case Hostile::FIFO: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
            case Hostile::OVER_BOUND: {
                // Comment lines in front of a whole set: one byte over the bound.
                const std::string set = fixtureSet();
                const std::string line = "# " + std::string(61, '-') + "\r\n";
                std::string text;
                while (text.size() + set.size() <= Cnfg::MAX_FILE_SIZE)
                    text += line;
                text.resize(Cnfg::MAX_FILE_SIZE + 1 - set.size(), '#');
                zvtest::writeFile(path, text + set);
                break;
            }
        }
    }

    // The node is still what it was made as.
    void expectUnchanged(const std::string &path) {
        switch (GetParam()) {
            case Hostile::LINK_TO_DEV_ZERO:
                EXPECT_TRUE(fs::is_symlink(path));
                EXPECT_EQ(fs::read_symlink(path), "/dev/zero");
                break;
            case Hostile::FIFO: EXPECT_TRUE(fs::is_fifo(path)); break;
            case Hostile::OVER_BOUND:
                EXPECT_EQ(fs::file_size(path), Cnfg::MAX_FILE_SIZE + 1);
                break;
        }
    }

    std::string reason() const {
        return GetParam() == Hostile::OVER_BOUND ? "' is not read: larger than 1048576 bytes!"
                                                 : "' is not read: not a regular file!";
    }

    std::string devDir() const { return mProfile.settingsDir() + "/Devices/ZV810001"; }

    std::string cfgFileName() {
        auto reply = askAs<MsgDtaCfgFilename>(*request(GET_CFG_FILENAME), DTA_CFG_FILENAME);
        return reply ? reply->getBuf() : "<no reply>";
    }
};

// The blocks of two sets that the files give (name and file name aside).
void expectSameSet(const ZvDevPars &actual, const ZvDevPars &expected) {
    EXPECT_EQ(std::memcmp(&actual.mBs, &expected.mBs, sizeof actual.mBs), 0);
    EXPECT_EQ(std::memcmp(&actual.mAs, &expected.mAs, sizeof actual.mAs), 0);
    EXPECT_EQ(std::memcmp(&actual.mKa, &expected.mKa, sizeof actual.mKa), 0);
    EXPECT_EQ(std::memcmp(actual.mFuncList, expected.mFuncList, sizeof actual.mFuncList), 0);
}

TEST_P(HostileFilesTest, ADeviceWhoseCommonFileCannotBeReadArrivesWithTheDefaults) {
    const std::string common = devDir() + "/common.cfg";
    makeHostile(common);
    start();
    ASSERT_NE(mDaemon->getDevice(0), nullptr);
    EXPECT_TRUE(device().mIsPublic.load());

    // The program folder has no shipped sets: the built-in defaults.
    auto pars = askAs<MsgDtaDevPars>(*request(GET_DEV_PARS), DTA_DEV_PARS);
    ASSERT_TRUE(pars);
    EXPECT_EQ(pars->mErrCode, OK);
    expectSameSet(pars->mDevPars, DevPars::getDefDevPars());
    EXPECT_NE(pars->mDevPars.mBs.mRotSens, FIXTURE_ROT_SENS);
    EXPECT_EQ(cfgFileName(), common);
    EXPECT_NE(mProfile.logText().find("'" + common + reason()), std::string::npos)
        << mProfile.logText();

    // A common file that cannot be read is written anew, but only a regular
    // file is replaced: a FIFO or the device a link names stays as it is.
    if (GetParam() == Hostile::OVER_BOUND) {
        EXPECT_TRUE(fs::is_regular_file(common));
        EXPECT_LE(fs::file_size(common), Cnfg::MAX_FILE_SIZE);
    } else {
        expectUnchanged(common);
        EXPECT_NE(
            mProfile.logText().find("Replacing file '" + common + "' refused: not a regular file!"),
            std::string::npos);
    }
    EXPECT_TRUE(client().sync());
}

TEST_P(HostileFilesTest, LoadingSuchAFileAnswersTheErrorAndTheNextRequest) {
    start();
    const std::string common = devDir() + "/common.cfg";
    ASSERT_EQ(cfgFileName(), common);
    const std::string file = mProfile.dir() + "/hostile/loaded.cfg";
    makeHostile(file);

    auto loaded = askAs<MsgDtaDevPars>(*requestText(LOAD_DEV_PARS, file), DTA_DEV_PARS);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->mErrCode, FILE_IO_ERROR);
    // As for a missing file: the common set of the device's own folder.
    DevPars commonSet("", "", "", 0);
    ASSERT_EQ(commonSet.readSettingsFile(common, false, false), 0);
    expectSameSet(loaded->mDevPars, commonSet);
    EXPECT_NE(loaded->mDevPars.mBs.mRotSens, FIXTURE_ROT_SENS);
    EXPECT_EQ(cfgFileName(), common);
    EXPECT_NE(mProfile.logText().find("'" + file + reason()), std::string::npos)
        << mProfile.logText();
    expectUnchanged(file);
    EXPECT_TRUE(client().sync());
}

// Saving over a FIFO, or a link to one, is a failed save: the node stays,
// the device keeps its file. (A link to a device node is the same case; the
// test does not risk the machine's own device nodes.)
using HostileSaveTest = HandlersTest;

TEST_F(HostileSaveTest, SavingOverAFifoAnswersTheErrorAndLeavesIt) {
    start();
    const std::string before =
        askAs<MsgDtaCfgFilename>(*request(GET_CFG_FILENAME), DTA_CFG_FILENAME)->getBuf();
    const std::string dir = mProfile.dir() + "/hostile";
    fs::create_directories(dir);
    ASSERT_EQ(::mkfifo((dir + "/fifo.cfg").c_str(), 0600), 0);
    fs::create_symlink("fifo.cfg", dir + "/linked.cfg");
    for (const char *name : {"fifo.cfg", "linked.cfg"}) {
        SCOPED_TRACE(name);
        auto saved = askAs<MsgDtaError>(*requestText(SAVE_DEV_PARS, dir + "/" + name), DTA_ERROR);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->mErrCode, FILE_IO_ERROR);
        EXPECT_EQ(saved->mVal1, 1);
    }
    EXPECT_TRUE(fs::is_fifo(dir + "/fifo.cfg"));
    EXPECT_TRUE(fs::is_symlink(dir + "/linked.cfg"));
    EXPECT_EQ(askAs<MsgDtaCfgFilename>(*request(GET_CFG_FILENAME), DTA_CFG_FILENAME)->getBuf(),
              before);
    EXPECT_TRUE(client().sync());
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileFilesTest,
                         testing::Values(Hostile::LINK_TO_DEV_ZERO, Hostile::FIFO,
                                         Hostile::OVER_BOUND),
                         [](const testing::TestParamInfo<Hostile> &info) {
                             return hostileName(info.param);
                         });

}  // namespace
}  // namespace handlers_test
