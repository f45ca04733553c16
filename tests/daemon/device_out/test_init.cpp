// Initialisation of a new device and the download of its parameter set,
// compared with the frames the simulated device received; the baud-rate
// change, the red LEDs and status fields at the firmware boundaries, the
// display rows and the clock, and the blinking of the LEDs.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device_out_support.h"
#include "translation.h"

using namespace devout;

namespace {

// Masking with 0xFF keeps the result at two digits, so the text and its terminator fit in the four
// bytes of buf. The digits are lower case, as in the literal frame texts below: 15 gives "0f".
std::string twoHexDigits(int v) {
    char buf[4];
    std::snprintf(buf, sizeof(buf), "%02x", v & 0xFF);
    return buf;
}

// Builds the same text form that framesOf() is compared with: lower-case byte pairs, one space
// between them and none at the ends. frame({0xB7, T, 0x8D}) gives "b7 7f 8d".
std::string frame(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s += (s.empty() ? "" : " ") + twoHexDigits(b);
    return s;
}

// The cast narrows the iterator difference to int, the type of the expected counts in the tests.
int count(const std::vector<int> &ids, int id) {
    return static_cast<int>(std::count(ids.begin(), ids.end(), id));
}

// The frames of the daemon's own requests carry the transceiver byte 127.
constexpr int T = 0x7F;

// The delay is split into two groups of seven bits, high group first, which keeps both data bytes
// below 0x80. A delay of 300 gives 2 and 44, so "80 7f 02 2c 8d". 400 is the last value sent as
// itself (3 and 16); above it both bytes become 0x7F.
std::string sendDelayFrame(int delay) {
    return delay > 400 ? frame({0x80, T, 0x7F, 0x7F, 0x8D})
                       : frame({0x80, T, (delay >> 7) & 0x7F, delay & 0x7F, 0x8D});
}

class Init : public DeviceOutFixture {
protected:
    // Rows written since the records were cleared: row number -> text.
    std::map<int, std::string> rowFrames(const zvsim::DevSim &sim) {
        // A row written twice keeps its later text. Reading a row that was not written through
        // operator[] yields an empty string, so such a row shows up in a test as a failed
        // comparison.
        std::map<int, std::string> rows;
        for (const zvsim::ReceivedFrame &f : sim.received()) {
            // A row frame is id, transceiver byte, row number, text length, text and the closing
            // 0x8D. Five bytes is the shortest form, with an empty text; a smaller frame would
            // turn the iterator range below around.
            if (f.id() == 0xA8 && f.bytes.size() >= 5)
                rows[f.bytes[2]] = std::string(f.bytes.begin() + 4, f.bytes.end() - 1);
        }
        return rows;
    }

    // The device reports new board versions, read as from a real device.
    void setBoards(Device &dev, int mainBoard, int dsplBoard) {
        // The new versions go to the simulated device plugged last, so dev has to be the device
        // made for that one. They are set before the request is sent, because its answer carries
        // them into mMainBoard and mDsplBoard. A failing ASSERT here leaves this helper but not
        // the calling test.
        mSims.back()->setVersions(1, mainBoard, dsplBoard, 120);
        MsgGetVersions versions(-1, NO_TRN_IDX, 0);
        ASSERT_TRUE(dev.mDevProtP->writeMsgWaitForResponse(versions, DTA_VERSIONS, false));
        ASSERT_EQ(dev.mMainBoard, mainBoard);
        ASSERT_EQ(dev.mDsplBoard, dsplBoard);
    }

    // Clears both ends: what the protocol remembers of earlier sends, and what the simulator and
    // the daemon double recorded. Seven empty strings leave room for the row numbers 1 to 6 as
    // indexes; a row whose new text equals its remembered one is answered without a frame. An
    // empty mDsplStrings stays empty.
    void freshRecords(Device &dev) {
        prot(dev).mLsd.reset();
        if (!prot(dev).mDsplStrings.empty())
            prot(dev).mDsplStrings.assign(7, std::string());
        mSims.back()->clearReceived();
        mDaemon->clear();
    }
};

// The expected list is computed from the parameters the device really holds, so the test follows
// changed defaults. What it fixes is the order: initialisation, parameter download, six display
// rows, and the send delay as the last frame.
TEST_F(Init, FullProtocolInitialisesAndDownloadsInOrder) {
    zvsim::DevSim &sim = plugSim("ZVI1", 150, 150);
    Device &dev = makeDevice("ZVI1");
    ASSERT_NE(dynamic_cast<DevZvProt *>(dev.mDevProtP.get()), nullptr);
    EXPECT_EQ(dev.mMainBoard, 150);
    EXPECT_FALSE(prot(dev).mIsInErrorState);

    const ZvBasicSettings &bs = dev.mDevPars.mBs;
    const ZvAdvancedSettings &as = dev.mDevPars.mAs;
    const int lang = getDevLangCode(as.mLanguage);
    const bool anyRot = as.mIsA || as.mIsB || as.mIsC;
    // The red LEDs show that no rotation axis is enabled: full value 15 when A, B and C are all
    // off, 0 as soon as one is on.
    const int red = anyRot ? 0 : 15;
    int wheelMode = dev.mDevPars.getWheelMode();
    std::vector<std::string> expected = {
        frame({0xB7, T, 0x8D}),
        frame({0xC8, T, lang, 0x8D}),
        frame({0xE4, T, 1, 0x8D}),
        frame({0x9C, T, 0, 0, 0, 0x8D}),
        frame({0x9C, T, 0, 0, 15, 0x8D}),
        frame({0x9C, T, 0, 0, 0, 0x8D}),
        // the download
        frame({0xE4, T, 1, 0x8D}),
        frame({0x8E, T, bs.mTraSens, 0x8D}),
        frame({0x95, T, bs.mNullRadius, 0x8D}),
    };
    // The initialisation ends with an LED frame of 0, 0, 0, so a configured blue value of 0 adds
    // no further LED frame.
    if (bs.mBrightnessBlue != 0)
        expected.push_back(frame({0x9C, T, 0, 0, bs.mBrightnessBlue, 0x8D}));
    expected.push_back(frame({0xB0, T, bs.mBrightnessDspl, 0x8D}));
    expected.push_back(frame({0xE4, T, 0, 0x8D}));
    // no dominant-axis frame for boards above 140; the language is sent already
    expected.push_back(frame({0xD4, T, as.mIsRightHandMode ? 1 : 0, 0x8D}));
    expected.push_back(frame({0xD0, T, wheelMode, 0x8D}));
    expected.push_back(frame({0xD2, T, as.mIsClock ? 1 : 0, 0x8D}));
    expected.push_back(frame({0xA3, T, 17, red, 0x8D}));
    expected.push_back(frame({0xA3, T, 21, red, 0x8D}));
    // This frame depends on the display board: the default of 150 is above 140 and gets the mode
    // bits.
    expected.push_back(frame({0xCA, T, dev.mDevPars.getModeLedBits(), 0x8D}));

    const std::vector<std::string> got = framesOf(sim);
    const std::vector<zvsim::ReceivedFrame> received = sim.received();
    // Guards the indexing below: six row frames and the send delay must follow the computed list.
    // The exact total is checked at the end, so that surplus frames fail too.
    ASSERT_GE(got.size(), expected.size() + 7);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(got[i], expected[i]) << "frame " << i;
    // six display rows, each "<row> <name>", then the send delay
    for (int r = 1; r <= 6; ++r) {
        // Rows count from 1, hence the -1: row 1 is the first frame after the computed list.
        const zvsim::ReceivedFrame &f = received[expected.size() + r - 1];
        ASSERT_EQ(f.id(), 0xA8);
        EXPECT_EQ(f.bytes[2], r);
        const std::string text(f.bytes.begin() + 4, f.bytes.end() - 1);
        EXPECT_EQ(text.substr(0, 2), std::to_string(r) + " ");
    }
    EXPECT_EQ(got[expected.size() + 6], sendDelayFrame(as.mSendDelay));
    EXPECT_EQ(got.size(), expected.size() + 7);
    EXPECT_EQ(dev.mDevPars.mBs.mBrightnessBlue, bs.mBrightnessBlue);

    // the clients got a rest frame of this device first
    const auto zero = mDaemon->mBroadcast.all();
    // One message and no more; the ASSERT also protects the accesses to zero[0] that follow.
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(zero[0].mType, DTA_STD_DATA);
    EXPECT_EQ(zero[0].mDevIdx, dev.mIdx);
    EXPECT_EQ(zero[0].mTrnIdx, NO_TRN_IDX);
    const auto rest = zero[0].as<MsgDtaStdData>();
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->mEvent, -1);
    for (int16_t a : {rest->mX, rest->mY, rest->mZ, rest->mA, rest->mB, rest->mC})
        EXPECT_EQ(a, 0);
    // to every client, none left out
    EXPECT_TRUE(zero[0].mIsFlagSet);
    EXPECT_EQ(zero[0].mClientIdx, -1);
}

// The generic protocol has a much shorter sequence than the full one: the version request, the
// LEDs off, on and off, the blue value if it is not 0, and the send delay. Comparing the whole
// list also proves that no display, language or red LED frame is sent.
TEST_F(Init, GenericProtocolInitialisesAndDownloads) {
    zvsim::DevSim &sim = plugSim("GI1", 130, 130);
    Device &dev = makeDevice("GI1");
    ASSERT_EQ(dynamic_cast<DevZvProt *>(dev.mDevProtP.get()), nullptr);
    const int blue = dev.mDevPars.mBs.mBrightnessBlue;
    std::vector<std::string> expected = {
        frame({0xB7, T, 0x8D}),
        frame({0x9C, T, 0, 0, 0, 0x8D}),
        frame({0x9C, T, 0, 0, 15, 0x8D}),
        frame({0x9C, T, 0, 0, 0, 0x8D}),
    };
    if (blue != 0)
        expected.push_back(frame({0x9C, T, 0, 0, blue, 0x8D}));
    // the dominant-axis setting is kept by the protocol itself: no frame
    expected.push_back(sendDelayFrame(dev.mDevPars.mAs.mSendDelay));
    EXPECT_EQ(framesOf(sim), expected);
    const auto dom = mDaemon->mSeen.ofType(DTA_DOM);
    // Although no frame goes out, the setting is still answered: the daemon sees one DTA_DOM
    // message with the value from the parameters.
    ASSERT_EQ(dom.size(), 1u);
    ASSERT_NE(dom[0].as<MsgBool>(), nullptr);
    EXPECT_EQ(dom[0].as<MsgBool>()->mIsSet, dev.mDevPars.mBs.mIsDom);
    EXPECT_EQ(mDaemon->mBroadcast.all().size(), 1u);
}

// Both byte protocols give a device that does not answer its version request
// up at once: nothing more is asked of it (each request would wait out the
// whole time-out while the other devices wait), and nothing reaches it later.
TEST_F(Init, DeviceWithoutVersionAnswerGetsNothingMore) {
    for (const char *serNo : {"GI2", "ZVI2"}) {
        SCOPED_TRACE(serNo);
        zvsim::DevSim &sim = plugSim(serNo);
        // Must come before makeDevice(), which sends the version request.
        sim.silence(0xB7);
        mSettings->mDeviceTimeOut = 300;  // the version request's wait ends unanswered
        Device &dev = makeDevice(serNo);
        // Both devices are plugged with the same boards and description, and neither reports a
        // version, so the serial number is what decides between the two protocol classes.
        EXPECT_EQ(dynamic_cast<DevZvProt *>(dev.mDevProtP.get()) != nullptr, serNo[0] == 'Z');
        EXPECT_TRUE(prot(dev).mIsInErrorState);
        EXPECT_EQ(framesOf(sim), std::vector<std::string>{"b7 7f 8d"});
        EXPECT_TRUE(mDaemon->mBroadcast.all().empty());

        // later requests do not reach the device either
        MsgSetLeds leds(0, 3, 0, 1, 2, 3);
        EXPECT_EQ(prot(dev).writeMsg(leds), -1);
        // Writes past the protocol, straight to the transport. The byte 0x7e in place of 0x7f
        // tells this frame from the daemon's own requests. Frames arrive in order, so if the
        // refused LED request had sent anything, it would stand before this one.
        ASSERT_EQ(dev.mDevComP->write(std::string("\xb7\x7e\x8d", 3)), 3);
        ASSERT_TRUE(sim.waitForFrames(2, zvtest::ARRIVAL_LIMIT_MS));
        EXPECT_EQ(framesOf(sim), (std::vector<std::string>{"b7 7f 8d", "b7 7e 8d"}));
        // Destroys the device before the next pass makes its own; dev must not be used after this.
        mDevices.clear();
    }
}

TEST_F(Init, DominantAxisIsDownloadedOnlyToOldBoards) {
    // The frame goes out when both boards are at 140 or below. One board at 141 is enough to
    // suppress it, whichever of the two it is.
    const struct {
        int mainBoard, dsplBoard;
        int domFrames;
    } cases[] = {{140, 140, 1}, {141, 140, 0}, {140, 141, 0}, {100, 100, 1}};
    int n = 0;
    for (const auto &c : cases) {
        const std::string serNo = "ZVD" + std::to_string(n++);
        zvsim::DevSim &sim = plugSim(serNo, c.mainBoard, c.dsplBoard);
        // n was already incremented for the name, so ZVD0 is made at index 1 and ZVD3 at index 4.
        makeDevice(serNo, n);
        EXPECT_EQ(count(idsOf(sim), 0xCC), c.domFrames) << c.mainBoard << "/" << c.dsplBoard;
        mDevices.clear();
    }
}

TEST_F(Init, BaudRateChangeSwitchesBothBoardsThenThePcSide) {
    // Has to differ from the 38400 set by the fixture, since that rate causes no request.
    mSettings->mBaud = 9600;
    zvsim::DevSim &sim = plugSim("ZVB1");
    makeDevice("ZVB1");
    const std::vector<std::string> got = framesOf(sim);
    ASSERT_GE(got.size(), 8u);
    // The first six frames are the initialisation (version, language, 0xE4 and three LED frames).
    // The two baud requests follow at indexes 6 and 7, ahead of the download.
    EXPECT_EQ(got[6], "bb 7f 00 8d");
    EXPECT_EQ(got[7], "b9 7f 00 8d");
    EXPECT_TRUE(waitFor([&] { return sim.hostLine().baudRate == 9600u; }));
    EXPECT_EQ(sim.state().deviceBaud, 9600u);
    // the download after the change is understood by the device
    for (const zvsim::ReceivedFrame &f : sim.received())
        EXPECT_FALSE(f.isGarbled) << f.hex();
    // The send delay closes the download. Seeing it last shows that the download ran to its end at
    // the new rate, so the check for garbled frames covered all of it.
    EXPECT_EQ(sim.received().back().id(), 0x80);
}

TEST_F(Init, UnsupportedOrDefaultBaudRateSendsNoRequest) {
    for (int baud : {50000, 38400}) {
        mSettings->mBaud = baud;
        const std::string serNo = "ZVB" + std::to_string(baud);
        zvsim::DevSim &sim = plugSim(serNo);
        Device &dev = makeDevice(serNo);
        // The ids are collected before the direct call below, so both counts concern the
        // initialisation alone. The direct call shows that an unsupported rate is refused with -1,
        // whatever rate is configured.
        const std::vector<int> ids = idsOf(sim);
        EXPECT_EQ(count(ids, 0xBB), 0) << baud;
        EXPECT_EQ(count(ids, 0xB9), 0) << baud;
        EXPECT_EQ(prot(dev).setBaudRate(50000), -1);
        mDevices.clear();
    }
}

// The results are 0 when both boards confirm, -2 when the answer to 0xBB is missing and -3 when
// the one to 0xB9 is missing. In each failing case both requests are still sent.
TEST_F(Init, BaudRateResultNamesTheBoardThatDidNotConfirm) {
    zvsim::DevSim &sim = plugSim("ZVB2");
    Device &dev = makeDevice("ZVB2");

    // One board's wait ends unanswered, and the other's answer comes within
    // the same time-out however busy the machine is.
    useDeviceTimeOut(3000);
    sim.clearReceived();
    // The count of 1 leaves a single request unanswered, so the next setBaudRate() gets its 0xBB
    // confirmed again and can report -3.
    sim.silence(0xBB, 1);
    EXPECT_EQ(prot(dev).setBaudRate(19200), -2);
    EXPECT_EQ(idsOf(sim), (std::vector<int>{0xBB, 0xB9}));
    // The PC side changes to the new rate in spite of the result -2.
    EXPECT_TRUE(waitFor([&] { return sim.hostLine().baudRate == 19200u; }));

    sim.clearReceived();
    sim.silence(0xB9, 1);
    EXPECT_EQ(prot(dev).setBaudRate(38400), -3);
    EXPECT_EQ(idsOf(sim), (std::vector<int>{0xBB, 0xB9}));
    // With -3 the PC side stays where the previous call left it, at 19200, and does not go to the
    // requested 38400.
    EXPECT_EQ(sim.hostLine().baudRate, 19200u);

    useDeviceTimeOut(devsupport::UNHURRIED_DEVICE_TIME_OUT_MS);
    sim.clearReceived();
    EXPECT_EQ(prot(dev).setBaudRate(9600), 0);
    EXPECT_TRUE(waitFor([&] { return sim.hostLine().baudRate == 9600u; }));
}

TEST_F(Init, UpdateModeSkipsInitialisationAndDownload) {
    plugSim("ZVU1");
    Device &dev = makeDevice("ZVU1");
    freshRecords(dev);
    // Set after makeDevice(), so the device is first initialised normally. With this value both
    // calls below must return without sending a frame or broadcasting a rest frame.
    prot(dev).mFmwMcuId = FMW_MCU_RAM;
    dev.mDevProtP->initDevice();
    dev.mDevProtP->sendDevParsToDevice(false);
    prot(dev).mFmwMcuId = 0;
    EXPECT_TRUE(mDaemon->mBroadcast.all().empty());
    // The marker is the one frame that arrives, which shows that the two calls before it wrote
    // nothing.
    ASSERT_EQ(dev.mDevComP->write(std::string("\xb7\x7e\x8d", 3)), 3);
    ASSERT_TRUE(mSims.back()->waitForFrames(1, zvtest::ARRIVAL_LIMIT_MS));
    EXPECT_EQ(framesOf(*mSims.back()), std::vector<std::string>{"b7 7e 8d"});
}

TEST_F(Init, RedLedsAndStatusFieldsFollowTheDisplayBoard) {
    // The display board decides what follows the two red LED frames. Above 140 it is 0xCA with the
    // mode bits, here 5. With 120 it is 0xCE with the on state and one DTA_ROT answer. With 140
    // there is no frame, but still one DTA_ROT answer. The main board may differ, as in the
    // 150/141 row.
    const struct {
        int mainBoard, dsplBoard;
        bool isOn;
        std::vector<std::string> frames;
        int rotAnswers;
    } cases[] = {
        {141, 141, true, {"a3 7f 11 0f 8d", "a3 7f 15 0f 8d", "ca 7f 05 8d"}, 0},
        {150, 141, false, {"a3 7f 11 00 8d", "a3 7f 15 00 8d", "ca 7f 05 8d"}, 0},
        {130, 120, true, {"a3 7f 11 0f 8d", "a3 7f 15 0f 8d", "ce 7f 01 8d"}, 1},
        // the 2D field of a display of 140 is gated: answered without a frame
        {140, 140, true, {"a3 7f 11 0f 8d", "a3 7f 15 0f 8d"}, 1},
    };
    zvsim::DevSim &sim = plugSim("ZVR1");
    Device &dev = makeDevice("ZVR1");
    for (const auto &c : cases) {
        setBoards(dev, c.mainBoard, c.dsplBoard);
        // Must follow setBoards(), whose own version request would otherwise stand first in the
        // frames compared below.
        freshRecords(dev);
        dev.mDevProtP->setRedLeds(c.isOn, 5, false);
        EXPECT_EQ(framesOf(sim), c.frames) << c.mainBoard << "/" << c.dsplBoard;
        EXPECT_TRUE(waitFor([&] {
            return static_cast<int>(mDaemon->mSeen.ofType(DTA_ROT).size()) == c.rotAnswers;
        }));
    }

    // status fields alone: only a display board above 140 gets them
    setBoards(dev, 141, 141);
    freshRecords(dev);
    dev.mDevProtP->setStatusFields(6, false);
    EXPECT_EQ(framesOf(sim), std::vector<std::string>{"ca 7f 06 8d"});
    setBoards(dev, 141, 140);
    freshRecords(dev);
    dev.mDevProtP->setStatusFields(6, false);
    EXPECT_TRUE(mDaemon->mSeen.ofType(DTA_STATUS_FIELDS).empty());
    // An absent frame cannot be waited for, so a marker is sent: once it has arrived alone,
    // nothing was written before it.
    ASSERT_EQ(dev.mDevComP->write(std::string("\xb7\x7e\x8d", 3)), 3);
    ASSERT_TRUE(sim.waitForFrames(1, zvtest::ARRIVAL_LIMIT_MS));
    EXPECT_EQ(framesOf(sim), std::vector<std::string>{"b7 7e 8d"});
    // Its answer is taken here, so that it cannot pass for the answer of the
    // next request (answers are matched by type).
    EXPECT_TRUE(waitFor([&] { return dev.isMtInLastReadMtList(DTA_VERSIONS); }));

    // right-hand mode
    setBoards(dev, 150, 150);
    freshRecords(dev);
    dev.mDevProtP->setRhMode(true, false);
    EXPECT_EQ(framesOf(sim), std::vector<std::string>{"d4 7f 01 8d"});
}

TEST_F(Init, RedLedsAreOnExactlyWhenNoRotationAxisIsOn) {
    zvsim::DevSim &sim = plugSim("ZVR2");
    Device &dev = makeDevice("ZVR2");
    const struct {
        bool a, b, c;
        int value;
    } cases[] = {{false, false, false, 15},
                 {false, true, false, 0},
                 {true, true, true, 0},
                 {false, false, true, 0}};
    for (const auto &c : cases) {
        freshRecords(dev);
        // The parameters are changed in place and the whole download is run again; the loop below
        // picks the red LED frames out of it. Rows two and four of the table show that a single
        // axis is enough to turn the LEDs off.
        dev.mDevPars.mAs.mIsA = c.a;
        dev.mDevPars.mAs.mIsB = c.b;
        dev.mDevPars.mAs.mIsC = c.c;
        dev.mDevProtP->sendDevParsToDevice(false);
        std::vector<std::string> leds;
        for (const zvsim::ReceivedFrame &f : sim.received()) {
            if (f.id() == 0xA3)
                leds.push_back(f.hex());
        }
        EXPECT_EQ(leds, (std::vector<std::string>{frame({0xA3, T, 17, c.value, 0x8D}),
                                                  frame({0xA3, T, 21, c.value, 0x8D})}));
    }
}

TEST_F(Init, DisplayRowsNameTheFunctionsOfKeysOneToSix) {
    zvsim::DevSim &sim = plugSim("ZVS1");
    Device &dev = makeDevice("ZVS1");
    // Language and translations are globals that outlive this test, so they are saved here and put
    // back at the end. The test body uses EXPECT throughout: an ASSERT would return before the
    // restore.
    const std::string oldLanguage = gLanguage;
    const auto oldTranslations = gTranslations;
    gLanguage = "en";
    // The key is the name without its number. "User_Function_07" is split into this stem and "07",
    // and the stem alone is looked up; the two are shown with a space between them.
    gTranslations["User_Function_"] = "Benutzerfunktion";
    gTranslations["Fit"] = "Einpassen";

    ZvDevPars &pars = dev.mDevPars;
    pars.mFuncList[5].setName("User_Function_07");
    pars.mFuncList[6].setName("Fit");
    pars.mFuncList[7].setName("");
    // Codes from 140 on select application functions by code minus 140; smaller ones index
    // mFuncList. So 140 is "a0", while 145 needs a sixth application function and shows "unknown"
    // as long as there are three. The negative code -5 shows "unknown" too, and an existing
    // function with an empty name gives just the row number.
    pars.mKa.m1 = 145;
    pars.mKa.m2 = 5;
    pars.mKa.m3 = 6;
    pars.mKa.m4 = -5;
    pars.mKa.m5 = 7;
    pars.mKa.m6 = 140;
    pars.mAs.mLanguage = 1;

    mDaemon->setApplFuncs({"a0", "a1", "a2"});
    freshRecords(dev);
    dev.mDevProtP->updateDisplay(false);
    auto rows = rowFrames(sim);
    EXPECT_EQ(rows[1], "1 unknown");
    EXPECT_EQ(rows[2], "2 User_Function_ 07");
    EXPECT_EQ(rows[3], "3 Fit");
    EXPECT_EQ(rows[4], "4 unknown");
    EXPECT_EQ(rows[5], "5 ");
    EXPECT_EQ(rows[6], "6 a0");

    // German texts; application functions stay untranslated
    mDaemon->setApplFuncs({"a0", "a1", "a2", "a3", "a4", "Fit"});
    pars.mAs.mLanguage = 2;
    freshRecords(dev);
    dev.mDevProtP->updateDisplay(false);
    rows = rowFrames(sim);
    // Code 145 now finds the sixth application function, "Fit". It keeps its name although the
    // table has a translation for that word; the same word in row 3 comes from mFuncList and is
    // translated.
    EXPECT_EQ(rows[1], "1 Fit");
    EXPECT_EQ(rows[2], "2 Benutzerfunktion 07");
    EXPECT_EQ(rows[3], "3 Einpassen");
    EXPECT_EQ(sim.state().dsplRows[3], "3 Einpassen");

    // a name that fills the row's field is cut at 40 characters
    mDaemon->setApplFuncs({std::string(60, 'n')});
    pars.mKa.m6 = 140;
    freshRecords(dev);
    dev.mDevProtP->updateDisplay(false);
    rows = rowFrames(sim);
    // The limit of 40 includes the row number and the space, which leaves 38 characters of the
    // name.
    EXPECT_EQ(rows[6], "6 " + std::string(38, 'n'));

    gLanguage = oldLanguage;
    gTranslations = oldTranslations;
}

TEST_F(Init, LanguageChangeRewritesTheDisplayEvenWithoutAnAnswer) {
    zvsim::DevSim &sim = plugSim("ZVL1");
    Device &dev = makeDevice("ZVL1");
    freshRecords(dev);
    sim.silence(0xC8);
    // Short, because the wait for the language answer runs to its end here.
    useDeviceTimeOut(300);
    dev.mDevProtP->setLang(2, false);
    const std::vector<int> ids = idsOf(sim);
    // One language frame and six rows. The language has to come first, and its missing answer must
    // not stop the rows. Language 2 goes out as code 1.
    ASSERT_EQ(ids.size(), 7u);
    EXPECT_EQ(ids[0], 0xC8);
    EXPECT_EQ(count(ids, 0xA8), 6);
    EXPECT_EQ(framesOf(sim)[0], "c8 7f 01 8d");
}

TEST_F(Init, ClockRowsAreWrittenWhenTheMinuteChangesOrWhenForced) {
    zvsim::DevSim &sim = plugSim("ZVC1");
    Device &dev = makeDevice("ZVC1");
    std::string now = "10:05:33.123";
    DsplClock::sDateStr = [] { return std::string("Mon Dec 14 2026"); };
    // The lambda holds now by reference, so assigning to now moves the clock. The functions are
    // static members and would outlast the test; the fixture's TearDown resets them.
    DsplClock::sTimeStr = [&now] { return now; };
    dev.mDevPars.mAs.mIsClock = true;
    // Comes before the first clock update so that all rows are remembered as empty: the four rows
    // without date or time then match and need no frame.
    freshRecords(dev);

    const auto dsplAnswers = [&] { return mDaemon->mSeen.ofType(DTA_DSPL_STRING).size(); };
    dev.mDevProtP->displayDateAndTime(false);
    // Row 2 takes the date, 15 characters (0x0f), and row 3 the time cut to its minute, 5
    // characters. Seconds never reach the display.
    EXPECT_EQ(framesOf(sim), (std::vector<std::string>{
                                 "a8 7f 02 0f 4d 6f 6e 20 44 65 63 20 31 34 20 32 30 32 36 8d",
                                 "a8 7f 03 05 31 30 3a 30 35 8d"}));
    EXPECT_EQ(prot(dev).mDsplDateTime, "10:05");
    // four empty rows answered from the record, two by the device
    EXPECT_TRUE(waitFor([&] { return dsplAnswers() == 6u; }));

    // the same minute: nothing is written at all
    now = "10:05:59.999";
    sim.clearReceived();
    mDaemon->clear();
    dev.mDevProtP->displayDateAndTime(false);
    // No answers at all, not even from the record: an unchanged minute ends the call before any
    // row is handled.
    EXPECT_EQ(dsplAnswers(), 0u);

    // a new minute
    now = "10:06:00.001";
    dev.mDevProtP->displayDateAndTime(false);
    ASSERT_TRUE(sim.waitForFrame(0xA8, zvtest::ARRIVAL_LIMIT_MS));
    // The date and the four empty rows are unchanged, so one frame is enough, yet all six rows are
    // answered.
    EXPECT_EQ(framesOf(sim), std::vector<std::string>{"a8 7f 03 05 31 30 3a 30 36 8d"});
    EXPECT_EQ(sim.state().dsplRows[3], "10:06");
    EXPECT_TRUE(waitFor([&] { return dsplAnswers() == 6u; }));

    // forced, and through the display update of a clock device
    mDaemon->clear();
    dev.mDevProtP->displayDateAndTime(true);
    // Forcing skips the minute check, not the comparison of the rows. All texts are unchanged, so
    // the answers come from the record and are there when the call returns.
    EXPECT_EQ(dsplAnswers(), 6u);
    mDaemon->clear();
    dev.mDevProtP->updateDisplay(false);
    EXPECT_EQ(dsplAnswers(), 6u);
    EXPECT_EQ(sim.state().dsplRows[2], "Mon Dec 14 2026");
}

class Blink : public Init {
protected:
    // A generic device whose blue LED value is 9.
    Device &blinkDevice(const std::string &serNo) {
        plugSim(serNo);
        Device &dev = makeDevice(serNo);
        // Waiting for the answer makes sure that 9 is in effect before blinking starts, as the
        // blinking returns to this value. The frames are cleared afterwards, so that the first one
        // recorded is a blinking frame.
        MsgSetLeds blue(-1, NO_TRN_IDX, 0, 0, 0, 9);
        EXPECT_TRUE(dev.mDevProtP->writeMsgWaitForResponse(blue, DTA_LEDS, false));
        mSims.back()->clearReceived();
        return dev;
    }
    // The frames the device got before a marker written now: every frame
    // written before it has then arrived (one line, in order).
    static std::vector<std::string> framesBeforeAMarker(Device &dev, zvsim::DevSim &sim) {
        const std::string marker = "b7 7e 8d";
        EXPECT_EQ(dev.mDevComP->write(std::string("\xb7\x7e\x8d", 3)), 3);
        // Relies on no earlier 0xB7 frame being in the record, which blinkDevice() ensures by
        // clearing it.
        EXPECT_TRUE(sim.waitForFrame(0xB7, zvtest::ARRIVAL_LIMIT_MS));
        std::vector<std::string> got = framesOf(sim);
        // Cuts the marker and whatever follows it. If the marker is missing, nothing is erased.
        got.erase(std::find(got.begin(), got.end(), marker), got.end());
        return got;
    }
};

TEST_F(Blink, BlinkingAlternatesAndEndsWithTheLedsOn) {
    Device &dev = blinkDevice("GB1");
    zvsim::DevSim &sim = *mSims.back();
    // A period of -1 takes the configured one, which the fixture sets to 20.
    dev.mDevProtP->startBlinking(-1);
    EXPECT_TRUE(dev.mDevProtP->isBlinking());
    EXPECT_EQ(prot(dev).mBlinkPeriodMs, 20);
    ASSERT_TRUE(sim.waitForFrames(5, zvtest::ARRIVAL_LIMIT_MS));

    // a second start changes nothing, not even the period
    dev.mDevProtP->startBlinking(500);
    EXPECT_EQ(prot(dev).mBlinkPeriodMs, 20);

    dev.mDevProtP->stopBlinking();
    EXPECT_FALSE(dev.mDevProtP->isBlinking());
    const std::vector<std::string> got = framesBeforeAMarker(dev, sim);
    ASSERT_GE(got.size(), 5u);
    // Blinking starts with the off phase, so even indexes carry blue 0 and odd ones 9. As stopping
    // has to leave the LEDs on, the number of frames is even.
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], i % 2 == 0 ? "9c 7f 10 10 00 8d" : "9c 7f 10 10 09 8d") << i;
    }
    EXPECT_EQ(got.back(), "9c 7f 10 10 09 8d");
    const size_t n = sim.receivedCount();
    // Five periods of 20 ms: a thread still blinking would add frames in this time.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sim.receivedCount(), n);

    // restart takes the kept period
    dev.mDevProtP->restartBlinking();
    EXPECT_TRUE(dev.mDevProtP->isBlinking());
    dev.mDevProtP->stopBlinking();
    EXPECT_FALSE(dev.mDevProtP->isBlinking());
}

TEST_F(Blink, PeriodZeroStartsNothingAndTheFullProtocolDoesNotBlink) {
    Device &dev = blinkDevice("GB2");
    dev.mDevProtP->startBlinking(0);
    EXPECT_FALSE(dev.mDevProtP->isBlinking());
    // A zero is honoured from either source: given as the argument above, or taken from the
    // settings through -1 here.
    mSettings->mBlinkPeriod = 0;
    mDaemon->publishSettings();
    dev.mDevProtP->startBlinking(-1);
    EXPECT_FALSE(dev.mDevProtP->isBlinking());

    zvsim::DevSim &zvSim = plugSim("ZVB9");
    Device &zv = makeDevice("ZVB9", 1);
    zvSim.clearReceived();
    zv.mDevProtP->startBlinking(20);
    EXPECT_FALSE(zv.mDevProtP->isBlinking());
    // Stopping a device that does not blink is allowed and sends nothing, as the marker frame
    // shows.
    zv.mDevProtP->stopBlinking();
    ASSERT_EQ(zv.mDevComP->write(std::string("\xb7\x7e\x8d", 3)), 3);
    ASSERT_TRUE(zvSim.waitForFrames(1, zvtest::ARRIVAL_LIMIT_MS));
    EXPECT_EQ(framesOf(zvSim), std::vector<std::string>{"b7 7e 8d"});
}

TEST_F(Blink, StartRightAfterStopLeavesOneThreadThatStops) {
    Device &dev = blinkDevice("GB3");
    zvsim::DevSim &sim = *mSims.back();
    // Each pass may stop the thread before it has sent anything or in the middle of a phase.
    // Whatever the timing, the last frame must leave the blue LED at 9.
    for (int i = 0; i < 5; ++i) {
        dev.mDevProtP->startBlinking(5);
        dev.mDevProtP->stopBlinking();
        EXPECT_FALSE(dev.mDevProtP->isBlinking());
    }
    dev.mDevProtP->stopBlinking();
    const std::vector<std::string> got = framesBeforeAMarker(dev, sim);
    const size_t n = sim.receivedCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sim.receivedCount(), n);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "9c 7f 10 10 09 8d");

    // a stop from another thread while a start runs
    std::thread stopper([&] { dev.mDevProtP->stopBlinking(); });
    dev.mDevProtP->startBlinking(5);
    stopper.join();
    // Needed after the join: if the other thread's stop ran before the start, the device is still
    // blinking here.
    dev.mDevProtP->stopBlinking();
    EXPECT_FALSE(dev.mDevProtP->isBlinking());
}

TEST_F(Blink, DeviceThatGoesWhileBlinkingTakesItsThreadAlong) {
    Device &dev = blinkDevice("GB4");
    zvsim::DevSim &sim = *mSims.back();
    dev.mDevProtP->startBlinking(10);
    ASSERT_TRUE(sim.waitForFrames(3, zvtest::ARRIVAL_LIMIT_MS));
    // Destroys the device, with no stopBlinking() before it. The simulated device is not destroyed
    // with it, so its frame count can still be read.
    mDevices.clear();
    const size_t n = sim.receivedCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sim.receivedCount(), n);
}

TEST_F(Blink, UnpluggedDeviceEndsTheBlinking) {
    Device &dev = blinkDevice("GB5");
    zvsim::DevSim &sim = *mSims.back();
    dev.mDevProtP->startBlinking(10);
    ASSERT_TRUE(sim.waitForFrames(3, zvtest::ARRIVAL_LIMIT_MS));
    sim.unplug();
    // No stop is requested: the blinking thread has to notice the lost device and end by itself,
    // hence the polling.
    EXPECT_TRUE(waitFor([&] { return !dev.mDevProtP->isBlinking(); }));
}

// Unplugged while the blinking thread waits for the answer to its LED
// request: the answer cannot come any more, so the wait ends with the
// reading, long before the device time-out.
TEST_F(Blink, UnplugDuringAnAnswerWaitEndsTheWait) {
    Device &dev = blinkDevice("GB6");
    zvsim::DevSim &sim = *mSims.back();
    // One hour, against a limit of two minutes in the check below: if the blinking ends in time,
    // the time-out cannot have been the cause.
    mSettings->mDeviceTimeOut = 3600 * 1000;
    mDaemon->publishSettings();
    // Set after blinkDevice(), which itself needs an answer to an LED request.
    sim.silence(0x9C);
    dev.mDevProtP->startBlinking(10);
    // Once this frame has arrived the request is out and its answer is withheld, so the unplugging
    // falls into the wait.
    ASSERT_TRUE(sim.waitForFrames(1, zvtest::ARRIVAL_LIMIT_MS));
    sim.unplug();
    EXPECT_TRUE(waitFor([&] { return !dev.mDevProtP->isBlinking(); }, std::chrono::minutes(2)));
    EXPECT_TRUE(dev.isPortLost());
}

}  // namespace
