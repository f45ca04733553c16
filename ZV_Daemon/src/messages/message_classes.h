// Every message class: the generic body classes, the classes with a body of
// their own, and the 191 concrete classes, one per type id that has a class.
//
// The concrete classes that add nothing to their base but the type id are
// generated from the catalogue (message_table.h); the others are written out
// below.  Every class is built the same way:
//
//   MsgGetSens get(devIdx);                          // a request, mTrnIdx 127
//   MsgDtaSens reply(devIdx, trnIdx, errCode, tra, rot);  // head, then body
//
// that is: device index, transceiver index, result code, then the body values
// in body order.  Values not given start at 0, texts empty.  Texts are cut so
// that their terminating NUL always fits in the field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <utility>

#include "message.h"
#include "message_records.h"
#include "zv_dev_pars.h"

// ---- generic body classes: never built alone, no type id of their own ----

class MsgBool : public Message {
public:
    bool mIsSet = false;  // on the wire one byte; any non-zero byte reads true

    explicit MsgBool(MsgType type, int devIdx = -1, int trnIdx = NO_TRN_IDX, int errCode = 0,
                     bool isSet = false)
        : Message(type, 1, devIdx, trnIdx, errCode), mIsSet(isSet) {}
    std::string toString(const std::string &prefix = "") const override;
    int bodySize() const override { return 1; }
    int size() const override { return static_cast<int>(sizeof(MsgBool)); }

protected:
    void writeBody(WireWriter &out) const override { out.boolean(mIsSet); }
    void readBody(WireReader &in) override { mIsSet = in.boolean(); }
};

class MsgBitmask : public Message {
public:
    uint8_t mBitmask = 0;

    explicit MsgBitmask(MsgType type, int devIdx = -1, int trnIdx = NO_TRN_IDX, int errCode = 0,
                        uint8_t bitmask = 0)
        : Message(type, 1, devIdx, trnIdx, errCode), mBitmask(bitmask) {}
    std::string toString(const std::string &prefix = "") const override;
    int bodySize() const override { return 1; }
    int size() const override { return static_cast<int>(sizeof(MsgBitmask)); }

protected:
    void writeBody(WireWriter &out) const override { out.u8(mBitmask); }
    void readBody(WireReader &in) override { mBitmask = in.u8(); }
};

class MsgInt : public Message {
public:
    int32_t mVal = 0;

    explicit MsgInt(MsgType type, int devIdx = -1, int trnIdx = NO_TRN_IDX, int errCode = 0,
                    int32_t val = 0)
        : Message(type, 4, devIdx, trnIdx, errCode), mVal(val) {}
    std::string toString(const std::string &prefix = "") const override;
    int bodySize() const override { return 4; }
    int size() const override { return static_cast<int>(sizeof(MsgInt)); }

protected:
    void writeBody(WireWriter &out) const override { out.i32(mVal); }
    void readBody(WireReader &in) override { mVal = in.i32(); }
};

class MsgTwoInts : public Message {
public:
    int32_t mVal1 = 0;
    int32_t mVal2 = 0;

    explicit MsgTwoInts(MsgType type, int devIdx = -1, int trnIdx = NO_TRN_IDX, int errCode = 0,
                        int32_t val1 = 0, int32_t val2 = 0)
        : Message(type, 8, devIdx, trnIdx, errCode), mVal1(val1), mVal2(val2) {}
    std::string toString(const std::string &prefix = "") const override;
    int bodySize() const override { return 8; }
    int size() const override { return static_cast<int>(sizeof(MsgTwoInts)); }

protected:
    void writeBody(WireWriter &out) const override;
    void readBody(WireReader &in) override;
};

class MsgThreeInts : public Message {
public:
    int32_t mVal1 = 0;
    int32_t mVal2 = 0;
    int32_t mVal3 = 0;

    explicit MsgThreeInts(MsgType type, int devIdx = -1, int trnIdx = NO_TRN_IDX, int errCode = 0,
                          int32_t val1 = 0, int32_t val2 = 0, int32_t val3 = 0)
        : Message(type, 12, devIdx, trnIdx, errCode), mVal1(val1), mVal2(val2), mVal3(val3) {}
    std::string toString(const std::string &prefix = "") const override;
    int bodySize() const override { return 12; }
    int size() const override { return static_cast<int>(sizeof(MsgThreeInts)); }

protected:
    void writeBody(WireWriter &out) const override;
    void readBody(WireReader &in) override;
};

class MsgCharBuf : public Message {
public:
    static constexpr int BUF_LEN = 256;
    char mBuf[BUF_LEN] = {};
    // Never on the wire and never written: stays 0 right behind the field, so
    // that code taking mBuf as a C string stops here even when a peer filled
    // the whole field.  The other text fields have one alike.
    char mBufEnd = 0;

    // text is cut to BUF_LEN - 1 characters.
    explicit MsgCharBuf(MsgType type, int devIdx = -1, int trnIdx = NO_TRN_IDX, int errCode = 0,
                        const std::string &text = "")
        : Message(type, BUF_LEN, devIdx, trnIdx, errCode) {
        setBuf(text);
    }
    void setBuf(const std::string &text) { copyText(mBuf, sizeof(mBuf), text); }
    // The text up to its NUL, never beyond the field.
    std::string getBuf() const { return boundedText(mBuf, sizeof(mBuf)); }

    std::string toString(const std::string &prefix = "") const override;
    int bodySize() const override { return BUF_LEN; }
    int size() const override { return static_cast<int>(sizeof(MsgCharBuf)); }

protected:
    void writeBody(WireWriter &out) const override { out.bytes(mBuf, sizeof(mBuf)); }
    void readBody(WireReader &in) override { in.bytes(mBuf, sizeof(mBuf)); }
};

class MsgSetDtaState : public Message {
public:
    static constexpr int APPL_LEN = 32;
    static constexpr int STATE_LEN = 32;
    char mAppl[APPL_LEN] = {};
    char mApplEnd = 0;  // see MsgCharBuf::mBufEnd
    char mState[STATE_LEN] = {};
    char mStateEnd = 0;

    explicit MsgSetDtaState(MsgType type, int devIdx = -1, int trnIdx = NO_TRN_IDX, int errCode = 0,
                            const std::string &appl = "", const std::string &state = "")
        : Message(type, APPL_LEN + STATE_LEN, devIdx, trnIdx, errCode) {
        setAppl(appl);
        setState(state);
    }
    void setAppl(const std::string &text) { copyText(mAppl, sizeof(mAppl), text); }
    void setState(const std::string &text) { copyText(mState, sizeof(mState), text); }
    std::string getAppl() const { return boundedText(mAppl, sizeof(mAppl)); }
    std::string getState() const { return boundedText(mState, sizeof(mState)); }

    std::string toString(const std::string &prefix = "") const override;
    int bodySize() const override { return APPL_LEN + STATE_LEN; }
    int size() const override { return static_cast<int>(sizeof(MsgSetDtaState)); }

protected:
    void writeBody(WireWriter &out) const override;
    void readBody(WireReader &in) override;
};

// ---- concrete classes with a body of their own ----

// One value per LED for 33 LEDs (SET_LEDS_EX; DTA_LEDS_EX derives from it).
class MsgSetLedsEx : public Message {
public:
    static constexpr int TYPE = SET_LEDS_EX;
    static constexpr int LED_NUM = 33;
    char mBuf[LED_NUM] = {};

    explicit MsgSetLedsEx(int devIdx = -1, int trnIdx = NO_TRN_IDX, int errCode = 0)
        : Message(SET_LEDS_EX, LED_NUM, devIdx, trnIdx, errCode) {}
    std::string toString(const std::string &prefix = "") const override;
    int bodySize() const override { return LED_NUM; }
    int size() const override { return static_cast<int>(sizeof(MsgSetLedsEx)); }

protected:
    // For the classes that share this body under another type id.
    explicit MsgSetLedsEx(MsgType type, int devIdx = -1, int trnIdx = NO_TRN_IDX, int errCode = 0)
        : Message(type, LED_NUM, devIdx, trnIdx, errCode) {}
    void writeBody(WireWriter &out) const override { out.bytes(mBuf, sizeof(mBuf)); }
    void readBody(WireReader &in) override { in.bytes(mBuf, sizeof(mBuf)); }
};

// The motion message: one motion sample, or one event with all axes 0.
// Nothing derives from it, so that asStdData can tell it by its exact type.
class MsgDtaStdData final : public Message {
public:
    static constexpr int TYPE = DTA_STD_DATA;
    int16_t mX = 0;  // translations
    int16_t mY = 0;
    int16_t mZ = 0;
    int16_t mA = 0;  // rotations about x, y, z
    int16_t mB = 0;
    int16_t mC = 0;
    int32_t mTraLmh = 0;  // level bits of the translation axes
    int32_t mRotLmh = 0;  // level bits of the rotation axes
    int32_t mEvent = NOTHING_CHANGED;

    // A zero motion sample.
    MsgDtaStdData() : MsgDtaStdData(-1, NO_TRN_IDX, 0) {}
    MsgDtaStdData(int devIdx, int trnIdx, int errCode)
        : Message(DTA_STD_DATA, 24, devIdx, trnIdx, errCode) {}
    // An event for the clients: axes and level bits 0.
    MsgDtaStdData(int devIdx, int event)
        : Message(DTA_STD_DATA, 24, devIdx, NO_TRN_IDX, 0), mEvent(event) {}

    std::string toString(const std::string &prefix = "") const override;
    int bodySize() const override { return 24; }
    int size() const override { return static_cast<int>(sizeof(MsgDtaStdData)); }

    // A device's reading thread makes one sample a frame and frees it once
    // it is sent: while a thread holds a KeptMemory, it keeps the last
    // sample's memory it freed for the next it makes, so that motion costs
    // no allocation. Other threads keep nothing. The kept memory is no
    // object of the thread with a destructor: the C library holds a shared
    // library that made such an object loaded until its thread ends, so a
    // host thread that took a sample would keep the client libraries from
    // being unloaded.
    class KeptMemory {
    public:
        KeptMemory();
        ~KeptMemory();
        KeptMemory(const KeptMemory &) = delete;
        KeptMemory &operator=(const KeptMemory &) = delete;
    };
    static void *operator new(std::size_t size);
    static void operator delete(void *p, std::size_t size) noexcept;

protected:
    void writeBody(WireWriter &out) const override;
    void readBody(WireReader &in) override;
};

// The value shapes a message may have, each null unless the message has it:
// the readers of a setting's value switch on the type and take the shape
// that type carries.
struct MsgShapes {
    const MsgInt *mOne;
    const MsgTwoInts *mTwo;
    const MsgThreeInts *mThree;
    const MsgBool *mFlag;
    const MsgBitmask *mBits;
};

inline MsgShapes shapesOf(const Message &msg) {
    return {dynamic_cast<const MsgInt *>(&msg), dynamic_cast<const MsgTwoInts *>(&msg),
            dynamic_cast<const MsgThreeInts *>(&msg), dynamic_cast<const MsgBool *>(&msg),
            dynamic_cast<const MsgBitmask *>(&msg)};
}

// msg as the motion message it is, or nullptr: one comparison of its type
// on every frame, where a cast would search the class tree.
inline MsgDtaStdData *asStdData(Message *msg) {
    return msg != nullptr && typeid(*msg) == typeid(MsgDtaStdData)
               ? static_cast<MsgDtaStdData *>(msg)
               : nullptr;
}

// Raw sensor data: per sensor 1 to 7 LED high, LED low, PSD high, PSD low.
class MsgDtaRawData : public Message {
public:
    static constexpr int TYPE = DTA_RAW_DATA;
    static constexpr int BUF_LEN = 28;
    uint8_t mBuf[BUF_LEN] = {};

    explicit MsgDtaRawData(int devIdx = -1, int trnIdx = NO_TRN_IDX, int errCode = 0)
        : Message(DTA_RAW_DATA, BUF_LEN, devIdx, trnIdx, errCode) {}
    std::string toString(const std::string &prefix = "") const override;
    int bodySize() const override { return BUF_LEN; }
    int size() const override { return static_cast<int>(sizeof(MsgDtaRawData)); }

protected:
    void writeBody(WireWriter &out) const override { out.bytes(mBuf, sizeof(mBuf)); }
    void readBody(WireReader &in) override { in.bytes(mBuf, sizeof(mBuf)); }
};

class MsgDtaDevInfo : public Message, public ZvDevInfo {
public:
    static constexpr int TYPE = DTA_DEV_INFO;

    explicit MsgDtaDevInfo(int devIdx = -1, int trnIdx = NO_TRN_IDX, int errCode = 0)
        : Message(DTA_DEV_INFO, sizeof(ZvDevInfo), devIdx, trnIdx, errCode) {}
    MsgDtaDevInfo(int devIdx, int trnIdx, int errCode, const ZvDevInfo &info)
        : Message(DTA_DEV_INFO, sizeof(ZvDevInfo), devIdx, trnIdx, errCode), ZvDevInfo(info) {}
    std::string toString(const std::string &prefix = "") const override;
    int bodySize() const override { return static_cast<int>(sizeof(ZvDevInfo)); }
    int size() const override { return static_cast<int>(sizeof(MsgDtaDevInfo)); }

protected:
    void writeBody(WireWriter &out) const override {
        writeRecord(out, static_cast<const ZvDevInfo &>(*this));
    }
    void readBody(WireReader &in) override { readRecord(in, static_cast<ZvDevInfo &>(*this)); }
};

class MsgDtaDmnVrsn : public Message, public ZvVersion {
public:
    static constexpr int TYPE = DTA_DMN_VRSN;

    explicit MsgDtaDmnVrsn(int devIdx = -1, int trnIdx = NO_TRN_IDX, int errCode = 0)
        : Message(DTA_DMN_VRSN, sizeof(ZvVersion), devIdx, trnIdx, errCode) {}
    MsgDtaDmnVrsn(int devIdx, int trnIdx, int errCode, const ZvVersion &version)
        : Message(DTA_DMN_VRSN, sizeof(ZvVersion), devIdx, trnIdx, errCode), ZvVersion(version) {}
    std::string toString(const std::string &prefix = "") const override;
    int bodySize() const override { return static_cast<int>(sizeof(ZvVersion)); }
    int size() const override { return static_cast<int>(sizeof(MsgDtaDmnVrsn)); }

protected:
    void writeBody(WireWriter &out) const override {
        writeRecord(out, static_cast<const ZvVersion &>(*this));
    }
    void readBody(WireReader &in) override { readRecord(in, static_cast<ZvVersion &>(*this)); }
};

class MsgDtaFgAppl : public Message, public ZvFgAppl {
public:
    static constexpr int TYPE = DTA_FG_APPL;

    explicit MsgDtaFgAppl(int devIdx = -1, int trnIdx = NO_TRN_IDX, int errCode = 0)
        : Message(DTA_FG_APPL, sizeof(ZvFgAppl), devIdx, trnIdx, errCode) {}
    MsgDtaFgAppl(int devIdx, int trnIdx, int errCode, const ZvFgAppl &appl)
        : Message(DTA_FG_APPL, sizeof(ZvFgAppl), devIdx, trnIdx, errCode), ZvFgAppl(appl) {}
    std::string toString(const std::string &prefix = "") const override;
    int bodySize() const override { return static_cast<int>(sizeof(ZvFgAppl)); }
    int size() const override { return static_cast<int>(sizeof(MsgDtaFgAppl)); }

protected:
    void writeBody(WireWriter &out) const override {
        writeRecord(out, static_cast<const ZvFgAppl &>(*this));
    }
    void readBody(WireReader &in) override { readRecord(in, static_cast<ZvFgAppl &>(*this)); }
};

// The pressed keys of a device: bit i = key index i.
class MsgDtaKeyData : public MsgInt {
public:
    static constexpr int TYPE = DTA_KEY_DATA;

    explicit MsgDtaKeyData(int devIdx = -1, int trnIdx = NO_TRN_IDX, int errCode = 0,
                           int32_t keyMask = 0)
        : MsgInt(DTA_KEY_DATA, devIdx, trnIdx, errCode, keyMask) {}
    std::string toString(const std::string &prefix = "") const override;
    int size() const override { return static_cast<int>(sizeof(MsgDtaKeyData)); }
};

// Version numbers a device reports for itself and its parts.
class MsgDtaVersions : public Message {
public:
    static constexpr int TYPE = DTA_VERSIONS;
    int32_t mDevice = 0;
    int32_t mMainBoard = 0;
    int32_t mDsplBoard = 0;
    int32_t mBallBoard = 0;
    int32_t mRamImg = 0;

    explicit MsgDtaVersions(int devIdx = -1, int trnIdx = NO_TRN_IDX, int errCode = 0,
                            int32_t device = 0, int32_t mainBoard = 0, int32_t dsplBoard = 0,
                            int32_t ballBoard = 0, int32_t ramImg = 0)
        : Message(DTA_VERSIONS, 20, devIdx, trnIdx, errCode), mDevice(device),
          mMainBoard(mainBoard), mDsplBoard(dsplBoard), mBallBoard(ballBoard), mRamImg(ramImg) {}
    std::string toString(const std::string &prefix = "") const override;
    int bodySize() const override { return 20; }
    int size() const override { return static_cast<int>(sizeof(MsgDtaVersions)); }

protected:
    void writeBody(WireWriter &out) const override;
    void readBody(WireReader &in) override;
};

// A text at a position of the device's display, in a colour.
class MsgSetDsplString : public Message {
public:
    static constexpr int TYPE = SET_DSPL_STRING;
    static constexpr int BUF_LEN = 40;
    char mBuf[BUF_LEN] = {};
    char mBufEnd = 0;  // see MsgCharBuf::mBufEnd
    int32_t mRow = 0;
    int32_t mCol = 0;
    int32_t mR = 0;
    int32_t mG = 0;
    int32_t mB = 0;

    explicit MsgSetDsplString(int devIdx = -1, int trnIdx = NO_TRN_IDX, int errCode = 0,
                              const std::string &text = "", int32_t row = 0, int32_t col = 0,
                              int32_t r = 0, int32_t g = 0, int32_t b = 0)
        : Message(SET_DSPL_STRING, 60, devIdx, trnIdx, errCode), mRow(row), mCol(col), mR(r), mG(g),
          mB(b) {
        setBuf(text);
    }
    void setBuf(const std::string &text) { copyText(mBuf, sizeof(mBuf), text); }
    std::string getBuf() const { return boundedText(mBuf, sizeof(mBuf)); }

    std::string toString(const std::string &prefix = "") const override;
    int bodySize() const override { return 60; }
    int size() const override { return static_cast<int>(sizeof(MsgSetDsplString)); }

protected:
    void writeBody(WireWriter &out) const override;
    void readBody(WireReader &in) override;
};

// One line of a firmware file for a device's boot loader.
class MsgSetBlLine : public Message {
public:
    static constexpr int TYPE = SET_BL_LINE;
    static constexpr int BUF_LEN = 83;
    char mBuf[BUF_LEN] = {};

    explicit MsgSetBlLine(int devIdx = -1, int trnIdx = NO_TRN_IDX, int errCode = 0)
        : Message(SET_BL_LINE, BUF_LEN, devIdx, trnIdx, errCode) {}
    std::string toString(const std::string &prefix = "") const override;
    int bodySize() const override { return BUF_LEN; }
    int size() const override { return static_cast<int>(sizeof(MsgSetBlLine)); }

protected:
    void writeBody(WireWriter &out) const override { out.bytes(mBuf, sizeof(mBuf)); }
    void readBody(WireReader &in) override { in.bytes(mBuf, sizeof(mBuf)); }
};

// One part of a RAM page, as the bytes go to the device.
class MsgWriteRamPage : public Message {
public:
    static constexpr int TYPE = WRITE_RAM_PAGE;
    static constexpr int BUF_LEN = 69;
    uint8_t mBuf[BUF_LEN] = {};

    explicit MsgWriteRamPage(int devIdx = -1, int trnIdx = NO_TRN_IDX, int errCode = 0)
        : Message(WRITE_RAM_PAGE, BUF_LEN, devIdx, trnIdx, errCode) {}
    std::string toString(const std::string &prefix = "") const override;
    int bodySize() const override { return BUF_LEN; }
    int size() const override { return static_cast<int>(sizeof(MsgWriteRamPage)); }

protected:
    void writeBody(WireWriter &out) const override { out.bytes(mBuf, sizeof(mBuf)); }
    void readBody(WireReader &in) override { in.bytes(mBuf, sizeof(mBuf)); }
};

// The parameter-record messages.  The record is the body; printed by the
// record's printer.  Rec is the record, Member its name in the message.
#define ZV_MSG_RECORD_CLASS(NAME, Cls, Rec, member)                                                \
    class Cls : public Message {                                                                   \
    public:                                                                                        \
        static constexpr int TYPE = NAME;                                                          \
        Rec member;                                                                                \
                                                                                                   \
        explicit Cls(int devIdx = -1, int trnIdx = NO_TRN_IDX, int errCode = 0)                    \
            : Message(NAME, static_cast<int>(sizeof(Rec)), devIdx, trnIdx, errCode) {}             \
        Cls(int devIdx, int trnIdx, int errCode, const Rec &rec)                                   \
            : Message(NAME, static_cast<int>(sizeof(Rec)), devIdx, trnIdx, errCode), member(rec) { \
        }                                                                                          \
        std::string toString(const std::string &prefix = "") const override;                       \
        int bodySize() const override { return static_cast<int>(sizeof(Rec)); }                    \
        int size() const override { return static_cast<int>(sizeof(Cls)); }                        \
                                                                                                   \
    protected:                                                                                     \
        void writeBody(WireWriter &out) const override { writeRecord(out, member); }               \
        void readBody(WireReader &in) override { readRecord(in, member); }                         \
    };

ZV_MSG_RECORD_CLASS(SET_DEV_PARS, MsgSetDevPars, ZvDevPars, mDevPars)
ZV_MSG_RECORD_CLASS(DTA_DEV_PARS, MsgDtaDevPars, ZvDevPars, mDevPars)
ZV_MSG_RECORD_CLASS(SET_BS_DEV_PARS, MsgSetBsDevPars, ZvBasicSettings, mBs)
ZV_MSG_RECORD_CLASS(DTA_BS_DEV_PARS, MsgDtaBsDevPars, ZvBasicSettings, mBs)
ZV_MSG_RECORD_CLASS(SET_AS_DEV_PARS, MsgSetAsDevPars, ZvAdvancedSettings, mAs)
ZV_MSG_RECORD_CLASS(DTA_AS_DEV_PARS, MsgDtaAsDevPars, ZvAdvancedSettings, mAs)
ZV_MSG_RECORD_CLASS(SET_ADV_SENS, MsgSetAdvSens, ZvAdvSens, mSens)
ZV_MSG_RECORD_CLASS(DTA_ADV_SENS, MsgDtaAdvSens, ZvAdvSens, mSens)
#undef ZV_MSG_RECORD_CLASS

// ---- the concrete classes generated from the catalogue ----

// A class without body directly under Message.
#define ZV_MSG_GEN_Message(NAME, Cls)                                                              \
    class Cls : public Message {                                                                   \
    public:                                                                                        \
        static constexpr int TYPE = NAME;                                                          \
        explicit Cls(int devIdx = -1, int trnIdx = NO_TRN_IDX, int errCode = 0)                    \
            : Message(NAME, 0, devIdx, trnIdx, errCode) {}                                         \
        int size() const override { return static_cast<int>(sizeof(Cls)); }                        \
    };

// A class under a generic body class: head values, then the body values.
#define ZV_MSG_GEN_BODY(NAME, Cls, Base)                                                           \
    class Cls : public Base {                                                                      \
    public:                                                                                        \
        static constexpr int TYPE = NAME;                                                          \
        Cls() : Base(NAME) {}                                                                      \
        template <class... Vals>                                                                   \
        explicit Cls(int devIdx, Vals &&...vals)                                                   \
            : Base(NAME, devIdx, std::forward<Vals>(vals)...) {}                                   \
        int size() const override { return static_cast<int>(sizeof(Cls)); }                        \
    };

#define ZV_MSG_GEN_MsgBool(NAME, Cls) ZV_MSG_GEN_BODY(NAME, Cls, MsgBool)
#define ZV_MSG_GEN_MsgBitmask(NAME, Cls) ZV_MSG_GEN_BODY(NAME, Cls, MsgBitmask)
#define ZV_MSG_GEN_MsgInt(NAME, Cls) ZV_MSG_GEN_BODY(NAME, Cls, MsgInt)
#define ZV_MSG_GEN_MsgTwoInts(NAME, Cls) ZV_MSG_GEN_BODY(NAME, Cls, MsgTwoInts)
#define ZV_MSG_GEN_MsgThreeInts(NAME, Cls) ZV_MSG_GEN_BODY(NAME, Cls, MsgThreeInts)
#define ZV_MSG_GEN_MsgCharBuf(NAME, Cls) ZV_MSG_GEN_BODY(NAME, Cls, MsgCharBuf)
#define ZV_MSG_GEN_MsgSetDtaState(NAME, Cls) ZV_MSG_GEN_BODY(NAME, Cls, MsgSetDtaState)
#define ZV_MSG_GEN_MsgSetLedsEx(NAME, Cls) ZV_MSG_GEN_BODY(NAME, Cls, MsgSetLedsEx)

#define ZV_MSG_DECL_GEN(NAME, Cls, Base) ZV_MSG_GEN_##Base(NAME, Cls)
#define ZV_MSG_DECL_OWN(NAME, Cls, Base)
#define ZV_MSG_DECL(id, NAME, Cls, Base, Kind, Reply) ZV_MSG_DECL_##Kind(NAME, Cls, Base)

ZV_MESSAGE_TABLE(ZV_MSG_DECL)

#undef ZV_MSG_DECL
#undef ZV_MSG_DECL_OWN
#undef ZV_MSG_DECL_GEN
#undef ZV_MSG_GEN_MsgBool
#undef ZV_MSG_GEN_MsgBitmask
#undef ZV_MSG_GEN_MsgInt
#undef ZV_MSG_GEN_MsgTwoInts
#undef ZV_MSG_GEN_MsgThreeInts
#undef ZV_MSG_GEN_MsgCharBuf
#undef ZV_MSG_GEN_MsgSetDtaState
#undef ZV_MSG_GEN_MsgSetLedsEx
#undef ZV_MSG_GEN_BODY
#undef ZV_MSG_GEN_Message
