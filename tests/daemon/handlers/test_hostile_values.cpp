// Every number a user, a client or a device can give the daemon at the ends
// of the int32 range: each daemon parameter set by a client and each numeric
// [PROGRAM] key of daemon.ini at INT_MIN, -1, 0 and INT_MAX, with a device
// present. The daemon does what uses the value (a foreground pass, a device
// made with it, motion, a wheel step) and still answers; the value stays as
// given. Run in the sanitizer build, an overflow ends the test program.
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "daemon_profile.h"
#include "file_util.h"
#include "handlers_fixture.h"
#include "ini_edit.h"
#include "machine_lock.h"
#include "macro_handler.h"
#include "settings_keys.h"
#include "trncv_com.h"

// A row prints as its key (the test lists name it, not its address).
static void PrintTo(const IniKeyRow *row, std::ostream *out) {
    *out << row->mKey;
}

namespace handlers_test {
namespace {

constexpr int32_t EXTREMES[] = {std::numeric_limits<int32_t>::min(), -1, 0,
                                std::numeric_limits<int32_t>::max()};

constexpr int SENSOR_CENTRE = 8192;
constexpr int PUSH = 1000;

// The rows of the [PROGRAM] table that a test runs over.
std::vector<const IniKeyRow *> programRows(bool (*isWanted)(const IniKeyRow &)) {
    std::vector<const IniKeyRow *> rows;
    for (const IniKeyRow &row : PROGRAM_KEY_ROWS)
        if (isWanted(row))
            rows.push_back(&row);
    return rows;
}

std::string rowName(const testing::TestParamInfo<const IniKeyRow *> &info) {
    return info.param->mKey;
}

class HostileValuesTest : public HandlersTest,
                          public testing::WithParamInterface<const IniKeyRow *> {
protected:
    HostileValuesTest() { mIni = zvtest::readFile(mProfile.iniPath()); }

    // The daemon made from daemon.ini as it stands, serving clients on the
    // port it listens at (the port key may move it), with one device and
    // one client.
    Device &serve() {
        makeServer();
        mSim = &plug("ZV810001");
        return makeDevice();
    }

    // The device made from the simulator plugged now, with the values the
    // daemon holds now.
    Device &makeDevice() {
        zvtest::checkDevicesStarted(*mDaemon);
        // No test here removes a device: the slot keeps it after the hold ends.
        Device *device = mDaemon->getDevice(0).get();
        EXPECT_NE(device, nullptr);
        if (device == nullptr)
            throw std::runtime_error("no device");
        EXPECT_TRUE(waitFor([&] { return device->mIsInitialized.load(); }));
        if (auto *handler = dynamic_cast<MacroHandler *>(device->mMacroHandler.get()))
            handler->mSleepMs = [](int) {};
        if (mClients.empty()) {
            auto *com = dynamic_cast<TcpIpCom *>(mDaemon->mTrncvComP.get());
            EXPECT_NE(com, nullptr);
            mClients.push_back(
                std::make_unique<WireClient>(com != nullptr ? com->getListenPort() : -1));
            EXPECT_TRUE(client().sync());
        }
        return *device;
    }

    void unplugDevice() {
        mSim->unplug();
        zvtest::checkDevicesStarted(*mDaemon);
        EXPECT_EQ(mDaemon->getDevice(0), nullptr);
        mSim->plug();
    }

    // What uses the values: a foreground pass (explorer delay), motion
    // through the curve and the routing, a wheel step (wheel accelerator).
    void useValues(Device &device) {
        mDaemon->checkForegroundWindow();
        mSim->sendMotion({SENSOR_CENTRE, SENSOR_CENTRE, SENSOR_CENTRE, SENSOR_CENTRE, SENSOR_CENTRE,
                          SENSOR_CENTRE});
        mSim->sendMotion({SENSOR_CENTRE + PUSH, SENSOR_CENTRE, SENSOR_CENTRE - PUSH, SENSOR_CENTRE,
                          SENSOR_CENTRE + PUSH, SENSOR_CENTRE});
        auto *handler = dynamic_cast<MacroHandler *>(device.mMacroHandler.get());
        ASSERT_NE(handler, nullptr);
        // The sensitivity step, as the wheel runs it.
        EXPECT_TRUE(handler->generateMacroEvents(mDaemon.get(), 0, &device.mDevPars, "K0d", false));
        mDaemon->checkForegroundWindow();
    }

    // The daemon answers a client of its own and one of the device.
    void expectAnswers() {
        EXPECT_TRUE(client().sync());
        std::optional<SeenMsg> reply = ask(*request(GET_BS_DEV_PARS), DTA_BS_DEV_PARS);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->mErrCode, OK);
    }

    std::optional<int32_t> daemonPar(int id) {
        std::optional<SeenMsg> reply = ask(*requestInt(GET_DAEMON_PAR, id, -1), DTA_DAEMON_PAR);
        if (!reply || reply->mErrCode != OK)
            return std::nullopt;
        return reply->as<MsgDtaDaemonPar>()->mVal;
    }

    void endDaemon() {
        mClients.clear();
        mDaemon.reset();
        mSims.clear();
        mSim = nullptr;
    }

    std::string mIni;
    zvsim::DevSim *mSim = nullptr;
};

using IniValuesTest = HostileValuesTest;
using DaemonParsTest = HostileValuesTest;

// daemon.ini holds the value when the daemon starts and the device arrives:
// a value of the key's range is used, any other gives way to the default.
TEST_P(IniValuesTest, EachExtremeInDaemonIniIsUsedOrDefaultedAndTheDaemonAnswers) {
    const IniKeyRow &row = *GetParam();
    // Every extreme of the port is outside its range: the daemon takes 31415.
    std::optional<zvtest::MachineLock> defaultPort;
    if (std::string(row.mKey) == "port")
        defaultPort.emplace(zvtest::DEFAULT_PORT_LOCK);
    for (int32_t value : EXTREMES) {
        SCOPED_TRACE(value);
        zvtest::writeFile(mProfile.iniPath(),
                          zvtest::withIniValue(mIni, "PROGRAM", row.mKey, std::to_string(value)));
        const int64_t used =
            value >= row.mMin && value <= row.mMax ? value : std::stoll(row.mDefault);
        Device &device = serve();
        EXPECT_EQ(row.mAccess.mGetNumber(&mDaemon->mSettings, row), used);
        useValues(device);
        expectAnswers();
        if (row.mId >= 0) {
            EXPECT_EQ(daemonPar(row.mId), used);
        }
        endDaemon();
    }
}

INSTANTIATE_TEST_SUITE_P(NumericProgramKeys, IniValuesTest,
                         testing::ValuesIn(programRows([](const IniKeyRow &row) {
                             return row.mCoding == IniCoding::DECIMAL;
                         })),
                         rowName);

// A client sets the value while the device is there; a device that arrives
// afterwards is made with it.
TEST_P(DaemonParsTest, EachExtremeSetByAClientIsUsedAndTheDaemonAnswers) {
    const IniKeyRow &row = *GetParam();
    serve();
    for (int32_t value : EXTREMES) {
        SCOPED_TRACE(value);
        std::optional<SeenMsg> set =
            ask(MsgSetDaemonPar(-1, NO_TRN_IDX, OK, row.mId, value), DTA_DAEMON_PAR);
        ASSERT_TRUE(set);
        EXPECT_EQ(set->mErrCode, OK);
        EXPECT_EQ(set->as<MsgDtaDaemonPar>()->mVal, value);
        useValues(*mDaemon->getDevice(0));
        unplugDevice();
        useValues(makeDevice());
        expectAnswers();
        const int32_t stored = row.mCoding == IniCoding::ON_OFF ? (value != 0 ? 1 : 0) : value;
        EXPECT_EQ(daemonPar(row.mId), stored);
    }
}

INSTANTIATE_TEST_SUITE_P(
    DaemonParameters, DaemonParsTest,
    testing::ValuesIn(programRows([](const IniKeyRow &row) { return row.mId >= 0; })), rowName);

}  // namespace
}  // namespace handlers_test
