// The legacy ASCII protocol of the special devices (9600 baud). Every line,
// in both directions, is a lower-case letter that names the message, data
// characters of four bits each, and a carriage return.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "dev_prot.h"

class Message;

class DevSmProt : public DevProt {
public:
    DevSmProt(Device *device, DevCom *com);

    // --- virtual operations of DevProt ---
    void initDevice() override;
    void sendDevParsToDevice(bool isWaitForMyself) override;
    Message *readMsg(bool &isRxQueueOk) override;
    int writeMsg(const Message &msg) override;
    void setStdZero() override;
    bool hasHeldBytes() const override { return mHeldPos < mHeldLen; }
    // A wait for an answer fails at once for a type that has no line: the
    // device cannot answer what it never got.
    bool isWriteRefused(const Message &msg) override;
    bool isSendableType(int type) const override { return isWritableType(type); }
    int answerEcho(const Message &request) const override;
    bool areAnswersUnnamed() const override { return true; }

    // Whether writeMsg has a line for the message type.
    static bool isWritableType(int type);

    // The data character of a four-bit value: the value ORed with 0x40 when it
    // has an odd number of set bits, else with 0x30 (always even parity).
    static char toNibbleChar(int value);
    // The six motion values of a 'd' line (24 characters, four a value).
    static void decodeStdData(const uint8_t *chars, int16_t values[6]);
    // Whether ch is the letter of a line from the device.
    static bool isLineLetter(int ch);
    // Whether c is one of the sixteen data characters.
    static bool isNibbleChar(uint8_t c);

    static constexpr uint8_t CR = 0x0D;

    // Lines dropped as noise since construction: short, without their
    // carriage return last, or with a character that is no data character.
    std::atomic<int32_t> mBrokenLineCnt{0};

private:
    // writeMsg with the choice where SET_SENS and SET_SEND_DELAY go: only the
    // protocol's own initialisation sends them to the device; a request from
    // anywhere else only updates the parameter set.
    int writeMsg(const Message &msg, bool isSendToDevice);

    // The rest of a line after its letter: count bytes, the last one the
    // carriage return, each one before it a data character unless
    // isAnyChars. A line that is not so is noise: it is counted, what of it
    // may start the next line goes back to be read again, and ParseError
    // (naming the calling reader) is thrown.
    void readMsgTail(uint8_t *buf, bool &isRxQueueOk, int count, const char *function,
                     bool isAnyChars = false);
    // Counts a broken line of n bytes after its letter as noise; gives back
    // its bytes from the first one that can start a line (one after a
    // carriage return, or a line's letter). Returns mBrokenLineCnt.
    int32_t noteBrokenLine(const uint8_t *buf, int n);
    // Bytes of noise, judged by mNoiseJudge: a line of nothing but noise
    // marks the device for removal.
    void noteNoise(int bytes);
    // The next byte, or count bytes: the ones given back first, then the
    // transport's.
    int takeByte(bool &isRxQueueOk);
    int takeBytes(uint8_t *buf, bool &isRxQueueOk, int count);

    Message *readMsgDtaCmprMode(bool &isRxQueueOk);
    Message *readMsgDtaStdData(bool &isRxQueueOk);
    Message *readMsgDtaError(bool &isRxQueueOk);
    Message *readMsgDtaStdMode(bool &isRxQueueOk);
    Message *readMsgDtaNullRad(bool &isRxQueueOk);
    Message *readMsgDtaSendDelay(bool &isRxQueueOk);
    Message *readMsgDtaSens(bool &isRxQueueOk);
    Message *readMsgDtaRawData(bool &isRxQueueOk);
    Message *readMsgDtaStdZero(bool &isRxQueueOk);

    int writeLine(const std::string &line);
    int writeMsgSetStdMode(const Message &msg);
    int writeMsgSetCmprMode(const Message &msg);
    int writeMsgSetSens(const Message &msg, bool isSendToDevice);
    int writeMsgSetSendDelay(const Message &msg, bool isSendToDevice);
    int writeMsgSetNullRad(const Message &msg);
    int writeMsgSetDomTraRot(const Message &msg, int bitNo);

    // The device index that messages read from the device carry.
    int getDevIdx() const;

    // The noise since the last good line. Reading thread only.
    NoiseJudge mNoiseJudge;
    // Bytes given back to the next read, [mHeldPos, mHeldLen) of mHeld: those
    // of a broken line that may start the next one. Reading thread only.
    uint8_t mHeld[32] = {};
    int mHeldPos = 0;
    int mHeldLen = 0;
};
