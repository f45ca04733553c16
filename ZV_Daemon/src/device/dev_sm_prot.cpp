/*
 * Speaks a serial line protocol in both directions: each line is one identifying letter, a fixed
 * number of data characters that carry four bits each, and a carriage return. On reading, readMsg
 * takes the letter and a reader for that letter fetches the rest through readMsgTail, which either
 * accepts the line or throws after putting back what may begin another line. On writing, writeMsg
 * turns a request into such a line, or settles it in the daemon and answers in the device's place.
 * The two directions share mStdMode, the last known mode bits, which incoming mode lines overwrite
 * and single-bit requests modify. The held bytes and the noise judge carry state from one broken
 * line to the next read.
 */
#include "dev_sm_prot.h"

#include <algorithm>
#include <cstring>

#include "dev_com.h"
#include "device.h"
#include "exceptions.h"
#include "log_limit.h"
#include "logging.h"
#include "message_classes.h"
#include "util.h"

namespace {

// Messages read from the device belong to no client.
constexpr int FROM_DEVICE_TRN_IDX = -1;

// The body class a writer needs; null (and a log line) when a message of the
// type was built without it, so that a malformed request cannot be misread.
template <class Body> const Body *bodyOf(const Message &msg, const char *function) {
    // Casting a pointer rather than a reference makes a mismatch come back as null instead of an
    // exception, so each writer has to test the result before using it.
    const Body *body = dynamic_cast<const Body *>(&msg);
    if (body == nullptr) {
        ZV_LOG(ERR, "DevSmProt", function)
            << "Message " << msgTypeToStr(msg.mType) << " carries no matching body!" << LOG_END;
    }
    return body;
}

}  // namespace

DevSmProt::DevSmProt(Device *device, DevCom *com) : DevProt(device, com) {
    ZV_LOG(CRT, "DevSmProt", "DevSmProt") << "Constructed." << LOG_END;
}

// Only the low four bits of value count, so callers may pass unmasked numbers. The parity of the
// nibble picks the upper half: 5 becomes either 0x35 or 0x45, and the other one is not valid for
// 5. All results lie between 0x30 and 0x4F.
char DevSmProt::toNibbleChar(int value) {
    const unsigned n = static_cast<unsigned>(value) & 0xF;
    return static_cast<char>(Util::getParity(n) ? (n | 0x40) : (n | 0x30));
}

// Needs 24 characters that have already been checked. Each value is four nibbles, highest first,
// shifted by 0x8000 so that it can be sent unsigned: nibbles 8,0,0,5 give 0x8005 and thus 5, while
// 7,F,F,F give -1.
void DevSmProt::decodeStdData(const uint8_t *chars, int16_t values[6]) {
    for (int k = 0; k < 6; ++k) {
        const uint8_t *c = chars + 4 * k;
        const int raw =
            ((c[0] & 0xF) << 12) | ((c[1] & 0xF) << 8) | ((c[2] & 0xF) << 4) | (c[3] & 0xF);
        values[k] = static_cast<int16_t>(raw - 0x8000);
    }
}

// Keep this list equal to the letters handled in readMsg. noteBrokenLine uses it to find where a
// new line may start, so a letter missing here would be skipped as noise after a broken line.
bool DevSmProt::isLineLetter(int ch) {
    switch (ch) {
        case 'c':
        case 'd':
        case 'e':
        case 'm':
        case 'n':
        case 'p':
        case 'q':
        case 'u':
        case 'z': return true;
        default: return false;
    }
}

// Encodes the low nibble again and compares, which checks the upper half and the parity in one go.
// Of 0x35 and 0x45 exactly one passes, and a letter or a carriage return fails.
bool DevSmProt::isNibbleChar(uint8_t c) {
    return static_cast<char>(c) == toNibbleChar(c & 0xF);
}

int DevSmProt::getDevIdx() const {
    return mDevComP->mDevIdx;
}

// ---------------------------------------------------------------------------
// Initialisation and the operations this protocol does not have

void DevSmProt::initDevice() {
    // The value is copied out of the parameters here, before anything is written. The line itself
    // has room for one nibble, so writeMsgSetNullRad sends just the low four bits.
    const int nullRad =
        mDeviceP->withDevPars([](DevPars &pars) { return pars.mBs.mNullRadius; }) & 0xFF;
    MsgSetCmprMode cmprMode(-1, NO_TRN_IDX, 0, static_cast<uint8_t>(0x30));
    // 0x03 sets bits 0 and 1, the ones SET_ROT and SET_TRA change, and leaves bit 2 of SET_DOM
    // clear. mStdMode does not follow until the device's own mode line is read.
    MsgSetStdMode stdMode(-1, NO_TRN_IDX, 0, static_cast<uint8_t>(0x03));
    MsgSetSens sens(-1, NO_TRN_IDX, 0, 0, 0);
    // A delay of 40 travels as nibble 1, since 40 / 20 - 1 = 1.
    MsgSetSendDelay sendDelay(-1, NO_TRN_IDX, 0, 40, 40);
    MsgSetNullRad nullRadMsg(-1, NO_TRN_IDX, 0, nullRad);
    MsgSetStdZero stdZero(-1, NO_TRN_IDX, 0);
    // None of the lines is awaited: the device reports nothing back for them
    // that the start-up needs.
    try {
        // The true matters for the sensitivities and the send delay: with false they would not
        // reach the device, and the zeros in sens would overwrite the sensitivities held in the
        // device parameters.
        writeMsg(cmprMode, true);
        writeMsg(stdMode, true);
        writeMsg(sens, true);
        writeMsg(sendDelay, true);
        writeMsg(nullRadMsg, true);
        writeMsg(stdZero, true);
    } catch (const ComError &) {
        // The device object's threads already run when it initialises the
        // device; leaving its constructor by an exception would leave them
        // running on a destroyed object. The device stays, uninitialised.
        ZV_LOG(ERR, "DevSmProt", "initDevice")
            << "ComError occured! Device not initialized." << LOG_END;
    }
}

// Sends nothing for this protocol; the start-up settings go out in initDevice. The cast merely
// keeps the unused parameter from raising a warning.
void DevSmProt::sendDevParsToDevice(bool isWaitForMyself) {
    (void)isWaitForMyself;
}

// Does nothing by design of the interface here: a zeroing request takes the path of a SET_STD_ZERO
// message, which writeMsg turns into the z line.
void DevSmProt::setStdZero() {}

// These are the types writeMsg has a case for. A type added to one switch must be added to the
// other, or it is either refused although it could be written, or let through to end in the
// unsupported branch with -1.
bool DevSmProt::isWritableType(int type) {
    switch (type) {
        case SET_STD_MODE:
        case GET_STD_MODE:
        case GET_TRA:
        case GET_ROT:
        case GET_DOM:
        case SET_CMPR_MODE:
        case GET_CMPR_MODE:
        case SET_SENS:
        case GET_SENS:
        case SET_NULL_RAD:
        case GET_NULL_RAD:
        case SET_SEND_DELAY:
        case GET_SEND_DELAY:
        case SET_STD_ZERO:
        case GET_STD_DATA:
        case GET_RAW_DATA:
        case SET_TRA:
        case SET_ROT:
        case SET_DOM: return true;
        default: return false;
    }
}

bool DevSmProt::isWriteRefused(const Message &msg) {
    return DevProt::isWriteRefused(msg) || !isWritableType(msg.mType);
}

// ---------------------------------------------------------------------------
// Reading

Message *DevSmProt::readMsg(bool &isRxQueueOk) {
    try {
        const int ch = takeByte(isRxQueueOk);
        if (ch < 0) {
            return nullptr;
        }
        // Control characters are shown as a question mark so that they do not upset the log; the
        // number printed beside it still tells the real byte.
        const char letter = ch < 32 ? '?' : static_cast<char>(ch);
        ZV_LOG(DCM, "DevSmProt", "readMsg")
            << "Identifying character read: '" << std::string(1, letter) << "' (" << ch << ")"
            << LOG_END;
        switch (ch) {
            case 'c': return readMsgDtaCmprMode(isRxQueueOk);
            case 'd': return readMsgDtaStdData(isRxQueueOk);
            case 'e': return readMsgDtaError(isRxQueueOk);
            case 'm': return readMsgDtaStdMode(isRxQueueOk);
            case 'n': return readMsgDtaNullRad(isRxQueueOk);
            case 'p': return readMsgDtaSendDelay(isRxQueueOk);
            case 'q': return readMsgDtaSens(isRxQueueOk);
            case 'u': return readMsgDtaRawData(isRxQueueOk);
            case 'z': return readMsgDtaStdZero(isRxQueueOk);
            default:
                // Not counted and no resynchronisation: the next byte is taken as
                // the next letter.
                ZV_LOG(WRN, "DevSmProt", "readMsg")
                    << "Unknown identifying character '" << std::string(1, letter) << "' (" << ch
                    << ")!" << LOG_END;
                return nullptr;
        }
    } catch (const ComError &) {
        ZV_LOG(ERR, "DevSmProt", "readMsg") << "ComError occured!" << LOG_END;
    } catch (const ParseError &) {
        ZV_LOG(WRN, "DevSmProt", "readMsg") << "ParseError occured!" << LOG_END;
    }
    return nullptr;
}

// Reads what follows the letter. count includes the carriage return, so buf must have room for
// count bytes. A failure is recorded by noteBrokenLine before the ParseError is thrown, and
// readMsg catches it, so a reader that gets past this call holds a complete line.
void DevSmProt::readMsgTail(uint8_t *buf, bool &isRxQueueOk, int count, const char *function,
                            bool isAnyChars) {
    const int n = takeBytes(buf, isRxQueueOk, count);
    // The length has to be tested first: after a short read the last place of buf was never
    // filled, and the check for the carriage return would look at an undefined byte.
    if (n < count) {
        noteBrokenLine(buf, n);
        throw ParseError(ERR, Util::makeLogPrefix(__FILE__, __LINE__, "DevSmProt", function),
                         "Parse error: " + std::to_string(n) + " of " + std::to_string(count) +
                             " Bytes read!");
    }
    if (buf[count - 1] != CR) {
        noteBrokenLine(buf, n);
        throw ParseError(ERR, Util::makeLogPrefix(__FILE__, __LINE__, "DevSmProt", function),
                         "Parse error reading cr byte!");
    }
    // The device sends nothing but data characters: a line with any other
    // character was formed by noise, whatever its letter and length.
    for (int i = 0; i < count - 1 && !isAnyChars; ++i) {
        // The position in the message counts the letter as 1, hence buf[0] is position 2.
        if (!isNibbleChar(buf[i])) {
            const int32_t broken = noteBrokenLine(buf, n);
            throw ParseError(limitedType(ERR, broken),
                             Util::makeLogPrefix(__FILE__, __LINE__, "DevSmProt", function),
                             "Parse error: character " + std::to_string(buf[i]) + " at position " +
                                 std::to_string(i + 2) + " is no data character! mBrokenLineCnt: " +
                                 std::to_string(broken));
        }
    }
    // A line read whole: the noise before it, if any, is over.
    mNoiseJudge.clear();
}

// Looks for the point in the n bytes of a failed line where reading can resume, and puts the bytes
// from there on back for the next readMsg. With data character, carriage return, 'd' in buf, the
// 'd' is put back and three bytes count as noise: the letter already taken, the data character and
// the carriage return. The letter is never put back, so each attempt uses up at least one byte.
int32_t DevSmProt::noteBrokenLine(const uint8_t *buf, int n) {
    const int32_t broken = ++mBrokenLineCnt;
    // Data characters are never letters and never the carriage return: the
    // next line may start at the first letter of a line, or right after the
    // first carriage return.
    int from = n;
    for (int i = 0; i < n; ++i) {
        if (buf[i] == CR) {
            from = i + 1;
            break;
        }
        if (isLineLetter(buf[i])) {
            from = i;
            break;
        }
    }
    // With from equal to n there is nothing to put back, for instance when the carriage return was
    // the last byte or n is 0; bytes still held then stay as they are.
    if (from < n) {
        // Before the bytes still held, which came after these.
        uint8_t rest[sizeof(mHeld)];
        // The unread rest is saved first because the next copy overwrites the start of mHeld. len
        // is limited to the room left beside it, which keeps both copies inside the array.
        const int restLen = mHeldLen - mHeldPos;
        std::memcpy(rest, mHeld + mHeldPos, static_cast<size_t>(restLen));
        const int len = std::min(n - from, static_cast<int>(sizeof(mHeld)) - restLen);
        std::memcpy(mHeld, buf + from, static_cast<size_t>(len));
        std::memcpy(mHeld + len, rest, static_cast<size_t>(restLen));
        mHeldPos = 0;
        mHeldLen = len + restLen;
    }
    // The letter and what of the line is not read again.
    noteNoise(1 + std::min(from, n));
    return broken;
}

void DevSmProt::noteNoise(int bytes) {
    // A device that has sent nothing but noise for a while is opened anew;
    // noise between good lines never removes it.
    if (mNoiseJudge.note(bytes, Device::sTiming.mNowMs())) {
        mDeviceP->mDaemonP->setPendingRemovalDevIdx(mDeviceP->mIdx);
    }
}

// Held bytes come before the transport, since they arrived earlier. Taking one leaves isRxQueueOk
// as the caller set it.
int DevSmProt::takeByte(bool &isRxQueueOk) {
    if (mHeldPos < mHeldLen) {
        return mHeld[mHeldPos++];
    }
    return mDevComP->readByte(isRxQueueOk);
}

// May return fewer than count bytes, which readMsgTail treats as a broken line. The held bytes are
// used up first and the device is asked only for the remainder.
int DevSmProt::takeBytes(uint8_t *buf, bool &isRxQueueOk, int count) {
    int n = 0;
    while (n < count && mHeldPos < mHeldLen) {
        buf[n++] = mHeld[mHeldPos++];
    }
    if (n < count) {
        // A negative result of the read counts as no bytes, so n never falls below what came from
        // the held bytes.
        n += std::max(mDevComP->read(buf + n, isRxQueueOk, count - n, DCM), 0);
    }
    return n;
}

Message *DevSmProt::readMsgDtaCmprMode(bool &isRxQueueOk) {
    uint8_t buf[3];
    readMsgTail(buf, isRxQueueOk, 3, "readMsgDtaCmprMode");
    const int hi = buf[0] & 0xF;
    const int lo = buf[1] & 0xF;
    // The first character is the high half: nibbles 3 and 0 give 0x30, the reverse of what
    // writeMsgSetCmprMode does.
    const uint8_t bitmask = static_cast<uint8_t>((hi << 4) | lo);
    ZV_LOG(DCM, "DevSmProt", "readMsgDtaCmprMode")
        << static_cast<int>(buf[0]) << ", " << static_cast<int>(buf[1]) << LOG_END;
    ZV_LOG(DCM, "DevSmProt", "readMsgDtaCmprMode") << hi << ", " << lo << LOG_END;
    ZV_LOG(DCM, "DevSmProt", "readMsgDtaCmprMode") << static_cast<int>(bitmask) << LOG_END;
    return new MsgDtaCmprMode(getDevIdx(), FROM_DEVICE_TRN_IDX, 0, bitmask);
}

Message *DevSmProt::readMsgDtaStdData(bool &isRxQueueOk) {
    // Six values of four characters each plus the carriage return make 25.
    uint8_t buf[25];
    readMsgTail(buf, isRxQueueOk, 25, "readMsgDtaStdData");
    int16_t values[6];
    decodeStdData(buf, values);
    auto *msg = new MsgDtaStdData(getDevIdx(), FROM_DEVICE_TRN_IDX, 0);
    msg->mX = values[0];
    msg->mY = values[1];
    msg->mZ = values[2];
    msg->mA = values[3];
    msg->mB = values[4];
    msg->mC = values[5];
    return msg;
}

Message *DevSmProt::readMsgDtaError(bool &isRxQueueOk) {
    uint8_t buf[4];
    readMsgTail(buf, isRxQueueOk, 4, "readMsgDtaError");
    // The first nibble stands alone and the next two form one byte: 1, 2, 3 become 1 and 0x23.
    return new MsgDtaError(getDevIdx(), FROM_DEVICE_TRN_IDX, 0, buf[0] & 0xF,
                           ((buf[1] & 0xF) << 4) | (buf[2] & 0xF));
}

Message *DevSmProt::readMsgDtaStdMode(bool &isRxQueueOk) {
    uint8_t buf[2];
    readMsgTail(buf, isRxQueueOk, 2, "readMsgDtaStdMode");
    // Whatever the device reports replaces the stored bits, including those writeMsgSetDomTraRot
    // put there beforehand. The next single-bit request builds on this value.
    mStdMode = static_cast<uint8_t>(buf[0] & 0xF);
    return new MsgDtaStdMode(getDevIdx(), FROM_DEVICE_TRN_IDX, 0, static_cast<uint8_t>(mStdMode));
}

Message *DevSmProt::readMsgDtaNullRad(bool &isRxQueueOk) {
    uint8_t buf[2];
    readMsgTail(buf, isRxQueueOk, 2, "readMsgDtaNullRad");
    return new MsgDtaNullRad(getDevIdx(), FROM_DEVICE_TRN_IDX, 0, buf[0] & 0xF);
}

Message *DevSmProt::readMsgDtaSendDelay(bool &isRxQueueOk) {
    uint8_t buf[3];
    readMsgTail(buf, isRxQueueOk, 3, "readMsgDtaSendDelay");
    // Nibbles 0 to 15 stand for 20 to 320 in steps of 20, so 1 gives 40. writeMsgSetSendDelay
    // applies the inverse, and the two must change together.
    return new MsgDtaSendDelay(getDevIdx(), FROM_DEVICE_TRN_IDX, 0, (buf[0] & 0xF) * 20 + 20,
                               (buf[1] & 0xF) * 20 + 20);
}

Message *DevSmProt::readMsgDtaSens(bool &isRxQueueOk) {
    uint8_t buf[3];
    readMsgTail(buf, isRxQueueOk, 3, "readMsgDtaSens");
    return new MsgDtaSens(getDevIdx(), FROM_DEVICE_TRN_IDX, 0, buf[0] & 0xF, buf[1] & 0xF);
}

Message *DevSmProt::readMsgDtaRawData(bool &isRxQueueOk) {
    uint8_t buf[29];
    // The raw characters pass on as they came.
    readMsgTail(buf, isRxQueueOk, 29, "readMsgDtaRawData", true);
    auto *msg = new MsgDtaRawData(getDevIdx(), FROM_DEVICE_TRN_IDX, 0);
    // Copies from an array of 29 bytes, 28 characters and the carriage return, so BUF_LEN must not
    // exceed that.
    std::memcpy(msg->mBuf, buf, MsgDtaRawData::BUF_LEN);
    return msg;
}

Message *DevSmProt::readMsgDtaStdZero(bool &isRxQueueOk) {
    uint8_t buf[1];
    readMsgTail(buf, isRxQueueOk, 1, "readMsgDtaStdZero");
    return new MsgDtaStdZero(getDevIdx(), FROM_DEVICE_TRN_IDX, 0);
}

// ---------------------------------------------------------------------------
// Writing

int DevSmProt::writeMsg(const Message &msg) {
    return writeMsg(msg, false);
}

// Returns -1 for an unsupported type or a missing body, 0 for a request settled inside the daemon,
// and otherwise the result of the transport write. isSendToDevice affects just the sensitivities
// and the send delay.
int DevSmProt::writeMsg(const Message &msg, bool isSendToDevice) {
    ZV_LOG(DCM, "DevSmProt", "writeMsg") << "Sending message to device[" << getDevIdx() << "]:\n"
                                         << msg.toString("") << LOG_END;
    switch (msg.mType) {
        case SET_STD_MODE: return writeMsgSetStdMode(msg);
        // The single switches have no query of their own: they are bits of the standard mode, so
        // all four requests ask for the whole mode line.
        case GET_STD_MODE:
        case GET_TRA:
        case GET_ROT:
        case GET_DOM: return writeLine("mQ");
        case SET_CMPR_MODE: return writeMsgSetCmprMode(msg);
        case GET_CMPR_MODE: return writeLine("cQ");
        case SET_SENS: return writeMsgSetSens(msg, isSendToDevice);
        case GET_SENS: return writeLine("qQ");
        case SET_NULL_RAD: return writeMsgSetNullRad(msg);
        case GET_NULL_RAD: return writeLine("nQ");
        case SET_SEND_DELAY: return writeMsgSetSendDelay(msg, isSendToDevice);
        case GET_SEND_DELAY: return writeLine("pQ");
        case SET_STD_ZERO: return writeLine("z");
        case GET_STD_DATA: return writeLine("dQ");
        case GET_RAW_DATA: return writeLine("uQ");
        case SET_TRA: return writeMsgSetDomTraRot(msg, 1);
        case SET_ROT: return writeMsgSetDomTraRot(msg, 0);
        case SET_DOM: return writeMsgSetDomTraRot(msg, 2);
        default:
            ZV_LOG(WRN, "DevSmProt", "writeMsg")
                << "Unsupported message type " << msgTypeToStr(msg.mType) << " (" << msg.mType
                << ")!" << LOG_END;
            return -1;
    }
}

// The masks must match both the writer and the reader of the same line. A null radius of 20 is
// sent as nibble 4 and reported back as 4, so the echo to expect is 4 and not 20. Types without a
// case, and messages with the wrong body, give NO_ECHO.
int DevSmProt::answerEcho(const Message &msg) const {
    // What the line carries of the value, as the device's line repeats it.
    switch (msg.mType) {
        case SET_NULL_RAD: {
            const auto *body = dynamic_cast<const MsgInt *>(&msg);
            return body != nullptr ? body->mVal & 0xF : NO_ECHO;
        }
        case SET_STD_MODE: {
            const auto *body = dynamic_cast<const MsgBitmask *>(&msg);
            return body != nullptr ? body->mBitmask & 0xF : NO_ECHO;
        }
        case SET_CMPR_MODE: {
            const auto *body = dynamic_cast<const MsgBitmask *>(&msg);
            return body != nullptr ? body->mBitmask & 0xFF : NO_ECHO;
        }
        default: return NO_ECHO;
    }
}

int DevSmProt::writeLine(const std::string &line) {
    // One transport write a line, carriage return included, so that lines of
    // two threads never interleave.
    return mDevComP->write(line + static_cast<char>(CR));
}

int DevSmProt::writeMsgSetStdMode(const Message &msg) {
    const auto *body = bodyOf<MsgBitmask>(msg, "writeMsgSetStdMode");
    if (body == nullptr) {
        return -1;
    }
    // mStdMode is left alone: the device's 'm' line reports the new bits.
    return writeLine(std::string("m") + toNibbleChar(body->mBitmask & 0xF));
}

int DevSmProt::writeMsgSetCmprMode(const Message &msg) {
    const auto *body = bodyOf<MsgBitmask>(msg, "writeMsgSetCmprMode");
    if (body == nullptr) {
        return -1;
    }
    ZV_LOG(DCM, "DevSmProt", "writeMsgSetCmprMode")
        << "cmprMode: " << (body->mBitmask & 0xF) << ", stdMode:" << (body->mBitmask & 0xF0)
        << LOG_END;
    // toNibbleChar masks its argument, so the shift alone is enough. 0x30 is sent as the
    // characters for 3 and 0.
    const char hi = toNibbleChar(body->mBitmask >> 4);
    const char lo = toNibbleChar(body->mBitmask & 0xF);
    ZV_LOG(DCM, "DevSmProt", "writeMsgSetCmprMode")
        << "cmprMode: " << static_cast<int>(lo) << ", stdMode:" << static_cast<int>(hi) << LOG_END;
    return writeLine(std::string("c") + hi + lo);
}

int DevSmProt::writeMsgSetSens(const Message &msg, bool isSendToDevice) {
    const auto *body = bodyOf<MsgTwoInts>(msg, "writeMsgSetSens");
    if (body == nullptr) {
        return -1;
    }
    if (isSendToDevice) {
        return writeLine(std::string("q") + toNibbleChar(body->mVal1 & 0xF) +
                         toNibbleChar(body->mVal2 & 0xF));
    }
    // The device keeps its sensitivities at 0; the daemon applies them.
    mDeviceP->withDevPars([&](DevPars &pars) {
        pars.mBs.mTraSens = body->mVal1;
        pars.mBs.mRotSens = body->mVal2;
    });
    // The device is not asked and so will not answer; this reply takes the place of its line. It
    // lives on the stack, so a handler must not keep the pointer after the call.
    MsgDtaSens reply(mDeviceP->mIdx, NO_TRN_IDX, 0, body->mVal1, body->mVal2);
    mDeviceP->callDaemonsHandleMsgFromDevice(&reply);
    return 0;
}

int DevSmProt::writeMsgSetSendDelay(const Message &msg, bool isSendToDevice) {
    const auto *body = bodyOf<MsgTwoInts>(msg, "writeMsgSetSendDelay");
    if (body == nullptr) {
        return -1;
    }
    if (isSendToDevice) {
        // Values survive the trip to the device and back when they are multiples of 20 from 20 to
        // 320: 40 becomes 1 and 320 becomes 15. Others are rounded down by the division or cut by
        // the mask.
        return writeLine(std::string("p") + toNibbleChar((body->mVal1 / 20 - 1) & 0xF) +
                         toNibbleChar((body->mVal2 / 20 - 1) & 0xF));
    }
    // The daemon paces the motion of these devices itself.
    mDeviceP->withDevPars([&](DevPars &pars) { pars.mAs.mSendDelay = body->mVal1; });
    MsgDtaSendDelay reply(mDeviceP->mIdx, NO_TRN_IDX, 0, body->mVal1, body->mVal2);
    mDeviceP->callDaemonsHandleMsgFromDevice(&reply);
    return 0;
}

int DevSmProt::writeMsgSetNullRad(const Message &msg) {
    const auto *body = bodyOf<MsgInt>(msg, "writeMsgSetNullRad");
    if (body == nullptr) {
        return -1;
    }
    return writeLine(std::string("n") + toNibbleChar(body->mVal & 0xF));
}

// Changes one of the mode bits and sends the whole set, because the line always carries them
// together. With mStdMode at 3, setting bit 2 sends 7; clearing bit 0 after that sends 6. The new
// bits are stored before the device confirms them, so a second request that follows at once builds
// on the first.
int DevSmProt::writeMsgSetDomTraRot(const Message &msg, int bitNo) {
    const auto *body = bodyOf<MsgBool>(msg, "writeMsgSetDomTraRot");
    if (body == nullptr) {
        return -1;
    }
    uint8_t old = mStdMode;
    ZV_LOG(DCM, "DevSmProt", "writeMsgSetDomTraRot")
        << "mStdMode: " << static_cast<int>(old) << ", isSet: " << (body->mIsSet ? 1 : 0)
        << ", bitNo: " << bitNo << LOG_END;
    uint8_t mode = 0;
    // When another thread changes mStdMode in between, the exchange fails and loads the current
    // value into old, and the bit is applied again to that. A plain load and store could lose the
    // other thread's change. The weak form may also fail without a reason, which the loop absorbs.
    do {
        mode =
            body->mIsSet ? Util::setBit<uint8_t>(old, bitNo) : Util::clearBit<uint8_t>(old, bitNo);
    } while (!mStdMode.compare_exchange_weak(old, mode));
    ZV_LOG(DCM, "DevSmProt", "writeMsgSetDomTraRot")
        << "mStdMode: " << static_cast<int>(mode) << LOG_END;
    const char c = toNibbleChar(mode & 0xF);
    ZV_LOG(DCM, "DevSmProt", "writeMsgSetDomTraRot") << "modes: " << static_cast<int>(c) << LOG_END;
    return writeLine(std::string("m") + c);
}
