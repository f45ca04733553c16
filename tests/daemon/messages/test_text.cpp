// Text forms of the head and of every kind of body, as the logs show them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "zv_dev_pars_printer.h"
#include "message_factory.h"
#include "messages_support.h"

namespace {

// 01:02:03.456 after midnight, 1 January 1970.
constexpr int32_t SEC = 3723;
// The dump cuts to milliseconds and does not round: 456789 shows as .456, where rounding would
// give .457.
constexpr int32_t USEC = 456789;

// Fixture for exact text comparisons. It holds the time zone at UTC while a test runs, stamp()
// replaces the construction time with a fixed one, and head() builds the expected first six lines,
// so a test only has to append what its body adds.
class TextForm : public ::testing::Test {
protected:
    // Head dumps print the time of day in local time; the tests read it in UTC.
    zvtest::ScopedTimeZone mUtc{"UTC"};

    // Stamps the message with the fixed time.
    template <class M> M &stamp(M &msg) {
        // Messages take the current time when built, so without this the last head line would
        // depend on when the test runs.
        msg.mTimeval.tv_sec = SEC;
        msg.mTimeval.tv_usec = USEC;
        return msg;
    }

    // The six head lines as the format gives them.
    static std::string head(const std::string &type, int id, int bodyLen, int devIdx, int trnIdx,
                            const std::string &err, const std::string &prefix = "") {
        // The prefix is repeated before each line and no line feed follows the last one, which is
        // why expected body texts begin with their own line feed.
        return prefix + "   mType: " + type + " (" + std::to_string(id) + ")\n" + prefix +
               "mBodyLen: " + std::to_string(bodyLen) + "\n" + prefix +
               " mDevIdx: " + std::to_string(devIdx) + "\n" + prefix +
               " mTrnIdx: " + std::to_string(trnIdx) + "\n" + prefix + "mErrCode: " + err + "\n" +
               prefix + "mTimeval: tv_sec: 3723, tv_usec: 456789 => 01:02:03.456";
    }
};

// Splits at line feeds and keeps the empty piece behind a final one: "a\n" gives "a" and "". Line
// counts below add 1 for that piece, and an empty text still gives one element.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::string::size_type start = 0;
    while (true) {
        const auto nl = text.find('\n', start);
        // For the last piece nl is npos, so the length is far too large; substr cuts it at the end
        // of the text.
        out.push_back(text.substr(start, nl - start));
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    return out;
}

TEST_F(TextForm, HeadDump) {
    MsgHead h;
    // An id without a name, and below an error code just past the table. The type keeps its number
    // in the dump, while the error shows only its text.
    h.mType = 132;
    h.mBodyLen = 0;
    h.mDevIdx = -1;
    h.mTrnIdx = 127;
    h.mErrCode = 9;
    h.mTimeval.tv_sec = SEC;
    h.mTimeval.tv_usec = USEC;
    EXPECT_EQ(h.toString(""), head("MSG_TYPE_UNKNOWN", 132, 0, -1, 127, "ERR_CODE_UNKNOWN"));
    EXPECT_EQ(h.toString(">>"),
              head("MSG_TYPE_UNKNOWN", 132, 0, -1, 127, "ERR_CODE_UNKNOWN", ">>"));

    h.mType = SET_SENS;
    h.mErrCode = 0;
    h.mTimeval.tv_usec = -5;
    EXPECT_EQ(lines(h.toString(""))[0], "   mType: SET_SENS (8)");
    EXPECT_EQ(lines(h.toString(""))[4], "mErrCode: OK");
    // rfind with position 0 is a starts-with check. What follows the arrow for a negative tv_usec
    // is left open.
    EXPECT_EQ(lines(h.toString(""))[5].rfind("mTimeval: tv_sec: 3723, tv_usec: -5 => ", 0), 0u);
}

TEST_F(TextForm, BodyLessMessageIsTheHeadDump) {
    MsgGetSens msg(4);
    stamp(msg);
    EXPECT_EQ(msg.toString(), head("GET_SENS", 9, 0, 4, 127, "OK"));
    // No body means nothing is appended, not even a line feed.
    EXPECT_EQ(msg.toString(), msg.getHead().toString(""));
}

TEST_F(TextForm, GenericBodies) {
    // Holds a pointer to a message declared below, so those messages must outlive the table.
    // Stamping through the pointer changes the message itself, after the expected text was built
    // from the same fixed time.
    struct Case {
        Message *mMsg;
        std::string mExpected;
    };
    MsgSetTra boolMsg(0, 1, 0, true);
    // A byte of 2, as a peer might send it, still has to print as true.
    boolMsg.fromBytes("\x02", 1, false);
    MsgDtaDom boolOff(0, 1, 0, false);
    MsgSetStdMode bitmask(0, 1, 0, static_cast<uint8_t>(0x05));
    MsgSetNullRad intMsg(0, 1, 0, -7);
    MsgSetSens two(0, 1, 0, 3, -4);
    MsgSetLeds three(0, 1, 0, 1, 2, 3);
    MsgSetState state(0, 1, 0, "cad", "running");
    const Case cases[] = {
        {&boolMsg, head("SET_TRA", 48, 1, 0, 1, "OK") + "\n  mIsSet: true"},
        {&boolOff, head("DTA_DOM", 92, 1, 0, 1, "OK") + "\n  mIsSet: false"},
        {&bitmask, head("SET_STD_MODE", 0, 1, 0, 1, "OK") + "\nmBitmask: 00000101"},
        {&intMsg, head("SET_NULL_RAD", 13, 4, 0, 1, "OK") + "\n    mVal: -7"},
        {&two, head("SET_SENS", 8, 8, 0, 1, "OK") + "\n   mVal1: 3\n   mVal2: -4"},
        {&three, head("SET_LEDS", 107, 12, 0, 1, "OK") + "\nmVal1: 1\nmVal2: 2\nmVal3: 3"},
        {&state, head("SET_STATE", 134, 64, 0, 1, "OK") + "\n mAppl: cad\nmState: running"},
    };
    for (const auto &c : cases) {
        stamp(*c.mMsg);
        EXPECT_EQ(c.mMsg->toString(), c.mExpected);
    }
}

TEST_F(TextForm, CharBufIndentsItsHead) {
    MsgExecCmd empty(-1);
    stamp(empty);
    // An empty text leaves the label with its trailing blank. This family indents its head lines
    // by four blanks, the others by one or none.
    EXPECT_EQ(empty.toString(),
              head("EXEC_CMD", 177, 256, -1, 127, "OK", "    ") + "\n        mBuf: ");

    MsgSaveDevPars named(1, 2, 0, "myset");
    stamp(named);
    EXPECT_EQ(lines(named.toString()).back(), "        mBuf: myset");

    // A field filled to its end prints exactly its characters.
    MsgDtaCfgFilename full;
    // No NUL is present in the 256 bytes, so the printout has to stop at the field's length
    // instead of searching for an end.
    std::vector<char> bytes(256, 'q');
    full.fromBytes(bytes.data(), 256, false);
    EXPECT_EQ(lines(full.toString()).back(), "        mBuf: " + std::string(256, 'q'));
}

TEST_F(TextForm, LedRow) {
    MsgSetLedsEx zeros(0);
    stamp(zeros);
    std::string row;
    // Each of the 33 values is followed by a blank, the last one included.
    for (int i = 0; i < 33; ++i)
        row += "0 ";
    EXPECT_EQ(zeros.toString(),
              head("SET_LEDS_EX", 112, 33, 0, 127, "OK", "    ") + "\n        mBuf: " + row);

    MsgDtaLedsEx some(0);
    some.mBuf[0] = 16;
    // LED bytes print as signed numbers, so a byte with all bits set shows as -1, unlike the
    // sensor bytes further down, where 255 stays 255.
    some.mBuf[32] = static_cast<char>(-1);
    const std::string last = lines(some.toString()).back();
    // Eight blanks, the six characters of the label and "16 " make 17.
    EXPECT_EQ(last.substr(0, 17), "        mBuf: 16 ");
    EXPECT_EQ(last.substr(last.size() - 5), "0 -1 ");
}

TEST_F(TextForm, MotionAndEvents) {
    MsgDtaStdData sample(1, 2, 0);
    sample.mX = -5;
    sample.mC = 300;
    sample.mTraLmh = 4;
    stamp(sample);
    EXPECT_EQ(sample.toString(),
              head("DTA_STD_DATA", 45, 24, 1, 2, "OK") +
                  "\n     mX: -5\n     mY: 0\n     mZ: 0\n     mA: 0\n     mB: 0\n     mC: 300"
                  "\nmTraLmh: 4\nmRotLmh: 0\n mEvent: NOTHING_CHANGED - -1");

    MsgDtaStdData event(0, EVT_APPL_IN_FRGRND);
    EXPECT_EQ(lines(event.toString()).back(), " mEvent: EVT_APPL_IN_FRGRND - 131091");

    // 3 is no named event, so it is shown as a key mask: 30 zeros, then bits 1 and 0.
    MsgDtaStdData keys(0, 3);
    EXPECT_EQ(lines(keys.toString()).back(),
              " mEvent: pressed keys: " + std::string(30, '0') + "11 - 3");

    // Application functions share one name, so only the number tells them apart: 131104 + 7 =
    // 131111.
    MsgDtaStdData appl(0, APPL_FUNC + 7);
    EXPECT_EQ(lines(appl.toString()).back(), " mEvent: APPL_FUNC - 131111");
}

TEST_F(TextForm, RawSensorData) {
    MsgDtaRawData raw(0);
    for (int i = 0; i < 28; ++i)
        raw.mBuf[i] = 5;
    // The 28 bytes print in rows of four, so byte 27 = 6 * 4 + 3 is the last entry of the seventh
    // row. Values are padded to three places, which keeps 5 and 255 aligned.
    raw.mBuf[27] = 255;
    stamp(raw);
    const auto l = lines(raw.toString());
    ASSERT_EQ(l.size(), 6u + 7u);
    EXPECT_EQ(l[6], "LED1(high):   5, LED1(low):   5, PSD1(high):   5, PSD1(low):   5");
    EXPECT_EQ(l[12], "LED7(high):   5, LED7(low):   5, PSD7(high):   5, PSD7(low): 255");
}

TEST_F(TextForm, Records) {
    ZvDevInfo info;
    info.mId = 2;
    info.setSerialNo("ZV0815");
    info.setDescrptn("Zelvapad");
    MsgDtaDevInfo devInfo(2, 0, 0, info);
    stamp(devInfo);
    EXPECT_EQ(devInfo.toString(), head("DTA_DEV_INFO", 98, 84, 2, 0, "OK", " ") +
                                      "\n      mId: 2\nmSerialNo: ZV0815\nmDescrptn: Zelvapad");

    ZvVersion v;
    v.setVrsn("2.8.7");
    v.setPath("/opt/zelvapad");
    MsgDtaDmnVrsn vrsn(-1, 0, 0, v);
    stamp(vrsn);
    // Version and path share a single line, unlike the other records here.
    EXPECT_EQ(vrsn.toString(), head("DTA_DMN_VRSN", 100, 272, -1, 0, "OK") +
                                   "\n   mVrsn: 2.8.7   mPath: /opt/zelvapad");

    ZvFgAppl a;
    a.setName("cad");
    a.setState("front");
    MsgDtaFgAppl fg(-1, 0, 0, a);
    stamp(fg);
    EXPECT_EQ(fg.toString(),
              head("DTA_FG_APPL", 102, 64, -1, 0, "OK") + "\n   mName: cad\n  mState: front");
}

TEST_F(TextForm, KeyData) {
    struct Case {
        int32_t mMask;
        std::string mLine;
    };
    // The digits run from bit 31 down to bit 0, but the key names follow from the lowest bit up.
    // In 0x20001, bit 0 gives ZV_KEY_1 and bit 17 gives ZV_KEY_1_B. The last row sets the sign
    // bit, which must be treated as key 31 like any other bit.
    const Case cases[] = {
        {0, "mBitmask: " + std::string(32, '0')},
        {0x20001, "mBitmask: " + std::string(14, '0') + "1" + std::string(16, '0') +
                      "1 ZV_KEY_1 ZV_KEY_1_B"},
        {3, "mBitmask: " + std::string(30, '0') + "11 ZV_KEY_1 ZV_KEY_2"},
        {static_cast<int32_t>(0x80000000u) | (1 << 16), "mBitmask: 1" + std::string(14, '0') + "1" +
                                                            std::string(16, '0') +
                                                            " ZV_KEY_MENU ZV_KEY_2D3D_B"},
    };
    for (const auto &c : cases) {
        MsgDtaKeyData msg(0, 1, 0, c.mMask);
        stamp(msg);
        EXPECT_EQ(msg.toString(), head("DTA_KEY_DATA", 103, 4, 0, 1, "OK") + "\n" + c.mLine);
    }
}

TEST_F(TextForm, VersionsAndDisplayString) {
    MsgDtaVersions v(0, 1, 0, 10, 11, 12, 13, 14);
    stamp(v);
    EXPECT_EQ(
        v.toString(),
        head("DTA_VERSIONS", 127, 20, 0, 1, "OK") +
            "\n   mDevice: 10\nmMainBoard: 11\nmDsplBoard: 12\nmBallBoard: 13\n   mRamImg: 14");

    MsgSetDsplString d(0, NO_TRN_IDX, 0, "Hello", 2, 3, 255, 128, 0);
    stamp(d);
    // The body is 60 bytes: a 40-byte text and five 4-byte numbers. This printout ends with a line
    // feed.
    EXPECT_EQ(d.toString(), head("SET_DSPL_STRING", 130, 60, 0, 127, "OK") +
                                "\nmBuf: Hello\nmRow: 2\nmCol: 3\n  mR: 255\n  mG: 128\n  mB: 0\n");
}

TEST_F(TextForm, BootLoaderLineAndRamPage) {
    MsgSetBlLine bl(0);
    // A control character appears as its code in angle brackets, so 9 becomes <9>. The zero ends
    // the text, which is why 'C' does not show up.
    const char bytes[] = {'A', 9, 'B', 0, 'C'};
    std::copy(bytes, bytes + 5, bl.mBuf);
    stamp(bl);
    EXPECT_EQ(bl.toString(), "\n" + head("SET_BL_LINE", 183, 83, 0, 127, "OK") + "\nA<9>B");

    MsgSetBlLine high(0);
    // Negative where char is signed, so a plain "below 32" test would wrongly turn it into a code.
    // 31 is the last value shown in brackets; 32 is already printed as a blank.
    high.mBuf[0] = static_cast<char>(0xE9);
    high.mBuf[1] = 31;
    high.mBuf[2] = 32;
    EXPECT_EQ(lines(high.toString()).back(), std::string("\xE9") + "<31> ");

    MsgWriteRamPage ram(0);
    // Each byte takes three places in hex without leading zeros: 10 gives "  a" and 255 gives "
    // ff". The other 67 of the 69 bytes are zero.
    ram.mBuf[0] = 10;
    ram.mBuf[1] = 255;
    stamp(ram);
    std::string row = "  a ff";
    for (int i = 2; i < 69; ++i)
        row += "  0";
    EXPECT_EQ(ram.toString(), "\n" + head("WRITE_RAM_PAGE", 193, 69, 0, 127, "OK") + "\n" + row);
}

TEST_F(TextForm, ParameterRecords) {
    ZvDevPars pars;
    pars.setAllDefaults();
    pars.setFileName("cfgs/cad.cfg");

    MsgSetDevPars set(0, NO_TRN_IDX, 0, pars);
    stamp(set);
    // The set request prints just the file name, whereas the DTA_DEV_PARS message below prints the
    // whole parameter set.
    EXPECT_EQ(set.toString(), head("SET_DEV_PARS", 148, 41620, 0, 127, "OK") + "\ncfgs/cad.cfg\n");

    MsgDtaDevPars dta(0, 1, 0, pars);
    stamp(dta);
    const std::string text = dta.toString();
    const std::string h = head("DTA_DEV_PARS", 151, 41620, 0, 1, "OK") + "\n";
    // Must stop the test on a mismatch, because substr(h.size()) would throw for a text shorter
    // than the head.
    ASSERT_EQ(text.substr(0, h.size()), h);
    EXPECT_EQ(text.substr(h.size()), printDevPars(pars, "  "));
    const auto body = lines(text.substr(h.size()));
    EXPECT_EQ(body.back(), "");  // the printout ends with a line feed
    // Leaves out the last piece, the empty one behind the final line feed, which carries no
    // indent.
    for (size_t i = 0; i + 1 < body.size(); ++i)
        EXPECT_EQ(body[i].substr(0, 2), "  ") << i;

    MsgDtaBsDevPars bs(0, 1, 0, pars.mBs);
    stamp(bs);
    const auto bsLines = lines(bs.toString());
    // Six head lines, six settings and the empty piece behind the final line feed.
    ASSERT_EQ(bsLines.size(), 6u + 6u + 1u);
    EXPECT_EQ(bsLines[6], "            mIsDom: 0");

    MsgSetAdvSens sens(0, NO_TRN_IDX, 0, pars.mAs.mSens);
    stamp(sens);
    EXPECT_EQ(lines(sens.toString())[6], "  mXSens: 7");

    MsgDtaAsDevPars as(0, 1, 0, pars.mAs);
    // Only the number of lines matters here, so the message needs no stamp.
    EXPECT_EQ(lines(as.toString()).size(), 6u + 55u + 1u);
}

TEST_F(TextForm, PrefixGoesBeforeEveryLine) {
    MsgSetSens two(0, 1, 0, 3, 4);
    stamp(two);
    // Covers the two value lines as well as the six of the head.
    for (const auto &l : lines(two.toString("# ")))
        EXPECT_EQ(l.substr(0, 2), "# ") << l;
}

}  // namespace
