// Requests to a device of the byte protocol: the frame the simulated device
// received, or the answer the protocol gave itself, request by request. The
// rows of the table run in order on one device, so that each row meets the
// record of values sent that the rows before it left.
#include <climits>
#include <cstdio>
#include <cstring>
#include <list>
#include <set>

#include "device_out_support.h"
#include "exceptions.h"
#include "translation.h"

using namespace devout;

namespace {

// The rows carry t = 1, 2, 3 and so on, so a table must stay shorter than 126 rows or a row's
// answers and frames could no longer be told from the sentinel's. 127 is not free either: it is
// the 7f that goes out as the daemon's own transceiver byte.
constexpr int SENTINEL_T = 126;
// writeMsg gives -1, 0 or a byte count in these tests, so the mark for "the usual result" has to
// lie outside all of them; 0 in particular is a real expectation of one row.
constexpr int DEFAULT_RESULT = INT_MIN;

// The rows fill this by position, so a new field belongs at the end and needs a default, or the
// existing rows would shift their values into the wrong fields.
struct Row {
    const char *name;
    int mainBoard;
    int dsplBoard;
    // A factory and not a finished message, because t is the row's place in the table and is known
    // only when runRows reaches the row.
    std::function<std::unique_ptr<Message>(int t)> make;
    // The frame as hex text, "tt" for the transceiver byte; null: no frame.
    const char *frame;
    // The answer given without the device: its type (-1 none), values, code.
    int answerType;
    // Compared only when errCode is 0, so a row that expects a refusal leaves this empty.
    std::array<int32_t, 3> vals;
    int errCode;
    // Needed where neither the frame length nor -1 comes back, as for the RAM page with a byte of
    // 128, where writeMsg gives 0.
    int result = DEFAULT_RESULT;  // writeMsg's result when not the usual one
    // Runs at the end of the row, after the device's answer to a kept setting has been read, so it
    // sees the record and the settings with that answer already taken in.
    std::function<void(Device &)> check = nullptr;
};

// The values of an answer, as a row gives them: up to three numbers, the
// rest 0; a bitmask or flag as a number.
std::array<int32_t, 3> valsOf(const zvtest::SeenMsg &seen) {
    // The value types are tried one after the other and the first that fits gives the numbers. A
    // flag becomes 1 or 0, so an answer to SET_ROT with true compares equal to {1, 0, 0}.
    if (const auto m = seen.as<MsgInt>())
        return {m->mVal, 0, 0};
    if (const auto m = seen.as<MsgTwoInts>())
        return {m->mVal1, m->mVal2, 0};
    if (const auto m = seen.as<MsgThreeInts>())
        return {m->mVal1, m->mVal2, m->mVal3};
    if (const auto m = seen.as<MsgBitmask>())
        return {m->mBitmask, 0, 0};
    if (const auto m = seen.as<MsgBool>())
        return {m->mIsSet ? 1 : 0, 0, 0};
    // This failure does not end the test: zeros go back to the caller, whose own comparison still
    // runs, and the rows after it too.
    ADD_FAILURE() << "an answer without values: type " << seen.mType;
    return {};
}

// The mask keeps the text at two digits, also for a negative v, so that two digits and the
// terminator fit into the buffer: 126 gives "7e".
std::string hex2(int v) {
    char buf[4];
    std::snprintf(buf, sizeof(buf), "%02x", v & 0xFF);
    return buf;
}

// Each "tt" gives way to the two hex digits of t. Hex digits contain no "t", so every pass leaves
// one "tt" less and the loop ends. A frame without "tt", as those of the wheel, stays as it is.
std::string withT(const char *frame, int t) {
    std::string s = frame;
    for (size_t at = s.find("tt"); at != std::string::npos; at = s.find("tt"))
        s.replace(at, 2, hex2(t));
    return s;
}

// Each byte takes two digits and a blank, with no blank after the last: "8e 05 05 8d" has 11
// characters, and (11 + 1) / 3 gives 4 bytes, the count that writeMsg is expected to return.
int frameLen(const std::string &hex) {
    return static_cast<int>((hex.size() + 1) / 3);
}

// The values are captured by copy, since the returned function outlives this call and is run later
// from the table. They follow the three leading arguments that each message constructor here
// takes, with t as the second.
template <class M, class... Vals> std::function<std::unique_ptr<Message>(int)> msg(Vals... vals) {
    return [=](int t) -> std::unique_ptr<Message> { return std::make_unique<M>(0, t, 0, vals...); };
}

// The frames expected for these requests carry only the row, the length and the text, so the 3 and
// the three 9s must not show up in them. The length counts bytes: the umlaut row has five, of
// which f6 goes out as 05 and df as 07.
std::function<std::unique_ptr<Message>(int)> dspl(const std::string &text, int row) {
    return [=](int t) -> std::unique_ptr<Message> {
        return std::make_unique<MsgSetDsplString>(0, t, 0, text, row, 3, 9, 9, 9);
    };
}

// The buffer holds 0, 1, 2 and so on, with its first byte replaced afterwards. With first = 0 the
// ramp stays unbroken and matches ledsExHex; with 128 a single byte beyond seven bits is enough to
// have the whole request refused.
std::function<std::unique_ptr<Message>(int)> ledsEx(uint8_t first) {
    return [=](int t) -> std::unique_ptr<Message> {
        auto m = std::make_unique<MsgSetLedsEx>(0, t, 0);
        for (int i = 0; i < MsgSetLedsEx::LED_NUM; ++i)
            m->mBuf[i] = static_cast<char>(i);
        m->mBuf[0] = static_cast<char>(first);
        return m;
    };
}

// The last byte is the one that varies, so that a check which stops short of the end of the page
// would be noticed. With 7 the page goes out as ramPageHex gives it; with 128 nothing may leave.
std::function<std::unique_ptr<Message>(int)> ramPage(uint8_t last) {
    return [=](int t) -> std::unique_ptr<Message> {
        auto m = std::make_unique<MsgWriteRamPage>(0, t, 0);
        for (int i = 0; i < MsgWriteRamPage::BUF_LEN; ++i)
            m->mBuf[i] = static_cast<uint8_t>(i % 16);
        m->mBuf[MsgWriteRamPage::BUF_LEN - 1] = last;
        return m;
    };
}

// Must follow the pattern of ramPage(7): the loop covers all bytes but the last, which is the
// fixed 07 before the closing 8d. The text contains t itself and no "tt", so it fits only the row
// it was made for.
std::string ramPageHex(int t) {
    std::string s = "aa " + hex2(t);
    for (int i = 0; i < MsgWriteRamPage::BUF_LEN - 1; ++i)
        s += " " + hex2(i % 16);
    return s + " 07 8d";
}

// The count of 33 is written out here while ledsEx fills LED_NUM bytes, so the two have to agree.
// The frame is 36 bytes long: 9b, t, the values 00 to 20 in hex, and 8d.
std::string ledsExHex(int t) {
    std::string s = "9b " + hex2(t);
    for (int i = 0; i < 33; ++i)
        s += " " + hex2(i);
    return s + " 8d";
}

// The query starts with the same byte 9b as the setting and is just as long; only the 33 data
// bytes, all 10 here, tell the two frames apart.
std::string getLedsExHex(int t) {
    std::string s = "9b " + hex2(t);
    for (int i = 0; i < 33; ++i)
        s += " 10";
    return s + " 8d";
}

// freshDevice gives a device whose reading thread is stopped, so a test decides itself when an
// answer is read. runRows writes each row's request, compares what reached the simulated device or
// the daemon, and uses readAnswer to bring the record up to date or expectNoFrame to prove
// silence. The simulated device's list of frames is emptied for each row, while the daemon's list
// of answers grows over the whole table and is searched by t.
class Writers : public DeviceOutFixture {
protected:
    // A device of the full protocol whose record of values sent is fresh.
    Device &freshDevice(const std::string &serNo) {
        // The simulated device is plugged in before the device with the same serial number is
        // made. The tests reach it afterwards as mSims.back(), so they fetch it right after this
        // call and before another one is plugged in.
        zvsim::DevSim &sim = plugSim(serNo);
        Device &dev = makeDevice(serNo);
        // The test thread alone works on the device from here: the answers of
        // the device are not needed, the local ones come on this thread.
        dev.stopReadingThread();
        // The record is reset only after the reading thread has stopped, as an answer still being
        // read could otherwise fill it again. Where the protocol keeps display texts, it gets
        // seven empty ones, for rows 0 to 6; that is why writing an empty text to row 4 counts as
        // a repetition and sends nothing.
        DevGenProt &p = prot(dev);
        p.mLsd.reset();
        if (!p.mDsplStrings.empty())
            p.mDsplStrings.assign(7, std::string());
        // Making the device may leave frames and answers behind. Both lists are emptied last, so
        // that the first entry a test finds is its own.
        sim.clearReceived();
        mDaemon->clear();
        return dev;
    }

    // Selecting by t keeps apart the answers of earlier rows, which stay in the daemon's list
    // because runRows does not empty it.
    std::vector<zvtest::SeenMsg> answersWithT(int t) {
        std::vector<zvtest::SeenMsg> out;
        for (const zvtest::SeenMsg &m : mDaemon->mSeen.all()) {
            if (m.mTrnIdx == t)
                out.push_back(m);
        }
        return out;
    }

    // No frame left for the row: the next frame the device gets is the sentinel.
    void expectNoFrame(Device &dev, zvsim::DevSim &sim, const std::string &name) {
        // Waiting for nothing to happen would prove little and cost time. Frames arrive in the
        // order they were written, so if the sentinel is the first one in the list, nothing went
        // out before it. This holds only if the list was emptied before the request under test was
        // written.
        MsgGetVersions sentinel(0, SENTINEL_T, 0);
        // The three bytes are b7, 7e and 8d. A version query suits as sentinel because it is sent
        // every time, however often it is repeated. The ASSERT lines leave this helper only, so
        // the caller goes on with its next row.
        ASSERT_EQ(prot(dev).writeMsg(sentinel), 3) << name;
        ASSERT_TRUE(sim.waitForFrame(0xB7, zvtest::ARRIVAL_LIMIT_MS)) << name;
        const auto frames = framesOf(sim);
        ASSERT_FALSE(frames.empty()) << name;
        EXPECT_EQ(frames[0], "b7 7e 8d") << name << ": a frame was sent";
    }

    // Whether the record keeps what a request of the type sets.
    static bool isKeptSetting(int type) {
        // For these types runRows reads the device's answer after the frame. A kept type missing
        // here would leave its value unknown, and the row that repeats the request would see a
        // second frame instead of a local answer. SET_LCD_BLOCKED is rightly absent: its
        // repetition is expected to be sent.
        static const std::set<int> KEPT = {
            SET_LED,     SET_LEDS,        SET_SENS,          SET_NULL_RAD,  SET_LCD,
            SET_LANG,    SET_WHEEL_MODE,  SET_TIME_MODE,     SET_ROT,       SET_DOM,
            SET_RH_MODE, SET_DSPL_STRING, SET_STATUS_FIELDS, SET_SEND_DELAY};
        return KEPT.count(type) != 0;
    }

    // The device's answer (of answerType) to the frame written last, read
    // here as the stopped reading thread would read it, with what came
    // before it: the record holds a value once the device has repeated it.
    static void readAnswer(Device &dev, int answerType) {
        // Each try reads at most one message and drops it if it has another type, which also
        // clears away unread answers of earlier rows. The first message of the wanted type ends
        // the wait, so a query that leaves such an answer unread belongs after the setting rows
        // for the same value.
        ASSERT_TRUE(waitFor([&] {
            bool isRxQueueOk = true;
            const std::unique_ptr<Message> answer(prot(dev).readMsg(isRxQueueOk));
            return answer != nullptr && answer->mType == answerType;
        }));
    }

    void runRows(Device &dev, zvsim::DevSim &sim, const std::vector<Row> &rows) {
        // The index gives t, starting at 1. Code that prepares frames with t already written in
        // has to count the same way.
        for (size_t k = 0; k < rows.size(); ++k) {
            const Row &row = rows[k];
            const int t = static_cast<int>(k) + 1;
            SCOPED_TRACE(row.name);
            // The firmware of both boards can decide what is sent, so it is set anew for each row.
            // Wheel mode 6 goes out as 06 on 141/141 but as 00 on 150/140, and SET_ROT gives a
            // frame on 131/122 but only a local answer on 100/123 or 132/100.
            dev.mMainBoard = row.mainBoard;
            dev.mDsplBoard = row.dsplBoard;
            // Emptied before the write, so that entry 0 of the list is this row's frame, or the
            // sentinel if the row sends none.
            sim.clearReceived();
            const std::unique_ptr<Message> m = row.make(t);
            const int r = prot(dev).writeMsg(*m);
            if (row.frame != nullptr) {
                const std::string expected = withT(row.frame, t);
                // The usual result of a sent request is the whole length of its frame, so a row
                // need not state it.
                EXPECT_EQ(r, row.result == DEFAULT_RESULT ? frameLen(expected) : row.result);
                // writeMsg can return before the simulated device has listed the frame, hence the
                // wait. It must not go on without one, since the next line reads entry 0.
                ASSERT_TRUE(waitFor([&] { return sim.receivedCount() >= 1; },
                                    std::chrono::milliseconds(2000)));
                EXPECT_EQ(framesOf(sim)[0], expected);
                if (isKeptSetting(m->mType)) {
                    // Without the device's answer the record would stay unknown and the rows after
                    // this one would fail for no reason of their own, so a missing answer ends the
                    // table here.
                    ASSERT_NO_FATAL_FAILURE(readAnswer(dev, msgReplyType(m->mType)));
                }
            } else {
                // -1 stands for "nothing went out", both when the protocol gave an answer itself
                // and when it ignored the request; the answers checked next tell the two apart.
                EXPECT_EQ(r, row.result == DEFAULT_RESULT ? -1 : row.result);
                const auto answers = answersWithT(t);
                if (row.answerType < 0) {
                    EXPECT_TRUE(answers.empty());
                } else {
                    // Exactly one answer is wanted: none would make the index below invalid, and
                    // two would mean the requester was told twice.
                    ASSERT_EQ(answers.size(), 1u);
                    EXPECT_EQ(answers[0].mType, row.answerType);
                    EXPECT_EQ(answers[0].mDevIdx, dev.mIdx);
                    EXPECT_EQ(answers[0].mErrCode, row.errCode);
                    // A refusal is judged by its type and code alone; the values that come with it
                    // are not part of what is tested.
                    if (row.errCode == 0) {
                        EXPECT_EQ(valsOf(answers[0]), row.vals);
                    }
                }
                expectNoFrame(dev, sim, row.name);
            }
            if (row.check)
                row.check(dev);
        }
    }
};

TEST_F(Writers, FullProtocolRequestsGiveTheirFrameOrTheirAnswer) {
    Device &dev = freshDevice("ZVW1");
    zvsim::DevSim &sim = *mSims.back();
    // A value that no SET_LCD row uses, so that the row with 103 can show that the setting stayed
    // at 40 while 3 went to the display.
    dev.mDevPars.mBs.mBrightnessDspl = 40;
    const std::string oldLanguage = gLanguage;
    // The row with language 0 takes the code from the daemon's language, so the global is fixed
    // here and put back at the end for the other tests.
    gLanguage = "en";

    // The order is part of the test: a row marked "again" is answered locally only because the row
    // before it left that value in the record. The colours fit a scaling cut to whole numbers, v *
    // 31 / 255 and, for green, v * 63 / 255: 128 gives 15, 31 and 15, and 8 gives 0, 1 and 0,
    // where a plain shift by three bits would give 1 for red.
    const std::vector<Row> rows = {
        // sensitivity: the record starts at -1, so even 0 would be sent
        {"SET_SENS 5",
         150,
         150,
         msg<MsgSetSens>(5, 9),
         "8e tt 05 8d",
         -1,
         {},
         0,
         DEFAULT_RESULT,
         [](Device &d) {
             // The request carries 5 and 9, but the frame has only the 5 and both settings take
             // it. The 9 comes back only in the local answer of the next row, {5, 9, 0}.
             EXPECT_EQ(d.mDevPars.mBs.mTraSens, 5);
             EXPECT_EQ(d.mDevPars.mBs.mRotSens, 5);
         }},
        {"SET_SENS 5 again", 150, 150, msg<MsgSetSens>(5, 9), nullptr, DTA_SENS, {5, 9, 0}, 0},
        {"SET_SENS 0", 150, 150, msg<MsgSetSens>(0, 0), "8e tt 00 8d", -1, {}, 0},
        {"SET_SENS 200 refused",
         150,
         150,
         msg<MsgSetSens>(200, 0),
         nullptr,
         DTA_SENS,
         {},
         OUT_OF_RANGE,
         DEFAULT_RESULT,
         [](Device &d) { EXPECT_EQ(d.mDevPars.mBs.mTraSens, 0); }},
        {"SET_SENS 0 after refusal",
         150,
         150,
         msg<MsgSetSens>(0, 4),
         nullptr,
         DTA_SENS,
         {0, 4, 0},
         0},
        // null radius
        {"SET_NULL_RAD 20",
         150,
         150,
         msg<MsgSetNullRad>(20),
         "95 tt 14 8d",
         -1,
         {},
         0,
         DEFAULT_RESULT,
         [](Device &d) { EXPECT_EQ(d.mDevPars.mBs.mNullRadius, 20); }},
        {"SET_NULL_RAD 20 again",
         150,
         150,
         msg<MsgSetNullRad>(20),
         nullptr,
         DTA_NULL_RAD,
         {20, 0, 0},
         0},
        {"SET_NULL_RAD -3 refused",
         150,
         150,
         msg<MsgSetNullRad>(-3),
         nullptr,
         DTA_NULL_RAD,
         {},
         OUT_OF_RANGE},
        // LEDs: values of 20 and more force the frame, blue of 100 and more keeps the brightness
        {"SET_LEDS 5 5 5", 150, 150, msg<MsgSetLeds>(5, 5, 5), "9c tt 05 05 05 8d", -1, {}, 0},
        {"SET_LEDS 5 5 5 again",
         150,
         150,
         msg<MsgSetLeds>(5, 5, 5),
         nullptr,
         DTA_LEDS,
         {5, 5, 5},
         0},
        {"SET_LEDS 25 5 5 forced",
         150,
         150,
         msg<MsgSetLeds>(25, 5, 5),
         "9c tt 05 05 05 8d",
         -1,
         {},
         0},
        {"SET_LEDS 0 0 5",
         150,
         150,
         msg<MsgSetLeds>(0, 0, 5),
         "9c tt 00 00 05 8d",
         -1,
         {},
         0,
         DEFAULT_RESULT,
         [](Device &d) { EXPECT_EQ(d.mDevPars.mBs.mBrightnessBlue, 5); }},
        {"SET_LEDS 0 0 105", 150, 150, msg<MsgSetLeds>(0, 0, 105), nullptr, DTA_LEDS, {0, 0, 5}, 0},
        {"SET_LEDS 0 0 107",
         150,
         150,
         msg<MsgSetLeds>(0, 0, 107),
         "9c tt 00 00 07 8d",
         -1,
         {},
         0,
         DEFAULT_RESULT,
         [](Device &d) {
             // Of 107 the 7 goes to the device and into the record, while the setting keeps the 5
             // from before. The next row therefore has to send 5 again, although the setting
             // already says 5. In the row with 125, 100 comes off first and the remaining 25 still
             // forces the frame, which carries 5.
             EXPECT_EQ(d.mDevPars.mBs.mBrightnessBlue, 5);
             EXPECT_EQ(prot(d).mLsd.mBlue, 7);
         }},
        {"SET_LEDS 0 0 5 back", 150, 150, msg<MsgSetLeds>(0, 0, 5), "9c tt 00 00 05 8d", -1, {}, 0},
        {"SET_LEDS 0 0 125 forced",
         150,
         150,
         msg<MsgSetLeds>(0, 0, 125),
         "9c tt 00 00 05 8d",
         -1,
         {},
         0},
        {"SET_LEDS -1 0 0 refused",
         150,
         150,
         msg<MsgSetLeds>(-1, 0, 0),
         nullptr,
         DTA_LEDS,
         {},
         OUT_OF_RANGE,
         DEFAULT_RESULT,
         [](Device &d) { EXPECT_EQ(prot(d).mLsd.mRed, 0); }},
        {"SET_LEDS 0 0 200 refused",
         150,
         150,
         msg<MsgSetLeds>(0, 0, 200),
         nullptr,
         DTA_LEDS,
         {},
         OUT_OF_RANGE},
        // display brightness: 100 and more sets the display only
        {"SET_LCD 103",
         150,
         150,
         msg<MsgSetLcd>(103),
         "b0 tt 03 8d",
         -1,
         {},
         0,
         DEFAULT_RESULT,
         [](Device &d) { EXPECT_EQ(d.mDevPars.mBs.mBrightnessDspl, 40); }},
        {"SET_LCD 3", 150, 150, msg<MsgSetLcd>(3), nullptr, DTA_LCD, {3, 0, 0}, 0},
        {"SET_LCD 12",
         150,
         150,
         msg<MsgSetLcd>(12),
         "b0 tt 0c 8d",
         -1,
         {},
         0,
         DEFAULT_RESULT,
         [](Device &d) { EXPECT_EQ(d.mDevPars.mBs.mBrightnessDspl, 12); }},
        {"SET_LCD 130 refused", 150, 150, msg<MsgSetLcd>(130), nullptr, DTA_LCD, {}, OUT_OF_RANGE},
        // display colour: 5, 6 and 5 bits
        {"SET_LCD_COLOR white",
         150,
         150,
         msg<MsgSetLcdColor>(255, 255, 255),
         "ac tt 1f 3f 1f 8d",
         -1,
         {},
         0},
        {"SET_LCD_COLOR grey",
         150,
         150,
         msg<MsgSetLcdColor>(128, 128, 128),
         "ac tt 0f 1f 0f 8d",
         -1,
         {},
         0},
        {"SET_LCD_COLOR dark",
         150,
         150,
         msg<MsgSetLcdColor>(8, 8, 8),
         "ac tt 00 01 00 8d",
         -1,
         {},
         0},
        {"SET_LCD_COLOR 256 refused",
         150,
         150,
         msg<MsgSetLcdColor>(256, 0, 0),
         nullptr,
         DTA_LCD_COLOR,
         {},
         OUT_OF_RANGE},
        // wheel mode: 5 and 6 need firmware that knows them
        {"SET_WHEEL_MODE 6 on 150/140",
         150,
         140,
         msg<MsgSetWheelMode>(6),
         "d0 tt 00 8d",
         -1,
         {},
         0},
        {"SET_WHEEL_MODE 6 again",
         150,
         140,
         msg<MsgSetWheelMode>(6),
         nullptr,
         DTA_WHEEL_MODE,
         {0, 0, 0},
         0},
        {"SET_WHEEL_MODE 5 on 111/111",
         111,
         111,
         msg<MsgSetWheelMode>(5),
         "d0 tt 05 8d",
         -1,
         {},
         0},
        {"SET_WHEEL_MODE 5 on 110/111",
         110,
         111,
         msg<MsgSetWheelMode>(5),
         "d0 tt 00 8d",
         -1,
         {},
         0},
        {"SET_WHEEL_MODE 6 on 141/141",
         141,
         141,
         msg<MsgSetWheelMode>(6),
         "d0 tt 06 8d",
         -1,
         {},
         0},
        // 2D field: only old firmware
        {"SET_ROT gated by display 123",
         100,
         123,
         msg<MsgSetRot>(true),
         nullptr,
         DTA_ROT,
         {1, 0, 0},
         0,
         DEFAULT_RESULT,
         [](Device &d) { EXPECT_EQ(prot(d).mLsd.mRot, -1); }},
        {"SET_ROT gated by main 132",
         132,
         100,
         msg<MsgSetRot>(true),
         nullptr,
         DTA_ROT,
         {1, 0, 0},
         0},
        {"SET_ROT on 131/122", 131, 122, msg<MsgSetRot>(true), "ce tt 01 8d", -1, {}, 0},
        {"SET_ROT again", 131, 122, msg<MsgSetRot>(true), nullptr, DTA_ROT, {1, 0, 0}, 0},
        // right-hand mode: firmware above 110
        {"SET_RH_MODE gated by main 110",
         110,
         150,
         msg<MsgSetRhMode>(true),
         nullptr,
         DTA_RH_MODE,
         {1, 0, 0},
         0},
        {"SET_RH_MODE on 111/111", 111, 111, msg<MsgSetRhMode>(true), "d4 tt 01 8d", -1, {}, 0},
        {"SET_RH_MODE again",
         111,
         111,
         msg<MsgSetRhMode>(true),
         nullptr,
         DTA_RH_MODE,
         {1, 0, 0},
         0},
        // status fields: firmware above 140
        {"SET_STATUS_FIELDS gated on 140",
         141,
         140,
         msg<MsgSetStatusFields>(9),
         nullptr,
         DTA_STATUS_FIELDS,
         {9, 0, 0},
         0,
         DEFAULT_RESULT,
         [](Device &d) { EXPECT_EQ(prot(d).mLsd.mStatusFields, -1); }},
        {"SET_STATUS_FIELDS on 141/141",
         141,
         141,
         msg<MsgSetStatusFields>(9),
         "ca tt 09 8d",
         -1,
         {},
         0},
        {"SET_STATUS_FIELDS again",
         141,
         141,
         msg<MsgSetStatusFields>(9),
         nullptr,
         DTA_STATUS_FIELDS,
         {9, 0, 0},
         0},
        // language: the setting becomes the device's code
        {"SET_LANG 2", 150, 150, msg<MsgSetLang>(2), "c8 tt 01 8d", -1, {}, 0},
        {"SET_LANG 1", 150, 150, msg<MsgSetLang>(1), "c8 tt 00 8d", -1, {}, 0},
        {"SET_LANG 3", 150, 150, msg<MsgSetLang>(3), nullptr, DTA_LANG, {0, 0, 0}, 0},
        {"SET_LANG 0 in English", 150, 150, msg<MsgSetLang>(0), nullptr, DTA_LANG, {0, 0, 0}, 0},
        // display rows
        {"SET_DSPL_STRING empty row 4",
         150,
         150,
         dspl("", 4),
         nullptr,
         DTA_DSPL_STRING,
         {4, 0, 0},
         0},
        {"SET_DSPL_STRING empty row 0",
         150,
         150,
         dspl("", 0),
         nullptr,
         DTA_DSPL_STRING,
         {0, 0, 0},
         0},
        {"SET_DSPL_STRING umlauts",
         150,
         150,
         dspl("Gr\xf6\xdf"
              "e",
              2),
         "a8 tt 02 05 47 72 05 07 65 8d",
         -1,
         {},
         0},
        {"SET_DSPL_STRING umlauts again",
         150,
         150,
         dspl("Gr\xf6\xdf"
              "e",
              2),
         nullptr,
         DTA_DSPL_STRING,
         {2, 5, 0},
         0},
        {"SET_DSPL_STRING row 6", 150, 150, dspl("ab", 6), "a8 tt 06 02 61 62 8d", -1, {}, 0},
        {"SET_DSPL_STRING row 7 refused",
         150,
         150,
         dspl("ab", 7),
         nullptr,
         DTA_DSPL_STRING,
         {},
         OUT_OF_RANGE},
        {"SET_DSPL_STRING row -1 refused",
         150,
         150,
         dspl("ab", -1),
         nullptr,
         DTA_DSPL_STRING,
         {},
         OUT_OF_RANGE},
        // single LEDs
        {"SET_LED 17 15", 150, 150, msg<MsgSetLed>(17, 15), "a3 tt 11 0f 8d", -1, {}, 0},
        {"SET_LED 17 15 again", 150, 150, msg<MsgSetLed>(17, 15), nullptr, DTA_LED, {17, 15, 0}, 0},
        {"SET_LED 32 1", 150, 150, msg<MsgSetLed>(32, 1), "a3 tt 20 01 8d", -1, {}, 0},
        {"SET_LED 33 refused", 150, 150, msg<MsgSetLed>(33, 1), nullptr, DTA_LED, {}, OUT_OF_RANGE},
        {"SET_LED 261 refused",
         150,
         150,
         msg<MsgSetLed>(261, 1),
         nullptr,
         DTA_LED,
         {},
         OUT_OF_RANGE,
         DEFAULT_RESULT,
         [](Device &d) { EXPECT_EQ(prot(d).mLsd.mLed[5], -1); }},
        {"SET_LED value 200 refused",
         150,
         150,
         msg<MsgSetLed>(5, 200),
         nullptr,
         DTA_LED,
         {},
         OUT_OF_RANGE},
        {"GET_LED 5", 150, 150, msg<MsgGetLed>(5), "a4 tt 05 8d", -1, {}, 0},
        {"GET_LED 40 refused", 150, 150, msg<MsgGetLed>(40), nullptr, DTA_LED, {}, OUT_OF_RANGE},
        // plain requests
        {"GET_SENS", 150, 150, msg<MsgGetSens>(), "8f tt 8d", -1, {}, 0},
        {"GET_NULL_RAD", 150, 150, msg<MsgGetNullRad>(), "96 tt 8d", -1, {}, 0},
        {"GET_LCD", 150, 150, msg<MsgGetLcd>(), "b1 tt 8d", -1, {}, 0},
        {"GET_SEND_DELAY", 150, 150, msg<MsgGetSendDelay>(), "81 tt 8d", -1, {}, 0},
        {"GET_STD_DATA", 150, 150, msg<MsgGetStdData>(), "86 tt 8d", -1, {}, 0},
        {"GET_RAW_DATA", 150, 150, msg<MsgGetRawData>(), "88 tt 8d", -1, {}, 0},
        {"GET_LEDS", 150, 150, msg<MsgGetLeds>(), "9d tt 8d", -1, {}, 0},
        {"GET_VERSIONS", 150, 150, msg<MsgGetVersions>(), "b7 tt 8d", -1, {}, 0},
        {"RESET_DEVICE", 150, 150, msg<MsgResetDevice>(), "e2 tt 8d", -1, {}, 0},
        {"SET_LCD_BLOCKED", 150, 150, msg<MsgSetLcdBlocked>(true), "e4 tt 01 8d", -1, {}, 0},
        {"SET_LCD_BLOCKED again is sent",
         150,
         150,
         msg<MsgSetLcdBlocked>(true),
         "e4 tt 01 8d",
         -1,
         {},
         0},
        {"SET_TIME_MODE 1", 150, 150, msg<MsgSetTimeMode>(1), "d2 tt 01 8d", -1, {}, 0},
        {"SET_TIME_MODE 1 again",
         150,
         150,
         msg<MsgSetTimeMode>(1),
         nullptr,
         DTA_TIME_MODE,
         {1, 0, 0},
         0},
        {"SET_DOM 1", 150, 150, msg<MsgSetDom>(true), "cc tt 01 8d", -1, {}, 0},
        {"SET_DOM 1 again", 150, 150, msg<MsgSetDom>(true), nullptr, DTA_DOM, {1, 0, 0}, 0},
        {"SET_LCD_BAUD_RATE 2",
         150,
         150,
         msg<MsgSetLcdBaudRate>(uint8_t(2)),
         "bb tt 02 8d",
         -1,
         {},
         0},
        {"SET_LCD_BAUD_RATE 200 refused",
         150,
         150,
         msg<MsgSetLcdBaudRate>(uint8_t(200)),
         nullptr,
         DTA_LCD_BAUD_RATE,
         {},
         OUT_OF_RANGE},
        // the wheel frames carry the daemon's transceiver byte
        {"WHEEL_RIGHT", 150, 150, msg<MsgWheelRight>(), "83 7f 8d", -1, {}, 0},
        {"WHEEL_LEFT", 150, 150, msg<MsgWheelLeft>(), "84 7f 8d", -1, {}, 0},
        {"GET_LEDS_EX", 150, 150, msg<MsgGetLedsEx>(), "", -1, {}, 0},
        {"SET_LEDS_EX", 150, 150, ledsEx(0), "", -1, {}, 0},
        {"SET_LEDS_EX 128 refused", 150, 150, ledsEx(128), nullptr, DTA_LEDS_EX, {}, OUT_OF_RANGE},
        {"WRITE_RAM_PAGE", 150, 150, ramPage(7), "", -1, {}, 0},
        {"WRITE_RAM_PAGE byte 128 not sent", 150, 150, ramPage(128), nullptr, -1, {}, 0, 0},
        // the one-byte settings of the line rates and the boot loader
        {"SET_RAB_BAUD_RATE 2",
         150,
         150,
         msg<MsgSetRabBaudRate>(uint8_t(2)),
         "b9 tt 02 8d",
         -1,
         {},
         0},
        {"SET_BL_MODE 1", 150, 150, msg<MsgSetBlMode>(uint8_t(1)), "e8 tt 01 8d", -1, {}, 0},
        {"SET_BL_SYNCH 1", 150, 150, msg<MsgSetBlSynch>(uint8_t(1)), "ea tt 01 8d", -1, {}, 0},
        {"SET_BL_MODE 128 refused",
         150,
         150,
         msg<MsgSetBlMode>(uint8_t(128)),
         nullptr,
         DTA_BL_MODE,
         {},
         OUT_OF_RANGE},
        {"RESET_DEVICE after the boot loader",
         150,
         150,
         msg<MsgResetDevice>(),
         "e2 tt 8d",
         -1,
         {},
         0},
    };
    // Rows whose frame is too long to write out by hand.
    std::vector<Row> table = rows;
    // A list does not move its elements when it grows, so the pointers from c_str stay valid while
    // more texts are added. It must live until runRows is done.
    std::list<std::string> longFrames;  // stable texts for the rows' pointers
    for (size_t k = 0; k < table.size(); ++k) {
        // The same count as in runRows; if the two differed, the second byte of each long frame
        // would be wrong.
        const int t = static_cast<int>(k) + 1;
        const std::string name = table[k].name;
        // The whole name is compared, so the row with 128 that is refused keeps its null frame.
        // Renaming one of these three rows means changing it here too.
        if (name == "GET_LEDS_EX")
            longFrames.push_back(getLedsExHex(t));
        else if (name == "SET_LEDS_EX")
            longFrames.push_back(ledsExHex(t));
        else if (name == "WRITE_RAM_PAGE")
            longFrames.push_back(ramPageHex(t));
        else
            continue;
        table[k].frame = longFrames.back().c_str();
    }
    runRows(dev, sim, table);
    // A failed ASSERT in runRows leaves only runRows, so the language is put back in that case as
    // well.
    gLanguage = oldLanguage;
}

TEST_F(Writers, LanguageCodeFollowsTheDaemonsLanguageForTheDefault) {
    const std::string oldLanguage = gLanguage;
    const struct {
        // Settings 1, 2 and 3 give a fixed code, 0, 1 and 0, whatever the daemon speaks. 0 and the
        // values outside that range, here 7 and -1, follow the daemon: 1 for "de" and 0 for "en".
        int setting;
        const char *daemonLanguage;
        int code;
    } cases[] = {{2, "en", 1}, {1, "de", 0}, {3, "de", 0}, {0, "de", 1},
                 {0, "en", 0}, {7, "de", 1}, {-1, "en", 0}};
    for (const auto &c : cases) {
        gLanguage = c.daemonLanguage;
        EXPECT_EQ(getDevLangCode(c.setting), c.code) << c.setting << " " << c.daemonLanguage;
    }
    gLanguage = oldLanguage;
}

TEST_F(Writers, GenericProtocolAnswersFourSettingsItselfAndIgnoresTheFullProtocolsOnes) {
    Device &dev = freshDevice("GW1");
    zvsim::DevSim &sim = *mSims.back();
    // The expectations below are those of the generic protocol only. With the full one SET_SENS
    // would send a frame, so the test stops here if the device was given that protocol.
    ASSERT_EQ(dynamic_cast<DevZvProt *>(dev.mDevProtP.get()), nullptr);
    const std::vector<Row> rows = {
        {"SET_SENS 7",
         150,
         150,
         msg<MsgSetSens>(7, 2),
         nullptr,
         DTA_SENS,
         {7, 2, 0},
         0,
         DEFAULT_RESULT,
         [](Device &d) {
             // With no frame there is no device answer to wait for: settings and record take the 7
             // at once, unlike in the full protocol, where the record waits for the device to
             // repeat the value.
             EXPECT_EQ(d.mDevPars.mBs.mTraSens, 7);
             EXPECT_EQ(d.mDevPars.mBs.mRotSens, 7);
             EXPECT_EQ(prot(d).mLsd.mSens, 7);
         }},
        {"SET_NULL_RAD 20",
         150,
         150,
         msg<MsgSetNullRad>(20),
         nullptr,
         DTA_NULL_RAD,
         {20, 0, 0},
         0,
         DEFAULT_RESULT,
         [](Device &d) { EXPECT_EQ(d.mDevPars.mBs.mNullRadius, 20); }},
        {"SET_ROT", 150, 150, msg<MsgSetRot>(true), nullptr, DTA_ROT, {1, 0, 0}, 0},
        {"SET_DOM",
         150,
         150,
         msg<MsgSetDom>(false),
         nullptr,
         DTA_DOM,
         {0, 0, 0},
         0,
         DEFAULT_RESULT,
         [](Device &d) { EXPECT_EQ(prot(d).mLsd.mDom, 0); }},
        {"SET_LCD", 150, 150, msg<MsgSetLcd>(5), nullptr, -1, {}, 0},
        {"GET_SENS", 150, 150, msg<MsgGetSens>(), nullptr, -1, {}, 0},
        {"SET_LANG", 150, 150, msg<MsgSetLang>(2), nullptr, -1, {}, 0},
        {"SET_DSPL_STRING", 150, 150, dspl("x", 1), nullptr, -1, {}, 0},
        {"SET_STATUS_FIELDS", 150, 150, msg<MsgSetStatusFields>(1), nullptr, -1, {}, 0},
        {"WRITE_RAM_PAGE", 150, 150, ramPage(1), nullptr, -1, {}, 0},
        // the shared writers work as in the full protocol
        {"SET_LEDS", 150, 150, msg<MsgSetLeds>(1, 2, 3), "9c tt 01 02 03 8d", -1, {}, 0},
        {"SET_LED", 150, 150, msg<MsgSetLed>(3, 4), "a3 tt 03 04 8d", -1, {}, 0},
        {"WHEEL_RIGHT", 150, 150, msg<MsgWheelRight>(), "83 7f 8d", -1, {}, 0},
    };
    // The rows with -1 and no answer type must pass in complete silence, while the last three send
    // frames as usual. SET_LEDS and SET_LED are kept settings, so their answers are read here too.
    runRows(dev, sim, rows);
}

// A transport that takes only part of each frame, or every byte.
class PartialCom : public DevCom {
public:
    PartialCom() : DevCom(0, "partial", 0) {}
    int write(const std::string &bytes) override {
        // The frame is kept as it was offered, before any cut, so a test can compare a cut attempt
        // with a whole one.
        mFrames.push_back(bytes);
        return mLimit < 0 ? static_cast<int>(bytes.size())
                          : std::min(mLimit, static_cast<int>(bytes.size()));
    }
    // The largest number of bytes that write admits to have taken; a negative value stands for no
    // limit.
    int mLimit = -1;
    std::vector<std::string> mFrames;
};

// A frame that did not leave whole leaves the record as it was, so that the
// same request goes out again; one that left whole is recorded once the
// device's answer repeats its value, and not before.
TEST_F(Writers, PartlyWrittenFrameKeepsTheRecord) {
    Device &dev = freshDevice("ZVW2");
    DevGenProt &p = prot(dev);
    PartialCom partial;
    // The test puts its own transport in place and returns the real one at the end, as partial
    // lives no longer than this function.
    DevCom *const com = p.mDevComP;
    p.mDevComP = &partial;

    // Each request with the device's answer to it.
    using Make = std::function<std::unique_ptr<Message>()>;
    // The values differ from a fresh record, as an equal one would be answered without a frame.
    // Each answer repeats what its request set; that of the display text gives only the row 3 and
    // the length 3.
    const std::pair<Make, Make> requests[] = {
        {[] { return std::make_unique<MsgSetDsplString>(0, 5, 0, "abc", 3); },
         [] { return std::make_unique<MsgDtaDsplString>(0, 5, 0, 3, 3); }},
        {[] { return std::make_unique<MsgSetSens>(0, 5, 0, 9, 9); },
         [] { return std::make_unique<MsgDtaSens>(0, 5, 0, 9, 9); }},
        {[] { return std::make_unique<MsgSetLeds>(0, 5, 0, 1, 1, 1); },
         [] { return std::make_unique<MsgDtaLeds>(0, 5, 0, 1, 1, 1); }},
        {[] { return std::make_unique<MsgSetLed>(0, 5, 0, 4, 4); },
         [] { return std::make_unique<MsgDtaLed>(0, 5, 0, 4, 4); }},
        {[] { return std::make_unique<MsgSetLcd>(0, 5, 0, 11); },
         [] { return std::make_unique<MsgDtaLcd>(0, 5, 0, 11); }},
        {[] { return std::make_unique<MsgSetWheelMode>(0, 5, 0, 2); },
         [] { return std::make_unique<MsgDtaWheelMode>(0, 5, 0, 2); }},
    };
    for (const auto &[make, makeAnswer] : requests) {
        const std::unique_ptr<Message> m = make();
        SCOPED_TRACE(msgTypeToStr(m->mType));
        // writeMsg gives the bytes it wrote, -1 when the device already
        // holds the value and nothing goes out.
        partial.mLimit = 2;
        // Emptied for each request, so the three frames counted below are the cut one, the whole
        // one and its repetition.
        partial.mFrames.clear();
        EXPECT_EQ(p.writeMsg(*m), 2);  // cut after two bytes
        partial.mLimit = -1;
        // For the display text this is 8 bytes: a8, 05, the row 03, the length 03, three letters
        // and 8d. The four writes of that request thus give 2, 8, 8 and -1.
        const int frameBytes = p.writeMsg(*m);  // the same request, whole
        EXPECT_GT(frameBytes, 2);
        // Not answered yet: the value is unknown, the same frame goes again.
        EXPECT_EQ(p.writeMsg(*m), frameBytes);
        // The substitute transport supplies no answers to read, so the answer is handed to the
        // protocol directly.
        p.noteReported(*makeAnswer());
        EXPECT_EQ(p.writeMsg(*m), -1);  // now recorded
        // Also shows that the fourth write offered nothing to the transport, since it would have
        // added a frame.
        ASSERT_EQ(partial.mFrames.size(), 3u);
        EXPECT_EQ(partial.mFrames[0], partial.mFrames[1]);
        EXPECT_EQ(partial.mFrames[1], partial.mFrames[2]);
    }
    // The device's answer held only the row and the length, so the text in the record has to come
    // from the request that was written.
    EXPECT_EQ(p.mDsplStrings[3], "abc");
    EXPECT_EQ(p.mLsd.mSens, 9);
    EXPECT_EQ(dev.mDevPars.mBs.mBrightnessDspl, 11);
    p.mDevComP = com;
}

// A write the transport fails leaves the record and the settings alone.
TEST_F(Writers, FailedWriteKeepsTheRecord) {
    Device &dev = freshDevice("ZVW5");
    zvsim::DevSim &sim = *mSims.back();
    DevGenProt &p = prot(dev);
    // freshDevice resets the record but not the settings, so the value to compare with is whatever
    // the device has now.
    const int oldSens = dev.mDevPars.mBs.mTraSens;
    MsgSetSens sens(0, 5, 0, 9, 9);
    sim.shortWriteNext(0);
    // Here the failure arrives as an exception, not as a short count as with PartialCom, so
    // whatever follows the write inside writeMsg is skipped.
    EXPECT_THROW(p.writeMsg(sens), ComError);
    EXPECT_EQ(p.mLsd.mSens, -1);
    EXPECT_EQ(dev.mDevPars.mBs.mTraSens, oldSens);
    sim.clearReceived();
    EXPECT_EQ(p.writeMsg(sens), 4);
    ASSERT_TRUE(sim.waitForFrame(0x8E, zvtest::ARRIVAL_LIMIT_MS));
    EXPECT_EQ(framesOf(sim).back(), "8e 05 09 8d");
    // The frame has left whole, yet the value still counts as unknown; only reading the device's
    // answer turns it into 9.
    EXPECT_EQ(p.mLsd.mSens, -1);
    ASSERT_NO_FATAL_FAILURE(readAnswer(dev, DTA_SENS));
    EXPECT_EQ(p.mLsd.mSens, 9);
}

// A client index the transceiver byte cannot carry goes out as the daemon's,
// and an answer given without the device still names the requester.
TEST_F(Writers, ClientIndexBeyondTheByteIsNotCut) {
    Device &dev = freshDevice("ZVW6");
    zvsim::DevSim &sim = *mSims.back();
    // Cut to eight bits, 300 would become 44 and the answer would look like one for client 44. The
    // frame has to carry 7f instead.
    MsgSetSens sens(0, 300, 0, 4, 4);
    EXPECT_EQ(prot(dev).writeMsg(sens), 4);
    ASSERT_TRUE(sim.waitForFrame(0x8E, zvtest::ARRIVAL_LIMIT_MS));
    EXPECT_EQ(framesOf(sim).back(), "8e 7f 04 8d");
    ASSERT_NO_FATAL_FAILURE(readAnswer(dev, DTA_SENS));
    // The value is in the record now, so this repetition is answered locally. That path does not
    // pass through the transceiver byte and can give back the full 300.
    EXPECT_EQ(prot(dev).writeMsg(sens), -1);
    const auto answers = mDaemon->mSeen.ofType(DTA_SENS);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].mTrnIdx, 300);
    // 200 and 255 would fit into eight bits and still go out as 7f, so the limit lies below the
    // size of a byte.
    MsgGetSens get(0, 200, 0);
    prot(dev).writeMsg(get);
    ASSERT_TRUE(sim.waitForFrame(0x8F, zvtest::ARRIVAL_LIMIT_MS));
    EXPECT_EQ(framesOf(sim).back(), "8f 7f 8d");
    MsgSetSendDelay delay(0, 255, 0, 20, 0);
    prot(dev).writeMsg(delay);
    ASSERT_TRUE(sim.waitForFrame(0x80, zvtest::ARRIVAL_LIMIT_MS));
    EXPECT_EQ(framesOf(sim).back(), "80 7f 00 14 8d");
}

// A display text of 40 characters fills its field without a terminator; the
// writer takes the 40 and no more.
TEST_F(Writers, DisplayTextIsReadWithinItsField) {
    Device &dev = freshDevice("ZVW3");
    zvsim::DevSim &sim = *mSims.back();
    MsgSetDsplString msg(0, 5, 0, "", 1);
    // Overwrites the terminator that the constructor left, so nothing inside the field marks the
    // end of the text.
    std::memset(msg.mBuf, 'x', sizeof(msg.mBuf));
    // Four bytes come before the text, a8, t, the row and the length, then the 40 characters and
    // the closing 8d: 4 + 40 + 1 = 45. Reading past the field would show up as a larger length at
    // index 3.
    EXPECT_EQ(prot(dev).writeMsg(msg), 45);
    ASSERT_TRUE(sim.waitForFrame(0xA8, zvtest::ARRIVAL_LIMIT_MS));
    const auto frame = sim.received().back().bytes;
    ASSERT_EQ(frame.size(), 45u);
    EXPECT_EQ(frame[3], 40);
    EXPECT_EQ(frame[44], 0x8D);
}

TEST_F(Writers, BootLoaderLineEndsWithAStarAndStopsAtItsNul) {
    Device &dev = freshDevice("ZVW4");
    zvsim::DevSim &sim = *mSims.back();
    MsgSetBlLine line(-1, 9, 0);
    const char text[] = "\x01H:00000001FF";
    // sizeof counts the NUL, so it is copied too and ends the line at index 13, after 13
    // characters. The 'Z' goes to index 16, behind it.
    std::memcpy(line.mBuf, text, sizeof(text));
    line.mBuf[sizeof(text) + 2] = 'Z';  // after the NUL: not part of the line
    // ec and t, the 13 characters up to the NUL, then the added star 2a and the closing 8d: 17
    // bytes.
    EXPECT_EQ(prot(dev).writeMsg(line), 2 + 13 + 2);
    ASSERT_TRUE(sim.waitForFrame(0xEC, zvtest::ARRIVAL_LIMIT_MS));
    EXPECT_EQ(framesOf(sim).back(), "ec 09 01 48 3a 30 30 30 30 30 30 30 31 46 46 2a 8d");

    sim.clearReceived();
    // Index 3 is the first '0' after the colon. B0 is that character, 30 in hex, with the top bit
    // set, which a data byte of the frame may not have.
    line.mBuf[3] = static_cast<char>(0xB0);
    // 0 and not -1, as with the RAM page: nothing is sent. The sentinel then has to be the first
    // frame in the list emptied above.
    EXPECT_EQ(prot(dev).writeMsg(line), 0);
    MsgGetVersions sentinel(0, SENTINEL_T, 0);
    prot(dev).writeMsg(sentinel);
    ASSERT_TRUE(sim.waitForFrame(0xB7, zvtest::ARRIVAL_LIMIT_MS));
    EXPECT_EQ(framesOf(sim)[0], "b7 7e 8d");
}

}  // namespace
