// The request dispatch: the WRONG_DEVICE_IDX replies of every row, unknown
// types, the four requests the daemon answers itself, forwarding to a device
// and the settings-changed event after a request for a published device.
#include <fstream>

#include "clients_support.h"
#include "file_util.h"
#include "loopback.h"
#include "message_classes.h"
#include "message_factory.h"

namespace clients_test {
namespace {

using DispatchTest = ClientsTest;

struct ErrorRow {
    int mType;
    int mReplyType;
    int mBodyLen;
};

// Every request that needs a published device, with the reply it gets
// without one.
const ErrorRow ERROR_ROWS[] = {
    {0, 2, 1},         {1, 2, 1},         {3, 5, 1},      {4, 5, 1},         {8, 10, 8},
    {9, 10, 8},        {13, 15, 4},       {14, 15, 4},    {21, 23, 4},       {22, 23, 4},
    {24, 26, 4},       {25, 26, 4},       {27, 29, 4},    {28, 29, 4},       {30, 32, 4},
    {31, 32, 4},       {33, 35, 4},       {34, 35, 4},    {36, 38, 4},       {37, 38, 4},
    {39, 41, 8},       {40, 41, 8},       {42, 43, 0},    {44, 45, 24},      {46, 47, 28},
    {48, 50, 1},       {49, 50, 1},       {51, 53, 1},    {52, 53, 1},       {54, 56, 1},
    {55, 56, 1},       {57, 59, 1},       {58, 59, 1},    {60, 62, 1},       {61, 62, 1},
    {63, 65, 1},       {64, 65, 1},       {66, 68, 1},    {67, 68, 1},       {69, 71, 1},
    {70, 71, 1},       {72, 74, 1},       {73, 74, 1},    {75, 77, 1},       {76, 77, 1},
    {78, 80, 1},       {79, 80, 1},       {81, 83, 1},    {82, 83, 1},       {84, 86, 1},
    {85, 86, 1},       {87, 89, 1},       {88, 89, 1},    {90, 92, 1},       {91, 92, 1},
    {97, 98, 84},      {104, 106, 8},     {105, 106, 8},  {107, 109, 12},    {108, 109, 12},
    {112, 114, 33},    {113, 114, 33},    {115, 117, 4},  {116, 117, 4},     {120, 121, 12},
    {122, 123, 1},     {130, 131, 8},     {140, 140, 4},  {141, 141, 4},     {142, 142, 4},
    {143, 143, 4},     {144, 144, 4},     {145, 145, 4},  {148, 151, 41620}, {149, 151, 41620},
    {150, 151, 41620}, {152, 151, 41620}, {153, 155, 24}, {154, 155, 24},    {156, 158, 148},
    {157, 158, 148},   {159, 161, 24},    {160, 161, 24}, {169, 125, 8},     {170, 151, 41620},
    {171, 124, 8},     {172, 124, 8},     {176, 124, 8},  {186, 187, 8},     {188, 124, 8},
};

// A request of that type as its class builds it, for device devIdx.
std::unique_ptr<Message> requestOf(int type, int devIdx) {
    std::unique_ptr<Message> msg(createMessage(type));
    msg->mDevIdx = devIdx;
    return msg;
}

TEST_F(DispatchTest, EveryRowWithoutAPublishedDeviceGetsItsWrongDeviceReplyAndNobodyElseAnything) {
    makeServer();
    WireClient asker = connectAt(0);
    WireClient other = connectAt(1);

    for (const ErrorRow &row : ERROR_ROWS) {
        SCOPED_TRACE(msgTypeToStr(row.mType));
        ASSERT_TRUE(asker.send(*requestOf(row.mType, 5)));
        std::optional<SeenMsg> reply = asker.next();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->mType, row.mReplyType);
        EXPECT_EQ(static_cast<int>(reply->body().size()), row.mBodyLen);
        EXPECT_EQ(reply->mDevIdx, 5);
        EXPECT_EQ(reply->mTrnIdx, 0);
        EXPECT_EQ(reply->mErrCode, 1);
        std::vector<unsigned char> body = bodyOf(*reply);
        if (row.mReplyType == DTA_STD_DATA) {
            // The zero sample: axes and masks 0, the event -1.
            ASSERT_EQ(body.size(), 24u);
            EXPECT_TRUE(isAllZero({body.begin(), body.begin() + 20}));
            EXPECT_EQ(body[20] & body[21] & body[22] & body[23], 0xff);
        } else {
            EXPECT_TRUE(isAllZero(body));
        }
    }
    std::vector<SeenMsg> extra;
    ASSERT_TRUE(asker.sync(&extra));
    EXPECT_TRUE(extra.empty());
    ASSERT_TRUE(other.sync(&extra));
    EXPECT_TRUE(extra.empty());
}

TEST_F(DispatchTest, UnpublishedDeviceIsNoDevice) {
    makeServer();
    plugPublishedDevice("ZV0001", 0);
    mDaemon->mDevPList[0]->mIsPublic = false;
    WireClient asker = connectAt(0);

    ASSERT_TRUE(asker.send(MsgGetXTraSens(0)));
    std::optional<SeenMsg> reply = asker.next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->mType, DTA_X_TRA_SENS);
    EXPECT_EQ(reply->mErrCode, 1);
}

TEST_F(DispatchTest, UnknownTypesGetNothingWithOrWithoutADevice) {
    makeServer();
    plugPublishedDevice("ZV0002", 0);
    WireClient asker = connectAt(0);

    for (int devIdx : {-1, 0, 5}) {
        SCOPED_TRACE(devIdx);
        ASSERT_TRUE(asker.sendRaw(zvtest::rawHead(SET_RH_MODE, 1, devIdx) + std::string(1, '\1')));
        ASSERT_TRUE(asker.sendRaw(zvtest::rawHead(-1, 0, devIdx)));
        ASSERT_TRUE(asker.sendRaw(zvtest::rawHead(199, 0, devIdx)));
        std::vector<SeenMsg> before;
        ASSERT_TRUE(asker.sync(&before));
        std::vector<std::pair<int, int>> seen;
        // The device may push a sample meanwhile, and its last start-up
        // answer may still be on its way to the clients; neither is a reply.
        for (const SeenMsg &m : before)
            if (m.mType != DTA_STD_DATA && m.mType != DTA_SEND_DELAY)
                seen.emplace_back(m.mType, m.mDevIdx);
        EXPECT_TRUE(seen.empty()) << ::testing::PrintToString(seen);
    }
    EXPECT_EQ(mProfile.countInLog("Unknown message type '93' (SET_RH_MODE) received!"), 3);
}

TEST_F(DispatchTest, DaemonVersionCarriesTheVersionAndTheProgramPathCutToItsField) {
    std::string longPath = mProfile.dir() + "/bin/" + std::string(300, 'p');
    std::vector<std::string> args = {longPath, "-i"};
    mDaemon = std::make_unique<Daemon>(nullptr, args);
    mDaemon->stopCheckingThread();
    int idx = -1;
    WireClient asker = connectDirect(false, &idx);

    MsgGetDmnVrsn request(3);
    ASSERT_TRUE(asker.send(request));
    std::optional<SeenMsg> reply = asker.next();

    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->mType, DTA_DMN_VRSN);
    EXPECT_EQ(reply->mDevIdx, -1);
    EXPECT_EQ(reply->mTrnIdx, 127);
    EXPECT_EQ(reply->mErrCode, 0);
    std::vector<unsigned char> body = bodyOf(*reply);
    ASSERT_EQ(body.size(), 272u);
    const unsigned char version[16] = {0x32, 0x2E, 0x38, 0x2E, 0x37};
    EXPECT_EQ(std::vector<unsigned char>(body.begin(), body.begin() + 16),
              std::vector<unsigned char>(version, version + 16));
    std::string path(body.begin() + 16, body.begin() + 16 + 255);
    EXPECT_EQ(path, longPath.substr(0, 255));
    EXPECT_EQ(body[271], 0);
}

TEST_F(DispatchTest, ForegroundNameAndStateAreCutToTheirFields) {
    Daemon &daemon = makeQuietDaemon();
    std::string name(40, 'n');
    daemon.mFgApplInfo.set(std::make_shared<const FgApplInfo>(FgApplInfo{"acad", name, "edit"}));
    WireClient asker = connectDirect(false);

    ASSERT_TRUE(asker.send(MsgGetFgAppl(-1)));
    std::optional<SeenMsg> reply = asker.next();

    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->mType, DTA_FG_APPL);
    EXPECT_EQ(reply->mDevIdx, -1);
    EXPECT_EQ(reply->mTrnIdx, 127);
    std::vector<unsigned char> body = bodyOf(*reply);
    ASSERT_EQ(body.size(), 64u);
    EXPECT_EQ(std::string(body.begin(), body.begin() + 31), name.substr(0, 31));
    EXPECT_EQ(body[31], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(body.data() + 32)), "edit");
}

TEST_F(DispatchTest, StopIsEchoedToTheRequesterOnly) {
    makeServer();
    WireClient asker = connectAt(0);
    WireClient other = connectAt(1);

    ASSERT_TRUE(asker.send(MsgStopDaemon(2)));
    std::optional<SeenMsg> echo = asker.next();

    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->mType, STOP_DAEMON);
    EXPECT_EQ(echo->body().size(), 0u);
    EXPECT_EQ(echo->mDevIdx, -1);
    EXPECT_EQ(echo->mTrnIdx, 127);
    EXPECT_EQ(echo->mErrCode, 0);
    std::vector<SeenMsg> before;
    ASSERT_TRUE(other.sync(&before));
    EXPECT_TRUE(before.empty());
}

TEST_F(DispatchTest, ReloadIsEchoedAndTheNewValuesApplyFromTheNextMessage) {
    Daemon &daemon = makeServer();
    WireClient asker = connectAt(0);
    ASSERT_EQ(daemon.getClientValues()->mSendMode, 1);
    std::string ini = zvtest::readFile(mProfile.iniPath());
    size_t at = ini.find("sendMode");
    ASSERT_NE(at, std::string::npos);
    size_t eol = ini.find('\r', at);
    ini.replace(at, eol - at, "sendMode=0");
    zvtest::writeFile(mProfile.iniPath(), ini);

    ASSERT_TRUE(asker.send(MsgReloadIniFile()));
    std::optional<SeenMsg> echo = asker.next();

    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->mType, RELOAD_INI_FILE);
    EXPECT_EQ(echo->mTrnIdx, 127);
    ASSERT_TRUE(waitFor([&] { return daemon.getClientValues()->mSendMode == 0; }));
    // sendMode 0: a named client of another program gets motion now.
    daemon.setTrncvIdentity(slot(0), "notInFront", 99);
    MsgDtaStdData motion(0, NO_TRN_IDX, 0);
    daemon.sendMsgToTransceivers(&motion, false, nullptr);
    std::optional<SeenMsg> pushed = asker.next();
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->mType, DTA_STD_DATA);
}

TEST_F(DispatchTest, ForwardedRequestReachesTheDeviceAndItsEventEveryClient) {
    makeServer();
    zvsim::DevSim &sim = plugPublishedDevice("ZV0003", 0);
    ASSERT_TRUE(waitFor([&] { return mDaemon->mDevPList[0]->mIsInitialized.load(); }));
    WireClient asker = connectAt(0);
    WireClient other = connectAt(1);
    sim.clearReceived();

    ASSERT_TRUE(asker.send(MsgSetLcd(0, NO_TRN_IDX, 0, 9)));

    EXPECT_TRUE(sim.waitForFrame(176, zvtest::ARRIVAL_LIMIT_MS));
    for (WireClient *client : {&asker, &other}) {
        std::vector<SeenMsg> before;
        ASSERT_TRUE(client->sync(&before));
        // No reply of the dispatcher's own (it would carry an error code):
        // one settings-changed event, and besides only what the device sends
        // itself (its answer, late answers of its start, its motion), passed
        // on unchanged.
        int changed = 0;
        for (const SeenMsg &seen : before) {
            SCOPED_TRACE(seen.mType);
            EXPECT_EQ(seen.mDevIdx, 0);
            EXPECT_EQ(seen.mErrCode, 0);
            auto event = seen.as<MsgDtaStdData>();
            if (event && event->mEvent == BSC_SETTINGS_CHANGED)
                ++changed;
        }
        EXPECT_EQ(changed, 1);
    }
}

TEST_F(DispatchTest, RequestWithoutEventForAPublishedDeviceIsAnsweredAndLogsTheSkip) {
    makeServer();
    plugPublishedDevice("ZV0004", 0);
    WireClient asker = connectAt(0);

    ASSERT_TRUE(asker.send(MsgGetDmnVrsn(0)));
    std::optional<SeenMsg> reply = asker.next();
    // The device's last start-up answer may still be on its way to the clients.
    while (reply && reply->mType == DTA_SEND_DELAY)
        reply = asker.next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->mType, DTA_DMN_VRSN);
    std::vector<SeenMsg> before;
    ASSERT_TRUE(asker.sync(&before));
    EXPECT_TRUE(before.empty());
    EXPECT_TRUE(mProfile.waitForLog("Sending event GET_DMN_VRSN skipped."));
}

}  // namespace
}  // namespace clients_test
