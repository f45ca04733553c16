// The frame readers of the byte protocol: each reads the rest of its frame
// (transceiver byte, data bytes, end byte; as many bytes as the frame table
// gives its id) in one transport read and builds the message. readMsg calls
// them through the table's Reader column. The motion reader also applies the
// zero offsets, the moving average and the mixing of the six sensors into
// three translations and three rotations.
#include <cstring>

#include "dev_com.h"
#include "dev_prot.h"
#include "device.h"
#include "exceptions.h"
#include "logging.h"
#include "message_classes.h"
#include "util.h"

namespace {

// Longest frame after its id: the LED-init frame (transceiver byte, 33 data bytes, end byte).
constexpr int MAX_PAYLOAD_LEN = devFrameLen(DevMsgId::DEV_DTA_LEDS_INIT);

// Runs at compile time over the ids 128 to 255, the ones with bit 7 set. A table entry longer than
// len makes it return false, so a new longer frame stops the build at the assertion below instead
// of overrunning the fixed buffer in skipPayload.
constexpr bool isLongestFrame(int len) {
    for (int id = 128; id < 256; ++id) {
        if (devFrameLen(id) > len) {
            return false;
        }
    }
    return true;
}
static_assert(isLongestFrame(MAX_PAYLOAD_LEN));
// The extra byte is the id, which is held in front of the payload.
static_assert(1 + MAX_PAYLOAD_LEN <= static_cast<int>(sizeof(DevGenProt::mHeldFrame)));
// A held frame and the one that confirms it go back together, before what
// a skip took from the transport in one block.
static_assert(2 * static_cast<int>(sizeof(DevGenProt::mHeldFrame)) + 64 <=
              static_cast<int>(sizeof(DevGenProt::mHeld)));

// Key mask bit i is set when its frame bit is 0 (the device reports keys
// active-low). Entry i: data byte (2 to 4) and bit of key index i.
struct KeyBit {
    // Index into the payload as readPayload fills it: 0 is the transceiver byte, so the data bytes
    // start at 1. The table uses only 2 to 4.
    int mDataByte;
    int mBit;
};
// The position in this table is the key index, and so the bit in the mask that readKeyData builds.
// The order is not regular: index 6 is bit 6 of byte 4, and indexes 10 and 11 take bits 4 and 3 of
// byte 3 in that order. Moving an entry changes which key is reported. The length must match the
// loop in readKeyData.
const KeyBit KEY_BITS[17] = {
    {4, 5}, {4, 4}, {4, 3}, {4, 2}, {4, 1}, {4, 0}, {4, 6}, {3, 0}, {3, 1},
    {3, 2}, {3, 4}, {3, 3}, {3, 5}, {2, 0}, {3, 6}, {2, 1}, {2, 2},
};

// Joins two 7-bit bytes, high part first: 2 and 5 give 2 * 128 + 5 = 261. The largest result is
// 127 * 128 + 127 = 16383, which fits int16_t. That range holds because readPayload rejects data
// bytes with bit 7 set.
int word14(uint8_t high, uint8_t low) {
    return high * 128 + low;
}

}  // namespace

// The length counts the bytes after the id, so a caller must have taken the id already.
int DevGenProt::getPayloadLen(int id) {
    return devFrameLen(id);
}

// Fills buf with the rest of one frame and returns count, or throws; a reader that gets past this
// call has a whole frame and needs no check of its own. buf must have room for count bytes. The
// search for a stray high byte comes before the length test, so a short read that holds such a
// byte is reported as dropped, not as broken.
[[gnu::hot]] int DevGenProt::readPayload(uint8_t *buf, bool &isRxQueueOk, int count,
                                         const char *origin, LogType logType) {
    // n can be less than count; from here on only the first n bytes of buf may be looked at.
    const int n = takeBytes(buf, isRxQueueOk, count, logType);
    // Only the id and the end byte have bit 7 set: such a byte inside a frame
    // is noise on the line, or the start of the next frame after a lost byte.
    // The frame is no frame then, whatever its end byte says.
    for (int i = 0; i < n && i < count - 1; ++i) {
        // The loop stops before the last position, where the end byte belongs. With count 4 and
        // the bytes 01 90 02 in front of it, the frame is dropped at i = 1 with the value 0x90.
        if ((buf[i] & 0x80) != 0) {
            // Must happen before the throw: buf is a local array of the calling reader and is gone
            // once the exception leaves it.
            const int lost = giveBackFrameStart(buf, n);
            throw DevFrameDropped{origin, i, buf[i], lost};
        }
    }
    // The length is tested first, because after a short read buf[count - 1] was never written.
    if (n < count || buf[count - 1] != DevMsgId::DEV_END_BYTE) {
        const int lost = giveBackFrameStart(buf, n);
        throw DevFrameBroken{origin, n, count, lost};
    }
    return count;
}

// Takes a frame whose content is not wanted. It goes through the same checks as a real read, so it
// throws on a bad frame too. count must not exceed MAX_PAYLOAD_LEN, which holds for each length
// from the frame table.
void DevGenProt::skipPayload(bool &isRxQueueOk, int count, const char *origin) {
    uint8_t buf[MAX_PAYLOAD_LEN];
    readPayload(buf, isRxQueueOk, count, origin, DCM);
}

// ---------------------------------------------------------------------------
// Motion

void DevGenProt::setZeroOffsets(const uint8_t *sensorBytes) {
    // The marker in the first element goes last, so that a motion frame never
    // sees a half-set zero.
    for (int i = 5; i >= 0; --i) {
        // Sensor i sits in bytes 2 * i and 2 * i + 1, high part first. The word is at most 16383,
        // so the cast loses nothing.
        mPsdOffsets[i] = static_cast<int16_t>(word14(sensorBytes[2 * i], sensorBytes[2 * i + 1]));
    }
}

// Turns the twelve sensor bytes into six axis values in three steps: subtract the zero offset,
// average over the last avgNum values, mix the sensors. It shifts mSensorHistory as it goes, so it
// must run once per motion frame; a second call for the same bytes would count them twice in the
// average.
[[gnu::hot]] void DevGenProt::computeAxes(const uint8_t *sensorBytes, int16_t axes[6]) {
    // Read anew for each frame, so a changed average number takes effect with the next motion
    // frame.
    int avgNum = mDeviceP->copyAdvancedPars().mAverageNum;
    // With 0 the code below would write to history[-1] and divide by zero.
    if (avgNum < 1) {
        avgNum = 1;
    }
    // The upper limit keeps the shift and the sum inside the history array.
    if (avgNum > SENSOR_HISTORY_LEN) {
        avgNum = SENSOR_HISTORY_LEN;
    }
    int32_t s[6];
    for (int i = 0; i < 6; ++i) {
        const int raw = word14(sensorBytes[2 * i], sensorBytes[2 * i + 1]);
        // Both operands lie in 0 to 16383 once setZeroOffsets has run, so the difference lies in
        // -16383 to 16383 and fits int16_t.
        const int16_t value = static_cast<int16_t>(raw - mPsdOffsets[i]);
        int16_t *history = mSensorHistory[i];
        // Drops the oldest value and makes room at the end of the window. For avgNum 3, a history
        // of 10, 20, 30 and a new value of 60 become 20, 30, 60, and the average is 110 / 3 = 36.
        // With avgNum 1 the loop does not run and the new value is used as it is.
        for (int k = 0; k < avgNum - 1; ++k) {
            history[k] = history[k + 1];
        }
        history[avgNum - 1] = value;
        // The sum needs 32 bits: three values near 16383 already exceed int16_t.
        int32_t sum = 0;
        for (int k = 0; k < avgNum; ++k) {
            sum += history[k];
        }
        s[i] = sum / avgNum;
    }
    // Sensors 1 to 6 are s[0] to s[5]; divisions round toward zero.
    axes[0] = static_cast<int16_t>((s[5] - s[1]) / 2);
    // The divisors keep the axes inside int16_t. With averages of at most 16383 in size, a
    // difference of two halved reaches 16383, a sum of three over 4 reaches 12287, and the forms
    // with a doubled sensor reach 65532 / 4 = 16383. Changing a weight means checking this again.
    axes[1] = static_cast<int16_t>((-s[0] - s[2] - s[4]) / 4);
    // The weights 2, -1 and -1 add up to zero, so an equal change of sensors 2, 4 and 6 cancels
    // here and shows up in axes[4] instead.
    axes[2] = static_cast<int16_t>((2 * s[3] - s[1] - s[5]) / 4);
    axes[3] = static_cast<int16_t>((s[4] - s[2]) / 2);
    axes[4] = static_cast<int16_t>((s[1] + s[3] + s[5]) / 4);
    // The same cancelling for sensors 1, 3 and 5, whose common part goes into axes[1] with its
    // sign turned.
    axes[5] = static_cast<int16_t>((s[2] + s[4] - 2 * s[0]) / 4);
}

// Reads one motion frame and returns its six axis values. While the marker stands in
// mPsdOffsets[0], the next frame is taken as the new zero position, which is how a zeroing request
// reaches this reader.
[[gnu::hot]] Message *DevGenProt::readPsdData(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    // The array takes its size from the frame table, and sizeof(buf) then serves as the byte
    // count, so the two cannot drift apart. This works only while buf is an array, not a pointer;
    // the other readers do the same.
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_PSD_DATA)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readPsdData", DBG);
    const uint8_t *sensorBytes = buf + 1;
    // Must come before computeAxes, which would otherwise subtract the marker as if it were an
    // offset. The frame that sets the zero then yields a difference of 0 for each sensor, though
    // older values in the history can still show in the average.
    if (mPsdOffsets[0] == PSD_OFFSET_MARKER) {
        setZeroOffsets(sensorBytes);
    }
    // Created only after readPayload has accepted the frame, so a bad frame leaves no message
    // behind. The reader keeps no pointer to it.
    auto *msg = new MsgDtaStdData(devIdx, buf[0], 0);
    int16_t axes[6];
    computeAxes(sensorBytes, axes);
    msg->mX = axes[0];
    msg->mY = axes[1];
    msg->mZ = axes[2];
    msg->mA = axes[3];
    msg->mB = axes[4];
    msg->mC = axes[5];
    return msg;
}

// ---------------------------------------------------------------------------
// The readers both byte protocols use

Message *DevGenProt::readSendDelay(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_DATA_RATE)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readSendDelay", DCM);
    // The frame carries one 14-bit value, which fills both delay arguments of the message.
    const int delay = word14(buf[1], buf[2]);
    return new MsgDtaSendDelay(devIdx, buf[0], 0, delay, delay);
}

Message *DevGenProt::readWheelRight(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_WHEEL_RIGHT)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readWheelRight", DCM);
    return new MsgWheelRight(devIdx, buf[0], 0);
}

Message *DevGenProt::readWheelLeft(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_WHEEL_LEFT)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readWheelLeft", DCM);
    return new MsgWheelLeft(devIdx, buf[0], 0);
}

Message *DevGenProt::readPsdLedData(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_PSD_LED_DATA)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readPsdLedData", DCM);
    auto *msg = new MsgDtaRawData(devIdx, buf[0], 0);
    // The message's buffer decides how much is copied, so it must not be larger than the data part
    // of the frame. The copy starts at 1 to leave out the transceiver byte.
    std::memcpy(msg->mBuf, buf + 1, sizeof(msg->mBuf));
    return msg;
}

Message *DevGenProt::readSens(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_SENS)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readSens", DCM);
    // One byte on the line stands for both sensitivity arguments.
    return new MsgDtaSens(devIdx, buf[0], 0, buf[1], buf[1]);
}

Message *DevGenProt::readThresh(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_THRESH)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readThresh", DCM);
    return new MsgDtaNullRad(devIdx, buf[0], 0, buf[1]);
}

Message *DevGenProt::readLedsInit(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_LEDS_INIT)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readLedsInit", DCM);
    auto *msg = new MsgDtaLedsEx(devIdx, buf[0], 0);
    // As in readPsdLedData, the size of the message's buffer sets the length of the copy; the
    // frame has 33 data bytes to give.
    std::memcpy(msg->mBuf, buf + 1, sizeof(msg->mBuf));
    return msg;
}

Message *DevGenProt::readLeds(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_LEDS)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readLeds", DCM);
    return new MsgDtaLeds(devIdx, buf[0], 0, buf[1], buf[2], buf[3]);
}

Message *DevGenProt::readLed(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_LED)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readLed", DCM);
    return new MsgDtaLed(devIdx, buf[0], 0, buf[1], buf[2]);
}

// Stores the versions in the device object and also reports them in a message. The device number
// is a single 7-bit byte; the three board versions are 14-bit words.
Message *DevGenProt::readVersions(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_VERSION)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readVersions", DCM);
    // Counts whole frames only, since readPayload throws before this line on a bad one.
    ++mVersionsReadCnt;
    const int device = buf[1];
    const int mainBoard = word14(buf[2], buf[3]);
    const int dsplBoard = word14(buf[4], buf[5]);
    const int ballBoard = word14(buf[6], buf[7]);
    // Display boards above 140 carry the RAM image.
    const int ramImg = dsplBoard > 140 ? 1 : 0;
    // Data bytes 8, 0 3, 1 13, 0 5 give "8.3.141.5.1": the display board is 1 * 128 + 13 = 141,
    // above 140, so the last number is 1. A display board of 140 would end the text in 0.
    const std::string text = std::to_string(device) + "." + std::to_string(mainBoard) + "." +
                             std::to_string(dsplBoard) + "." + std::to_string(ballBoard) + "." +
                             std::to_string(ramImg);
    // Done before the message is returned, so whoever receives the message already finds the new
    // versions in the device.
    mDeviceP->setVersions(device, mainBoard, dsplBoard, ballBoard, ramImg, text);
    return new MsgDtaVersions(devIdx, 0, 0, device, mainBoard, dsplBoard, ballBoard, ramImg);
}

Message *DevGenProt::readRabBaudRate(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_RAB_BAUDRATE)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readRabBaudRate", DCM);
    return new MsgDtaRabBaudRate(devIdx, buf[0], 0, buf[1]);
}

Message *DevGenProt::readError(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_ERROR)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readError", DCM);
    // The device names itself in the first byte; the device object puts its
    // own index into the head before the message goes on.
    auto *msg = new MsgDtaError(buf[0], NO_TRN_IDX, 0, buf[1], devIdx);
    // Holds the calling thread for 10 ms before the error goes on, so its next read waits as well.
    Util::sleepMs(10);
    return msg;
}

Message *DevGenProt::readDtaResetDevice(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_RESET_DEVICE)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readDtaResetDevice", DCM);
    return new MsgDtaResetDevice(devIdx, buf[0], 0);
}

// Records which controller is in its boot loader and reports the mode. The check guards only
// mFmwMcuId; the message is returned for an unknown value too, with the byte as received.
Message *DevGenProt::readBlMode(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_BL_MODE)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readBlMode", DCM);
    // The controller now waiting in its boot loader. Only a controller's id
    // puts the protocol in update mode: any other value is no boot loader's
    // answer but noise that happened to look like a frame, and taking it
    // would refuse every later write to the device until it is plugged anew.
    const int controller = buf[1];
    if (controller == FMW_MCU_MAIN || controller == FMW_MCU_DSPL ||
        controller == FMW_MCU_SENSOR) {
        // Left as it was when the value is unknown, so a stray frame neither starts nor ends the
        // update mode.
        mFmwMcuId = controller;
    } else {
        ZV_LOG(WRN, "DevGenProt", "readBlMode")
            << "Boot loader mode frame without a controller's id (" << controller
            << ") ignored." << LOG_END;
    }
    return new MsgDtaBlMode(devIdx, buf[0], 0, buf[1]);
}

Message *DevGenProt::readBlSynch(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_BL_SYNCH)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readBlSynch", DCM);
    return new MsgDtaBlSynch(devIdx, buf[0], 0, buf[1]);
}

// Reads the controller's answer to one line of a firmware image. A failure is logged but not
// thrown: the result goes on in mLastBlLineResult and in the message, and acting on it is left to
// the code that uses them.
Message *DevGenProt::readBlLine(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_BL_LINE)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readBlLine", DCM);
    // The result is an ASCII digit, not a number: success is '0', which is 48.
    const uint8_t result = buf[1];
    switch (result) {
        case '0': break;
        case '2':
            ZV_LOG(ERR, "DevGenProt", "readBlLine") << "Header character not found!" << LOG_END;
            break;
        case '3':
            ZV_LOG(ERR, "DevGenProt", "readBlLine") << "Character ':' not found!" << LOG_END;
            break;
        case '4': ZV_LOG(ERR, "DevGenProt", "readBlLine") << "Line too long!" << LOG_END; break;
        case '5':
            ZV_LOG(ERR, "DevGenProt", "readBlLine") << "End of file record found!" << LOG_END;
            break;
        case '6':
            ZV_LOG(ERR, "DevGenProt", "readBlLine") << "Checksum error detected!" << LOG_END;
            break;
        default:
            // Logged as a number, because the byte may not be printable; a '1' would appear as 49.
            ZV_LOG(ERR, "DevGenProt", "readBlLine")
                << "Unknown result '" << static_cast<int>(result) << "' detected" << LOG_END;
            break;
    }
    // Set for each accepted frame, also for success and for unknown results, so it always belongs
    // to the latest answer.
    mLastBlLineResult = result;
    return new MsgDtaBlLine(devIdx, buf[0], 0, result);
}

// ---------------------------------------------------------------------------
// The readers of the full protocol

Message *DevZvProt::readKeyData(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_KEY_DATA)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readKeyData", DCM);
    // Example: with 0x5F in byte 4, 0x7B in byte 3 and 0x7F in byte 2, bit 5 of byte 4 and bit 2
    // of byte 3 are 0. These are the key indexes 0 and 9, so the mask is 1 + 512 = 513. With 0x7F
    // in all three bytes no key is down and the mask is 0.
    int32_t mask = 0;
    // The count is the length of KEY_BITS; both have to change together.
    for (int key = 0; key < 17; ++key) {
        const uint8_t data = buf[KEY_BITS[key].mDataByte];
        if (((data >> KEY_BITS[key].mBit) & 1) == 0) {
            mask |= 1 << key;
        }
    }
    return new MsgDtaKeyData(devIdx, buf[0], 0, mask);
}

// The kind of message is all the information here: no new value is taken from the frame. The other
// step readers, for threshold, LEDs and LCD, work the same way.
Message *DevZvProt::decSens(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DEC_SENS)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "decSens", DCM);
    return new MsgDecSens(devIdx, buf[0], 0);
}

Message *DevZvProt::incSens(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_INC_SENS)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "incSens", DCM);
    return new MsgIncSens(devIdx, buf[0], 0);
}

Message *DevZvProt::readDecThresh(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DEC_THRESH)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readDecThresh", DCM);
    return new MsgDecNullRad(devIdx, buf[0], 0);
}

Message *DevZvProt::readIncThresh(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_INC_THRESH)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readIncThresh", DCM);
    return new MsgIncNullRad(devIdx, buf[0], 0);
}

Message *DevZvProt::readDecLeds(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DEC_LEDS)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readDecLeds", DCM);
    return new MsgDecLeds(devIdx, buf[0], 0);
}

Message *DevZvProt::readIncLeds(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_INC_LEDS)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readIncLeds", DCM);
    return new MsgIncLeds(devIdx, buf[0], 0);
}

Message *DevZvProt::readDsplString(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_DSPL_STRING)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readDsplString", DCM);
    return new MsgDtaDsplString(devIdx, buf[0], 0, buf[1], buf[2]);
}

Message *DevZvProt::readRamPage(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_RAM_PAGE)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readRamPage", DCM);
    // The page number needs two 7-bit bytes; the part number fits in one.
    const int pageNo = word14(buf[1], buf[2]);
    const int pagePartNo = buf[3];
    ZV_LOG(DBG, "DevZvProt", "readRamPage")
        << "pageNo: " << pageNo << ", pagePartNo: " << pagePartNo << LOG_END;
    return new MsgDtaRamPage(devIdx, buf[0], 0, pageNo, pagePartNo);
}

// Scales each colour part with integer division, so results are cut, not rounded: a red of 31
// gives 255, a red of 16 gives 4080 / 31 = 131, and a green of 32 gives 8160 / 63 = 129. The
// multiplication has to come before the division, or most values would become 0.
Message *DevZvProt::readDtaLcdColor(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_LCD_COLOR)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readDtaLcdColor", DCM);
    // The display's 5-6-5 colour back on the 0 to 255 scale.
    return new MsgDtaLcdColor(devIdx, buf[0], 0, buf[1] * 255 / 31, buf[2] * 255 / 63,
                              buf[3] * 255 / 31);
}

Message *DevZvProt::readLcd(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_LCD)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readLcd", DCM);
    return new MsgDtaLcd(devIdx, buf[0], 0, buf[1]);
}

Message *DevZvProt::readDecLcd(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DEC_LCD)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readDecLcd", DCM);
    return new MsgDecLcd(devIdx, buf[0], 0);
}

Message *DevZvProt::readIncLcd(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_INC_LCD)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readIncLcd", DCM);
    return new MsgIncLcd(devIdx, buf[0], 0);
}

Message *DevZvProt::readLcdBaudRate(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_LCD_BAUDRATE)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readLcdBaudRate", DCM);
    return new MsgDtaLcdBaudRate(devIdx, buf[0], 0, buf[1]);
}

Message *DevZvProt::readLang(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_LANG)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readLang", DCM);
    return new MsgDtaLang(devIdx, buf[0], 0, buf[1]);
}

Message *DevZvProt::readStatusFields(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_STATUS_FIELDS)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readStatusFields", DCM);
    // Only 1 counts as on; any other byte becomes 0, so the message never carries a third value.
    return new MsgDtaStatusFields(devIdx, buf[0], 0, buf[1] == 1 ? 1 : 0);
}

Message *DevZvProt::readDom(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_DOM_FIELD)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readDom", DCM);
    // The same rule as for the status fields: a byte other than 1 reads as false.
    return new MsgDtaDom(devIdx, buf[0], 0, buf[1] == 1);
}

Message *DevZvProt::readRot(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_2D_FIELD)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readRot", DCM);
    return new MsgDtaRot(devIdx, buf[0], 0, buf[1] == 1);
}

Message *DevZvProt::readWheelMode(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_WHEEL_MODE)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readWheelMode", DCM);
    // Passed on unchanged, unlike the on/off settings, so a receiver has to cope with values from
    // 0 to 127. The time mode is handled in the same way.
    return new MsgDtaWheelMode(devIdx, buf[0], 0, buf[1]);
}

Message *DevZvProt::readTimeMode(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_TIME_MODE)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readTimeMode", DCM);
    return new MsgDtaTimeMode(devIdx, buf[0], 0, buf[1]);
}

Message *DevZvProt::readRhMode(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_RH_MODE)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readRhMode", DCM);
    return new MsgDtaRhMode(devIdx, buf[0], 0, buf[1] == 1);
}

Message *DevZvProt::readDtaLcdBlocked(bool &isRxQueueOk) {
    const int devIdx = mDevComP->mDevIdx;
    uint8_t buf[devFrameLen(DevMsgId::DEV_DTA_LCD_BLOCKED)];
    readPayload(buf, isRxQueueOk, sizeof(buf), "readDtaLcdBlocked", DCM);
    // Reported as blocked only for exactly 1; any other value means not blocked.
    return new MsgDtaLcdBlocked(devIdx, buf[0], 0, buf[1] == 1);
}
