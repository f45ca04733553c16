// The frame writers of the byte protocol: for each message type the frame to
// the device, the record of the values last sent (mLsd) and the answer a
// writer gives itself when the device need not be asked.
//
// Rules every writer keeps:
// - A frame leaves in one transport write. The record holds what the device
//   confirmed: a value written is unknown from the write on (its answer may
//   be read before the write returns) until the device's answer repeats it
//   (noteReported), so that a set whose answer did not come, and a short or
//   failed write, send the value again next time. The device setting that
//   goes with it (the parameter set) changes only when the whole frame went
//   out.
// - Every payload byte is below 128: bit 7 marks frame ids on the line, so a
//   larger byte would be taken for a frame id by the device. A value that
//   would give one, and an index outside the device's tables, is refused: the
//   requester gets the answer type with error code OUT_OF_RANGE and nothing
//   changes.
#include <cstring>
#include <mutex>
#include <string>

#include "dev_com.h"
#include "dev_prot.h"
#include "device.h"
#include "logging.h"
#include "message_classes.h"
#include "settings.h"
#include "translation.h"
#include "util.h"

namespace {

constexpr int LED_NUM = 33;      // entries of mLsd.mLed
constexpr int DSPL_ROW_NUM = 7;  // rows 0 to 6 of mDsplStrings
constexpr int MAX_PAYLOAD_BYTE = 127;
constexpr uint8_t BL_LINE_END = '*';

// The row texts are strings that the writers of several threads compare and
// replace (the clock of the checking thread, the requests of clients); unlike
// the numbers of the record they must never be read while being replaced.
std::mutex gDsplStringsMutex;

// The low 8 bits of a value, read as a signed number.
int low8Signed(int32_t value) {
    return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
}

bool isPayloadByte(int value) {
    return value >= 0 && value <= MAX_PAYLOAD_BYTE;
}

char trnByte(const Message &msg) {
    return devTrnByte(msg.mTrnIdx);
}

// Whole frame: id, transceiver byte, payload, end byte.
std::string makeFrame(int id, char t, std::initializer_list<int> payload) {
    std::string frame;
    frame.reserve(payload.size() + 3);
    frame += static_cast<char>(id);
    frame += t;
    for (int b : payload) {
        frame += static_cast<char>(b);
    }
    frame += static_cast<char>(DevMsgId::DEV_END_BYTE);
    return frame;
}

// Hands an answer the writer built itself to the device, as if the device
// had sent it; the head names the requester.
void answerLocally(DevGenProt &prot, const Message &req, Message &answer, int errCode = 0) {
    answer.mDevIdx = req.mDevIdx;
    // The requester itself, also when its index does not fit the line's byte.
    answer.mTrnIdx = req.mTrnIdx;
    answer.mErrCode = errCode;
    answer.mTimeval = currentMsgTime();
    int32_t lastFwdTime = 0;
    prot.mDeviceP->handleMsg(&answer, &lastFwdTime, prot.mDeviceP);
}

// Refuses a request whose value cannot go to the device; returns -1 (no frame).
int refuse(DevGenProt &prot, const Message &req, Message &answer) {
    ZV_LOG(WRN, "DevGenProt", "writeMsg")
        << "Message '" << msgTypeToStr(req.mType) << "' refused: value out of range!" << LOG_END;
    answerLocally(prot, req, answer, OUT_OF_RANGE);
    return -1;
}

int answerInt(DevGenProt &prot, const Message &req, int type, int32_t val, int errCode = 0) {
    MsgInt answer(static_cast<MsgType>(type), -1, NO_TRN_IDX, 0, val);
    if (errCode != 0) {
        return refuse(prot, req, answer);
    }
    answerLocally(prot, req, answer);
    return -1;
}

int answerTwoInts(DevGenProt &prot, const Message &req, int type, int32_t val1, int32_t val2,
                  int errCode = 0) {
    MsgTwoInts answer(static_cast<MsgType>(type), -1, NO_TRN_IDX, 0, val1, val2);
    if (errCode != 0) {
        return refuse(prot, req, answer);
    }
    answerLocally(prot, req, answer);
    return -1;
}

int answerThreeInts(DevGenProt &prot, const Message &req, int type, int32_t val1, int32_t val2,
                    int32_t val3, int errCode = 0) {
    MsgThreeInts answer(static_cast<MsgType>(type), -1, NO_TRN_IDX, 0, val1, val2, val3);
    if (errCode != 0) {
        return refuse(prot, req, answer);
    }
    answerLocally(prot, req, answer);
    return -1;
}

int answerBool(DevGenProt &prot, const Message &req, int type, bool isSet) {
    MsgBool answer(static_cast<MsgType>(type), -1, NO_TRN_IDX, 0, isSet);
    answerLocally(prot, req, answer);
    return -1;
}

// A one-byte setting of DevZvProt with its record entry: the local answer
// when the device has confirmed the value, else the frame.
int writeCachedByte(DevGenProt &prot, const Message &req, int frameId, int value, DevSetting &lsd,
                    int answerType, bool isBoolAnswer) {
    if (lsd.isKnown(value)) {
        return isBoolAnswer ? answerBool(prot, req, answerType, value != 0)
                            : answerInt(prot, req, answerType, value);
    }
    const std::string frame = makeFrame(frameId, trnByte(req), {value});
    // Before the write: the answer may be read before the write returns.
    lsd.written(value);
    return prot.mDevComP->write(frame);
}

int writePlain(DevGenProt &prot, const Message &req, int frameId) {
    return prot.mDevComP->write(makeFrame(frameId, trnByte(req), {}));
}

// The frame a writer that serves several types sends for this one.
int frameIdOf(const Message &msg) {
    return findDevFrameWrite(msg.mType)->mFrameId;
}

bool isNewBoard(int version) {
    return version > 140;
}

}  // namespace

int getDevLangCode(int language) {
    switch (language) {
        case 2: return 1;
        case 1:
        case 3: return 0;
        default: return gLanguage == "de" ? 1 : 0;
    }
}

// ---------------------------------------------------------------------------
// Writers both byte protocols use

void DevGenProt::setSens(int sens) {
    ZV_LOG(TRC, "DevGenProt", "setSens")
        << "sens: " << sens << ", mLsd.mSens: " << mLsd.mSens << LOG_END;
    mDeviceP->withDevPars([&](DevPars &pars) {
        pars.mBs.mTraSens = sens;
        pars.mBs.mRotSens = sens;
    });
}

int DevGenProt::writeMsgWheel(const Message &msg) {
    // The wheel frames carry no requester: the device's answer concerns the daemon.
    return mDevComP->write(makeFrame(frameIdOf(msg), static_cast<char>(NO_TRN_IDX), {}));
}

int DevGenProt::writeMsgGetSendDelay(const Message &msg) {
    return writePlain(*this, msg, DevMsgId::DEV_GET_DATA_RATE);
}

int DevGenProt::writeMsgGetStdData(const Message &msg) {
    return writePlain(*this, msg, DevMsgId::DEV_GET_PSD_DATA);
}

int DevGenProt::writeMsgGetRawData(const Message &msg) {
    return writePlain(*this, msg, DevMsgId::DEV_GET_PSD_LED_DATA);
}

int DevGenProt::writeMsgGetLeds(const Message &msg) {
    return writePlain(*this, msg, DevMsgId::DEV_GET_LEDS);
}

int DevGenProt::writeMsgGetVersions(const Message &msg) {
    return writePlain(*this, msg, DevMsgId::DEV_GET_VERSION);
}

int DevGenProt::writeMsgResetDevice(const Message &msg) {
    return writePlain(*this, msg, DevMsgId::DEV_SET_RESET_DEVICE);
}

int DevGenProt::writeMsgGetLed(const Message &msg) {
    const auto &req = static_cast<const MsgInt &>(msg);
    if (req.mVal < 0 || req.mVal >= LED_NUM) {
        return answerTwoInts(*this, msg, DTA_LED, req.mVal, 0, OUT_OF_RANGE);
    }
    return mDevComP->write(makeFrame(DevMsgId::DEV_GET_LED, trnByte(msg), {req.mVal}));
}

int DevGenProt::writeMsgGetLedsEx(const Message &msg) {
    std::string frame = makeFrame(DevMsgId::DEV_SET_LEDS_INIT, trnByte(msg), {});
    // Every LED at 16: the device answers with its present values.
    frame.insert(2, std::string(LED_NUM, static_cast<char>(16)));
    return mDevComP->write(frame);
}

int DevGenProt::writeMsgSetLedsEx(const Message &msg) {
    const auto &req = static_cast<const MsgSetLedsEx &>(msg);
    for (char c : req.mBuf) {
        if (!isPayloadByte(static_cast<uint8_t>(c))) {
            MsgDtaLedsEx answer(-1, NO_TRN_IDX, 0);
            std::memcpy(answer.mBuf, req.mBuf, sizeof(answer.mBuf));
            return refuse(*this, msg, answer);
        }
    }
    std::string frame = makeFrame(DevMsgId::DEV_SET_LEDS_INIT, trnByte(msg), {});
    frame.insert(2, std::string(req.mBuf, sizeof(req.mBuf)));
    return mDevComP->write(frame);
}

int DevGenProt::writeMsgSetBitmask(const Message &msg) {
    const auto &req = static_cast<const MsgBitmask &>(msg);
    if (!isPayloadByte(req.mBitmask)) {
        MsgBitmask answer(static_cast<MsgType>(msgReplyType(msg.mType)), -1, NO_TRN_IDX, 0,
                          req.mBitmask);
        return refuse(*this, msg, answer);
    }
    return mDevComP->write(makeFrame(frameIdOf(msg), trnByte(msg), {req.mBitmask}));
}

int DevGenProt::writeMsgSetLed(const Message &msg) {
    const auto &req = static_cast<const MsgTwoInts &>(msg);
    const int v = low8Signed(req.mVal2);
    // The index selects an entry of the record: only the device's 33 LEDs.
    if (req.mVal1 < 0 || req.mVal1 >= LED_NUM || !isPayloadByte(v)) {
        return answerTwoInts(*this, msg, DTA_LED, req.mVal1, req.mVal2, OUT_OF_RANGE);
    }
    const int i = req.mVal1;
    if (mLsd.mLed[i].isKnown(v)) {
        return answerTwoInts(*this, msg, DTA_LED, i, v);
    }
    const std::string frame = makeFrame(DevMsgId::DEV_SET_LED, trnByte(msg), {i, v});
    mLsd.mLed[i].written(v);
    return mDevComP->write(frame);
}

int DevGenProt::writeMsgSetLeds(const Message &msg) {
    const auto &req = static_cast<const MsgThreeInts &>(msg);
    int r = low8Signed(req.mVal1);
    int g = low8Signed(req.mVal2);
    const int b0 = low8Signed(req.mVal3);
    if (r < 0 || g < 0 || b0 < 0) {
        return answerThreeInts(*this, msg, DTA_LEDS, req.mVal1, req.mVal2, req.mVal3, OUT_OF_RANGE);
    }
    // Blue of 100 and more sets the LEDs without changing the stored brightness.
    int b = b0 >= 100 ? b0 - 100 : b0;
    ZV_LOG(TRC, "DevGenProt", "writeMsgSetLeds")
        << "red: " << r << ", green: " << g << ", blue: " << b << LOG_END;
    if (mLsd.mRed.isKnown(r) && mLsd.mGreen.isKnown(g) && mLsd.mBlue.isKnown(b) && r <= 19 &&
        g <= 19 && b <= 19) {
        return answerThreeInts(*this, msg, DTA_LEDS, r, g, b);
    }
    // Values of 20 and more force the frame even when the record holds them.
    if (r >= 20)
        r -= 20;
    if (g >= 20)
        g -= 20;
    if (b >= 20)
        b -= 20;
    const std::string frame = makeFrame(DevMsgId::DEV_SET_LEDS, trnByte(msg), {r, g, b});
    mLsd.mRed.written(r);
    mLsd.mGreen.written(g);
    mLsd.mBlue.written(b);
    const int written = mDevComP->write(frame);
    if (written == static_cast<int>(frame.size()) && b0 < 100) {
        mDeviceP->withDevPars([&](DevPars &pars) { pars.mBs.mBrightnessBlue = b; });
    }
    return written;
}

int DevGenProt::writeMsgSetBlLine(const Message &msg) {
    const auto &req = static_cast<const MsgSetBlLine &>(msg);
    // The line ends at its NUL, and never beyond the message's field.
    const size_t len = strnlen(req.mBuf, sizeof(req.mBuf));
    std::string frame;
    frame += static_cast<char>(DevMsgId::DEV_SET_BL_LINE);
    frame += trnByte(msg);
    for (size_t k = 0; k < len; ++k) {
        if (!isPayloadByte(static_cast<uint8_t>(req.mBuf[k]))) {
            // The update waits for the answer and so learns of the failure.
            ZV_LOG(ERR, "DevGenProt", "writeMsgSetBlLine")
                << "Line holds a byte above 127, not sent!" << LOG_END;
            return 0;
        }
        frame += req.mBuf[k];
    }
    frame += static_cast<char>(BL_LINE_END);
    frame += static_cast<char>(DevMsgId::DEV_END_BYTE);
    ZV_LOG(INF, "DevGenProt", "writeMsgSetBlLine") << msg.toString("") << LOG_END;
    const int written = mDevComP->write(frame);
    ZV_LOG(INF, "DevGenProt", "writeMsgSetBlLine") << "writtenBytes: " << written << LOG_END;
    return written;
}

// ---------------------------------------------------------------------------
// DevGenProt's own answers: a generic device keeps these settings itself.

int DevGenProt::writeMsgSetSens(const Message &msg) {
    const auto &req = static_cast<const MsgTwoInts &>(msg);
    const int v = low8Signed(req.mVal1);
    if (!isPayloadByte(v)) {
        return answerTwoInts(*this, msg, DTA_SENS, req.mVal1, req.mVal2, OUT_OF_RANGE);
    }
    setSens(v);
    mLsd.mSens.kept(v);
    return answerTwoInts(*this, msg, DTA_SENS, v, req.mVal2);
}

int DevGenProt::writeMsgSetNullRad(const Message &msg) {
    const auto &req = static_cast<const MsgInt &>(msg);
    const int v = low8Signed(req.mVal);
    if (!isPayloadByte(v)) {
        return answerInt(*this, msg, DTA_NULL_RAD, req.mVal, OUT_OF_RANGE);
    }
    mDeviceP->withDevPars([&](DevPars &pars) { pars.mBs.mNullRadius = v; });
    mLsd.mNullRad.kept(v);
    return answerInt(*this, msg, DTA_NULL_RAD, v);
}

int DevGenProt::writeMsgSetRot(const Message &msg) {
    const auto &req = static_cast<const MsgBool &>(msg);
    mLsd.mRot.kept(req.mIsSet ? 1 : 0);
    return answerBool(*this, msg, DTA_ROT, req.mIsSet);
}

int DevGenProt::writeMsgSetDom(const Message &msg) {
    const auto &req = static_cast<const MsgBool &>(msg);
    mLsd.mDom.kept(req.mIsSet ? 1 : 0);
    return answerBool(*this, msg, DTA_DOM, req.mIsSet);
}

// ---------------------------------------------------------------------------
// DevZvProt: the full protocol

int DevZvProt::writeMsgSetSens(const Message &msg) {
    const auto &req = static_cast<const MsgTwoInts &>(msg);
    const int v = low8Signed(req.mVal1);
    if (!isPayloadByte(v)) {
        return answerTwoInts(*this, msg, DTA_SENS, req.mVal1, req.mVal2, OUT_OF_RANGE);
    }
    if (mLsd.mSens.isKnown(v)) {
        return answerTwoInts(*this, msg, DTA_SENS, v, req.mVal2);
    }
    const std::string frame = makeFrame(DevMsgId::DEV_SET_SENS, trnByte(msg), {v});
    mLsd.mSens.written(v);
    const int written = mDevComP->write(frame);
    if (written == static_cast<int>(frame.size())) {
        setSens(v);
    }
    return written;
}

int DevZvProt::writeMsgSetNullRad(const Message &msg) {
    const auto &req = static_cast<const MsgInt &>(msg);
    const int v = low8Signed(req.mVal);
    if (!isPayloadByte(v)) {
        return answerInt(*this, msg, DTA_NULL_RAD, req.mVal, OUT_OF_RANGE);
    }
    if (mLsd.mNullRad.isKnown(v)) {
        return answerInt(*this, msg, DTA_NULL_RAD, v);
    }
    const std::string frame = makeFrame(DevMsgId::DEV_SET_THRESH, trnByte(msg), {v});
    mLsd.mNullRad.written(v);
    const int written = mDevComP->write(frame);
    if (written == static_cast<int>(frame.size())) {
        mDeviceP->withDevPars([&](DevPars &pars) { pars.mBs.mNullRadius = v; });
    }
    return written;
}

int DevZvProt::writeMsgSetRot(const Message &msg) {
    const auto &req = static_cast<const MsgBool &>(msg);
    const int v = req.mIsSet ? 1 : 0;
    // Newer firmware shows the 2D field through the status fields instead.
    const bool isOpen = mDeviceP->mDsplBoard <= 122 && mDeviceP->mMainBoard <= 131;
    if (!isOpen) {
        return answerBool(*this, msg, DTA_ROT, req.mIsSet);
    }
    return writeCachedByte(*this, msg, DevMsgId::DEV_SET_2D_FIELD, v, mLsd.mRot, DTA_ROT, true);
}

int DevZvProt::writeMsgSetDom(const Message &msg) {
    const auto &req = static_cast<const MsgBool &>(msg);
    return writeCachedByte(*this, msg, DevMsgId::DEV_SET_DOM_FIELD, req.mIsSet ? 1 : 0, mLsd.mDom,
                           DTA_DOM, true);
}

int DevZvProt::writeMsgGetSens(const Message &msg) {
    return writePlain(*this, msg, DevMsgId::DEV_GET_SENS);
}

int DevZvProt::writeMsgGetNullRad(const Message &msg) {
    return writePlain(*this, msg, DevMsgId::DEV_GET_THRESH);
}

int DevZvProt::writeMsgSetRhMode(const Message &msg) {
    const auto &req = static_cast<const MsgBool &>(msg);
    const bool isOpen = mDeviceP->mDsplBoard > 110 && mDeviceP->mMainBoard > 110;
    if (!isOpen) {
        return answerBool(*this, msg, DTA_RH_MODE, req.mIsSet);
    }
    return writeCachedByte(*this, msg, DevMsgId::DEV_SET_RH_MODE, req.mIsSet ? 1 : 0, mLsd.mRhMode,
                           DTA_RH_MODE, true);
}

int DevZvProt::writeMsgSetLcd(const Message &msg) {
    const auto &req = static_cast<const MsgInt &>(msg);
    const int v = low8Signed(req.mVal);
    if (!isPayloadByte(v)) {
        return answerInt(*this, msg, DTA_LCD, req.mVal, OUT_OF_RANGE);
    }
    // 100 and more sets the display without changing the stored brightness.
    const int d = v >= 100 ? v - 100 : v;
    if (mLsd.mLcd.isKnown(d)) {
        return answerInt(*this, msg, DTA_LCD, d);
    }
    const std::string frame = makeFrame(DevMsgId::DEV_SET_LCD, trnByte(msg), {d});
    mLsd.mLcd.written(d);
    const int written = mDevComP->write(frame);
    if (written == static_cast<int>(frame.size()) && v < 100) {
        mDeviceP->withDevPars([&](DevPars &pars) { pars.mBs.mBrightnessDspl = d; });
    }
    return written;
}

int DevZvProt::writeMsgGetLcd(const Message &msg) {
    return writePlain(*this, msg, DevMsgId::DEV_GET_LCD);
}

int DevZvProt::writeMsgSetLcdColor(const Message &msg) {
    const auto &req = static_cast<const MsgThreeInts &>(msg);
    const int32_t rgb[3] = {req.mVal1, req.mVal2, req.mVal3};
    for (int32_t c : rgb) {
        if (c < 0 || c > 255) {
            return answerThreeInts(*this, msg, DTA_LCD_COLOR, req.mVal1, req.mVal2, req.mVal3,
                                   OUT_OF_RANGE);
        }
    }
    // The display's 16-bit colour: 5 bits red, 6 green, 5 blue.
    const int red5 = static_cast<int>(static_cast<float>(req.mVal1 * 31.0 / 255.0));
    const int green6 = static_cast<int>(static_cast<float>(req.mVal2 * 63.0 / 255.0));
    const int blue5 = static_cast<int>(static_cast<float>(req.mVal3 * 31.0 / 255.0));
    ZV_LOG(INF, "DevZvProt", "writeMsgSetLcdColor")
        << "red: " << red5 << ", green: " << green6 << ", blue: " << blue5 << LOG_END;
    return mDevComP->write(
        makeFrame(DevMsgId::DEV_SET_LCD_COLOR, trnByte(msg), {red5, green6, blue5}));
}

int DevZvProt::writeMsgSetLcdBlocked(const Message &msg) {
    const auto &req = static_cast<const MsgBool &>(msg);
    return mDevComP->write(
        makeFrame(DevMsgId::DEV_SET_LCD_BLOCKED, trnByte(msg), {req.mIsSet ? 1 : 0}));
}

int DevZvProt::writeMsgSetDsplString(const Message &msg) {
    const auto &req = static_cast<const MsgSetDsplString &>(msg);
    // The row selects an entry of the record: only the display's rows 0 to 6.
    if (req.mRow < 0 || req.mRow >= DSPL_ROW_NUM ||
        static_cast<int>(mDsplStrings.size()) < DSPL_ROW_NUM) {
        return answerTwoInts(*this, msg, DTA_DSPL_STRING, req.mRow, 0, OUT_OF_RANGE);
    }
    const int r = req.mRow;
    // Up to the NUL, never beyond the 40 bytes of the field.
    std::string text = req.getBuf();
    const int n = static_cast<int>(text.size());
    Util::umlautsToDisplayCodes(text);
    for (char c : text) {
        if (!isPayloadByte(static_cast<uint8_t>(c))) {
            return answerTwoInts(*this, msg, DTA_DSPL_STRING, r, n, OUT_OF_RANGE);
        }
    }
    bool isSent = false;
    {
        std::lock_guard<std::mutex> guard(gDsplStringsMutex);
        isSent = text == mDsplStrings[r];
    }
    if (isSent) {
        return answerTwoInts(*this, msg, DTA_DSPL_STRING, r, n);
    }
    std::string frame = makeFrame(DevMsgId::DEV_SET_DSPL_STRING, trnByte(msg), {r, n});
    frame.insert(frame.size() - 1, text);
    {
        std::lock_guard<std::mutex> guard(gDsplStringsMutex);
        mDsplStrings[r] = DSPL_ROW_UNKNOWN;
        mDsplWritten[r] = {text, n};
    }
    return mDevComP->write(frame);
}

int DevZvProt::writeMsgSetLang(const Message &msg) {
    const auto &req = static_cast<const MsgInt &>(msg);
    // The request carries the language setting, the device its own code.
    const int code = getDevLangCode(req.mVal);
    return writeCachedByte(*this, msg, DevMsgId::DEV_SET_LANG, code, mLsd.mLang, DTA_LANG, false);
}

int DevZvProt::writeMsgSetWheelMode(const Message &msg) {
    const auto &req = static_cast<const MsgInt &>(msg);
    ZV_LOG(TRC, "DevZvProt", "writeMsgSetWheelMode")
        << "Firmware-Version: " << mDeviceP->getInfoTexts().mDescription << LOG_END;
    int m = low8Signed(req.mVal);
    if (!isPayloadByte(m)) {
        return answerInt(*this, msg, DTA_WHEEL_MODE, req.mVal, OUT_OF_RANGE);
    }
    const int mainBoard = mDeviceP->mMainBoard;
    const int dsplBoard = mDeviceP->mDsplBoard;
    // Modes 5 and 6 need firmware that knows them; older firmware gets mode 0.
    if (m == 5 && !(mainBoard > 110 && dsplBoard > 110)) {
        m = 0;
    } else if (m == 6 && !(isNewBoard(mainBoard) && isNewBoard(dsplBoard))) {
        m = 0;
    }
    return writeCachedByte(*this, msg, DevMsgId::DEV_SET_WHEEL_MODE, m, mLsd.mWheelMode,
                           DTA_WHEEL_MODE, false);
}

int DevZvProt::writeMsgSetTimeMode(const Message &msg) {
    const auto &req = static_cast<const MsgInt &>(msg);
    const int v = low8Signed(req.mVal);
    if (!isPayloadByte(v)) {
        return answerInt(*this, msg, DTA_TIME_MODE, req.mVal, OUT_OF_RANGE);
    }
    return writeCachedByte(*this, msg, DevMsgId::DEV_SET_TIME_MODE, v, mLsd.mTimeMode,
                           DTA_TIME_MODE, false);
}

int DevZvProt::writeMsgSetStatusFields(const Message &msg) {
    const auto &req = static_cast<const MsgInt &>(msg);
    const int v = low8Signed(req.mVal);
    if (!isPayloadByte(v)) {
        return answerInt(*this, msg, DTA_STATUS_FIELDS, req.mVal, OUT_OF_RANGE);
    }
    if (!(isNewBoard(mDeviceP->mMainBoard) && isNewBoard(mDeviceP->mDsplBoard))) {
        return answerInt(*this, msg, DTA_STATUS_FIELDS, v);
    }
    return writeCachedByte(*this, msg, DevMsgId::DEV_SET_STATUS_FIELDS, v, mLsd.mStatusFields,
                           DTA_STATUS_FIELDS, false);
}

int DevZvProt::writeMsgWriteRamPage(const Message &msg) {
    const auto &req = static_cast<const MsgWriteRamPage &>(msg);
    ZV_LOG(INF, "DevZvProt", "writeMsgWriteRamPage") << msg.toString("") << LOG_END;
    for (uint8_t b : req.mBuf) {
        if (!isPayloadByte(b)) {
            // The update waits for the answer and so learns of the failure.
            ZV_LOG(ERR, "DevZvProt", "writeMsgWriteRamPage")
                << "Page part holds a byte above 127, not sent!" << LOG_END;
            return 0;
        }
    }
    std::string frame = makeFrame(DevMsgId::DEV_WRITE_RAM_PAGE, trnByte(msg), {});
    frame.insert(2, std::string(reinterpret_cast<const char *>(req.mBuf), sizeof(req.mBuf)));
    const int written = mDevComP->write(frame);
    ZV_LOG(INF, "DevZvProt", "writeMsgWriteRamPage") << "writtenBytes: " << written << LOG_END;
    return written;
}

// ---------------------------------------------------------------------------
// What the device's answers repeat

namespace {

// The three LED brightnesses of a SET_LEDS as the frame carries them: blue
// of 100 and more without the 100, each of 20 and more without the 20.
bool ledsOnTheLine(const MsgThreeInts &req, int &r, int &g, int &b) {
    r = low8Signed(req.mVal1);
    g = low8Signed(req.mVal2);
    b = low8Signed(req.mVal3);
    if (r < 0 || g < 0 || b < 0) {
        return false;
    }
    if (b >= 100)
        b -= 100;
    for (int *c : {&r, &g, &b}) {
        if (*c >= 20)
            *c -= 20;
    }
    return true;
}

}  // namespace

[[gnu::hot]] void DevGenProt::noteReported(const Message &msg) {
    // Error answers carry no setting, nor does motion, which comes a
    // thousand times a second: no cast is tried for it.
    if (msg.mErrCode != 0 || msg.mType == DTA_STD_DATA) {
        return;
    }
    const auto [one, two, three, flag, bits] = shapesOf(msg);
    switch (msg.mType) {
        case DTA_SEND_DELAY:
            if (two != nullptr) {
                // Above 400 ms the frame carries the device's maximum.
                const int32_t last = mLsd.mSendDelay.lastWritten();
                const bool isMax = two->mVal1 == 127 * 128 + 127 && last > 400;
                mLsd.mSendDelay.reported(isMax ? last : two->mVal1);
            }
            break;
        case DTA_SENS:
            if (two != nullptr && getProtBit() == DEV_PROT_ZV)
                mLsd.mSens.reported(two->mVal1);
            break;
        case DTA_NULL_RAD:
            if (one != nullptr && getProtBit() == DEV_PROT_ZV)
                mLsd.mNullRad.reported(one->mVal);
            break;
        case DTA_LEDS:
            if (three != nullptr) {
                mLsd.mRed.reported(three->mVal1);
                mLsd.mGreen.reported(three->mVal2);
                mLsd.mBlue.reported(three->mVal3);
            }
            break;
        case DTA_LED:
            if (two != nullptr && two->mVal1 >= 0 && two->mVal1 < LED_NUM)
                mLsd.mLed[two->mVal1].reported(two->mVal2);
            break;
        case DTA_LCD:
            if (one != nullptr)
                mLsd.mLcd.reported(one->mVal);
            break;
        case DTA_LANG:
            if (one != nullptr)
                mLsd.mLang.reported(one->mVal);
            break;
        case DTA_STATUS_FIELDS:
            if (one != nullptr) {
                // The answer tells only whether the fields are 1.
                const int32_t last = mLsd.mStatusFields.lastWritten();
                mLsd.mStatusFields.reported(last >= 0 && (last == 1 ? 1 : 0) == one->mVal ? last
                                                                                          : -1);
            }
            break;
        case DTA_WHEEL_MODE:
            if (one != nullptr)
                mLsd.mWheelMode.reported(one->mVal);
            break;
        case DTA_TIME_MODE:
            if (one != nullptr)
                mLsd.mTimeMode.reported(one->mVal);
            break;
        case DTA_ROT:
            if (flag != nullptr && getProtBit() == DEV_PROT_ZV)
                mLsd.mRot.reported(flag->mIsSet ? 1 : 0);
            break;
        case DTA_DOM:
            if (flag != nullptr && getProtBit() == DEV_PROT_ZV)
                mLsd.mDom.reported(flag->mIsSet ? 1 : 0);
            break;
        case DTA_RH_MODE:
            if (flag != nullptr)
                mLsd.mRhMode.reported(flag->mIsSet ? 1 : 0);
            break;
        case DTA_DSPL_STRING:
            if (two != nullptr && two->mVal1 >= 0 && two->mVal1 < DSPL_ROW_NUM) {
                std::lock_guard<std::mutex> guard(gDsplStringsMutex);
                if (static_cast<int>(mDsplStrings.size()) < DSPL_ROW_NUM)
                    break;
                const auto &[text, n] = mDsplWritten[static_cast<size_t>(two->mVal1)];
                mDsplStrings[static_cast<size_t>(two->mVal1)] =
                    n >= 0 && n == two->mVal2 ? text : DSPL_ROW_UNKNOWN;
            }
            break;
        default: break;
    }
}

int DevGenProt::answerEcho(const Message &msg) const {
    const auto [one, two, three, flag, bits] = shapesOf(msg);
    switch (msg.mType) {
        case SET_LED: return two != nullptr ? low8Signed(two->mVal2) : NO_ECHO;
        case SET_SENS: return two != nullptr ? low8Signed(two->mVal1) : NO_ECHO;
        case SET_NULL_RAD:
        case SET_TIME_MODE: return one != nullptr ? low8Signed(one->mVal) : NO_ECHO;
        case SET_LCD: {
            if (one == nullptr)
                return NO_ECHO;
            const int v = low8Signed(one->mVal);
            return v >= 100 ? v - 100 : v;
        }
        case SET_LANG: return one != nullptr ? getDevLangCode(one->mVal) : NO_ECHO;
        case SET_WHEEL_MODE: {
            if (one == nullptr)
                return NO_ECHO;
            // Modes that the firmware does not know go out as mode 0.
            const int m = low8Signed(one->mVal);
            const int mainBoard = mDeviceP->mMainBoard;
            const int dsplBoard = mDeviceP->mDsplBoard;
            if ((m == 5 && !(mainBoard > 110 && dsplBoard > 110)) ||
                (m == 6 && !(isNewBoard(mainBoard) && isNewBoard(dsplBoard))))
                return 0;
            return m;
        }
        case SET_STATUS_FIELDS:
            return one != nullptr ? (low8Signed(one->mVal) == 1 ? 1 : 0) : NO_ECHO;
        case SET_SEND_DELAY:
            if (two == nullptr)
                return NO_ECHO;
            return two->mVal1 <= 400 ? ((two->mVal1 >> 7) & 0x7F) * 128 + (two->mVal1 & 0x7F)
                                     : 127 * 128 + 127;
        case SET_LEDS: {
            int r = 0;
            int g = 0;
            int b = 0;
            if (three == nullptr || !ledsOnTheLine(*three, r, g, b))
                return NO_ECHO;
            return answerEchoOfThree(r, g, b);
        }
        case SET_LCD_BLOCKED:
        case SET_DOM:
        case SET_ROT:
        case SET_RH_MODE: return flag != nullptr ? (flag->mIsSet ? 1 : 0) : NO_ECHO;
        case SET_DSPL_STRING: {
            const auto *dspl = dynamic_cast<const MsgSetDsplString *>(&msg);
            if (dspl == nullptr)
                return NO_ECHO;
            return answerEchoOfTwo(dspl->mRow, static_cast<int>(dspl->getBuf().size()));
        }
        default: return NO_ECHO;
    }
}
