/*
 * Gives the message classes their text dumps and their wire bodies. Message builds and parses an
 * image through the virtual writeBody and readBody; the bytes carry no field tags, so the two
 * methods of a class must go through the same fields in the same order and widths. A dump starts
 * from the head lines of Message::toString and appends the body to them. Motion samples also have
 * their own allocation, which reuses one block per thread while a KeptMemory scope is open.
 */
#include "message_classes.h"

#include <cstdio>

#include "zv_dev_pars_printer.h"
#include "util.h"
#include "zvplat/thread_slot.h"

namespace {

std::string line(const std::string &prefix, const char *label, const std::string &value) {
    // The line break comes first because the head dump ends without one; calls can so be chained
    // with + and leave no break at the end.
    return "\n" + prefix + label + value;
}

std::string line(const std::string &prefix, const char *label, long long value) {
    return line(prefix, label, std::to_string(value));
}

}  // namespace

// ---- generic body classes ----

std::string MsgBool::toString(const std::string &prefix) const {
    return Message::toString(prefix) + line(prefix, "  mIsSet: ", mIsSet ? "true" : "false");
}

std::string MsgBitmask::toString(const std::string &prefix) const {
    return Message::toString(prefix) + line(prefix, "mBitmask: ", Util::getBitString(mBitmask));
}

std::string MsgInt::toString(const std::string &prefix) const {
    return Message::toString(prefix) + line(prefix, "    mVal: ", mVal);
}

std::string MsgTwoInts::toString(const std::string &prefix) const {
    return Message::toString(prefix) + line(prefix, "   mVal1: ", mVal1) +
           line(prefix, "   mVal2: ", mVal2);
}

// Eight bytes: mVal1 at body offset 0 and mVal2 at 4, which is 28 and 32 in an image with its
// head.
void MsgTwoInts::writeBody(WireWriter &out) const {
    out.i32(mVal1);
    out.i32(mVal2);
}

// fromBytes hands over a full body even when the image was short, having filled the gap from the
// present values: after a 4-byte body mVal1 is new and mVal2 is unchanged.
void MsgTwoInts::readBody(WireReader &in) {
    mVal1 = in.i32();
    mVal2 = in.i32();
}

std::string MsgThreeInts::toString(const std::string &prefix) const {
    return Message::toString(prefix) + line(prefix, "mVal1: ", mVal1) +
           line(prefix, "mVal2: ", mVal2) + line(prefix, "mVal3: ", mVal3);
}

void MsgThreeInts::writeBody(WireWriter &out) const {
    out.i32(mVal1);
    out.i32(mVal2);
    out.i32(mVal3);
}

void MsgThreeInts::readBody(WireReader &in) {
    mVal1 = in.i32();
    mVal2 = in.i32();
    mVal3 = in.i32();
}

std::string MsgCharBuf::toString(const std::string &prefix) const {
    // The head lines get four more spaces than the body line, whose label is padded to match:
    // "mBodyLen" ends at column 4 + 8 and "mBuf" at 8 + 4, so the colons line up.
    return Message::toString(prefix + "    ") + line(prefix, "        mBuf: ", getBuf());
}

std::string MsgSetDtaState::toString(const std::string &prefix) const {
    return Message::toString(prefix) + line(prefix, " mAppl: ", getAppl()) +
           line(prefix, "mState: ", getState());
}

void MsgSetDtaState::writeBody(WireWriter &out) const {
    // The whole array goes out, not just its text, so mState starts at the same offset however
    // short the text in mAppl is.
    out.bytes(mAppl, sizeof(mAppl));
    out.bytes(mState, sizeof(mState));
}

void MsgSetDtaState::readBody(WireReader &in) {
    in.bytes(mAppl, sizeof(mAppl));
    in.bytes(mState, sizeof(mState));
}

// ---- classes with a body of their own ----

std::string MsgSetLedsEx::toString(const std::string &prefix) const {
    std::string leds;
    // The cast fixes the sign whatever the platform's plain char is: a byte 0xFF prints as -1
    // everywhere.
    for (char c : mBuf)
        leds += std::to_string(static_cast<signed char>(c)) + " ";
    return Message::toString(prefix + "    ") + line(prefix, "        mBuf: ", leds);
}

namespace {

// Whether this thread holds a KeptMemory, and the memory of the last motion
// sample it freed since, in one value: null while it holds none, the address
// of gKeepingMark while it holds one with nothing freed, else the memory kept.
// Nothing to do when a thread ends: the memory is kept only inside the scope.
char gKeepingMark;
zvplat::ThreadSlot<void *> tKeptStdData;

// Just the address counts, as a value no heap block can have; the char behind it is never read.
void *keepingMark() {
    return &gKeepingMark;
}

}  // namespace

// Open one scope at a time per thread and end it on the same thread. The slot is overwritten
// without a look at it, so a second scope would lose a block already kept, and its end would
// switch keeping off for the first.
MsgDtaStdData::KeptMemory::KeptMemory() {
    tKeptStdData = keepingMark();
}

MsgDtaStdData::KeptMemory::~KeptMemory() {
    void *const kept = tKeptStdData;
    // From here on samples freed by this thread go back to the heap.
    tKeptStdData = nullptr;
    // The mark is the address of a static object and must not reach operator delete.
    if (kept != keepingMark())
        ::operator delete(kept);
}

[[gnu::hot]] void *MsgDtaStdData::operator new(std::size_t size) {
    void *const kept = tKeptStdData;
    // The size test sends a larger derived class to the heap, as the kept block has room for a
    // MsgDtaStdData and no more.
    if (size == sizeof(MsgDtaStdData) && kept != nullptr && kept != keepingMark()) {
        // The block has an owner again. Were it left in the slot, the next new would hand the same
        // memory to a second live object.
        tKeptStdData = keepingMark();
        return kept;
    }
    return ::operator new(size);
}

[[gnu::hot]] void MsgDtaStdData::operator delete(void *p, std::size_t size) noexcept {
    // Keeps a block only when the slot holds the mark, that is, inside a scope with nothing kept
    // yet. With samples A and B alive, deleting A keeps its block, deleting B frees B's, and the
    // next new returns A's. Which thread allocated the block does not matter, since all of them
    // come from the global operator new.
    if (p != nullptr && size == sizeof(MsgDtaStdData) && tKeptStdData == keepingMark()) {
        tKeptStdData = p;
        return;
    }
    ::operator delete(p);
}

std::string MsgDtaStdData::toString(const std::string &prefix) const {
    return Message::toString(prefix) + line(prefix, "     mX: ", mX) +
           line(prefix, "     mY: ", mY) + line(prefix, "     mZ: ", mZ) +
           line(prefix, "     mA: ", mA) + line(prefix, "     mB: ", mB) +
           line(prefix, "     mC: ", mC) + line(prefix, "mTraLmh: ", mTraLmh) +
           line(prefix, "mRotLmh: ", mRotLmh) +
           line(prefix, " mEvent: ", keyEventToStr(mEvent) + " - " + std::to_string(mEvent));
}

// Six 16-bit values, then three of 32 bits: 12 + 12 = 24 body bytes, with mTraLmh at offset 12 and
// mEvent at 20. With the head that makes 52 bytes, well within the stack buffer of sendImage.
[[gnu::hot]] void MsgDtaStdData::writeBody(WireWriter &out) const {
    out.i16(mX);
    out.i16(mY);
    out.i16(mZ);
    out.i16(mA);
    out.i16(mB);
    out.i16(mC);
    out.i32(mTraLmh);
    out.i32(mRotLmh);
    out.i32(mEvent);
}

void MsgDtaStdData::readBody(WireReader &in) {
    mX = in.i16();
    mY = in.i16();
    mZ = in.i16();
    mA = in.i16();
    mB = in.i16();
    mC = in.i16();
    mTraLmh = in.i32();
    mRotLmh = in.i32();
    mEvent = in.i32();
}

std::string MsgDtaRawData::toString(const std::string &prefix) const {
    std::string s = Message::toString(prefix);
    for (int n = 1; n <= 7; ++n) {
        // Four bytes per group: n = 3 starts at byte 8, and n = 7 ends at byte 27, so mBuf must
        // hold at least 28 bytes.
        const uint8_t *v = mBuf + 4 * (n - 1);
        char text[128];
        std::snprintf(text, sizeof(text),
                      "LED%d(high): %3d, LED%d(low): %3d, PSD%d(high): %3d, PSD%d(low): %3d", n,
                      v[0], n, v[1], n, v[2], n, v[3]);
        s += "\n" + prefix + text;
    }
    return s;
}

std::string MsgDtaDevInfo::toString(const std::string &prefix) const {
    // The extra space in the head's prefix makes up for "mSerialNo" being one letter longer than
    // "mBodyLen".
    return Message::toString(prefix + " ") + line(prefix, "      mId: ", mId) +
           line(prefix, "mSerialNo: ", getSerialNo()) + line(prefix, "mDescrptn: ", getDescrptn());
}

std::string MsgDtaDmnVrsn::toString(const std::string &prefix) const {
    return Message::toString(prefix) +
           line(prefix, "   mVrsn: ", getVrsn() + "   mPath: " + getPath());
}

std::string MsgDtaFgAppl::toString(const std::string &prefix) const {
    return Message::toString(prefix) + line(prefix, "   mName: ", getName()) +
           line(prefix, "  mState: ", getState());
}

std::string MsgDtaKeyData::toString(const std::string &prefix) const {
    std::string keys = Util::getBitString(mVal);
    // Names follow the bit string in rising index order, so keys held together all show up in one
    // line.
    for (int i = 0; i < 32; ++i) {
        if (Util::isBitSet(mVal, i))
            keys += " " + keyIdxToStr(i);
    }
    return Message::toString(prefix) + line(prefix, "mBitmask: ", keys);
}

std::string MsgDtaVersions::toString(const std::string &prefix) const {
    return Message::toString(prefix) + line(prefix, "   mDevice: ", mDevice) +
           line(prefix, "mMainBoard: ", mMainBoard) + line(prefix, "mDsplBoard: ", mDsplBoard) +
           line(prefix, "mBallBoard: ", mBallBoard) + line(prefix, "   mRamImg: ", mRamImg);
}

void MsgDtaVersions::writeBody(WireWriter &out) const {
    out.i32(mDevice);
    out.i32(mMainBoard);
    out.i32(mDsplBoard);
    out.i32(mBallBoard);
    out.i32(mRamImg);
}

void MsgDtaVersions::readBody(WireReader &in) {
    mDevice = in.i32();
    mMainBoard = in.i32();
    mDsplBoard = in.i32();
    mBallBoard = in.i32();
    mRamImg = in.i32();
}

std::string MsgSetDsplString::toString(const std::string &prefix) const {
    return Message::toString(prefix) + line(prefix, "mBuf: ", getBuf()) +
           line(prefix, "mRow: ", mRow) + line(prefix, "mCol: ", mCol) +
           line(prefix, "  mR: ", mR) + line(prefix, "  mG: ", mG) + line(prefix, "  mB: ", mB) +
           "\n";
}

// The text takes its full array size, so the five integers after it keep fixed offsets and fill
// the last 20 bytes.
void MsgSetDsplString::writeBody(WireWriter &out) const {
    out.bytes(mBuf, sizeof(mBuf));
    out.i32(mRow);
    out.i32(mCol);
    out.i32(mR);
    out.i32(mG);
    out.i32(mB);
}

void MsgSetDsplString::readBody(WireReader &in) {
    in.bytes(mBuf, sizeof(mBuf));
    mRow = in.i32();
    mCol = in.i32();
    mR = in.i32();
    mG = in.i32();
    mB = in.i32();
}

std::string MsgSetBlLine::toString(const std::string &prefix) const {
    std::string text;
    for (char c : mBuf) {
        // Without the unsigned step a byte of 128 or more could be negative where char is signed,
        // and would pass the test for control codes below.
        const auto b = static_cast<unsigned char>(c);
        // The text ends at the first zero byte, or at the end of the array when there is none.
        if (b == 0)
            break;
        // Control codes are spelled out so that they cannot disturb the log: byte 27 becomes
        // "<27>".
        if (b < 32) {
            text += "<" + std::to_string(b) + ">";
        } else {
            text += c;
        }
    }
    return "\n" + Message::toString(prefix) + "\n" + prefix + text;
}

std::string MsgWriteRamPage::toString(const std::string &prefix) const {
    std::string bytes;
    for (uint8_t b : mBuf) {
        char hex[8];
        // The width of 3 also separates the values: 0x0a gives "  a" and 0xff gives " ff", three
        // characters plus the terminator.
        std::snprintf(hex, sizeof(hex), "%3x", static_cast<unsigned>(b));
        bytes += hex;
    }
    return "\n" + Message::toString(prefix) + "\n" + prefix + bytes;
}

// ---- parameter-record messages ----

std::string MsgSetDevPars::toString(const std::string &prefix) const {
    // Names just the file of the record, whereas MsgDtaDevPars passes its record to printDevPars.
    return Message::toString(prefix) + "\n" + prefix +
           boundedText(mDevPars.mFileName, sizeof(mDevPars.mFileName)) + "\n";
}

std::string MsgDtaDevPars::toString(const std::string &prefix) const {
    return Message::toString(prefix) + "\n" + printDevPars(mDevPars, prefix + "  ");
}

std::string MsgSetBsDevPars::toString(const std::string &prefix) const {
    // The set and data messages share a printer for each record type, so a change to
    // printBasicSettings shows in both dumps.
    return Message::toString(prefix) + "\n" + printBasicSettings(mBs, prefix + "  ");
}

std::string MsgDtaBsDevPars::toString(const std::string &prefix) const {
    return Message::toString(prefix) + "\n" + printBasicSettings(mBs, prefix + "  ");
}

std::string MsgSetAsDevPars::toString(const std::string &prefix) const {
    return Message::toString(prefix) + "\n" + printAdvancedSettings(mAs, prefix + "  ");
}

std::string MsgDtaAsDevPars::toString(const std::string &prefix) const {
    return Message::toString(prefix) + "\n" + printAdvancedSettings(mAs, prefix + "  ");
}

std::string MsgSetAdvSens::toString(const std::string &prefix) const {
    return Message::toString(prefix) + "\n" + printAdvSens(mSens, prefix + "  ");
}

std::string MsgDtaAdvSens::toString(const std::string &prefix) const {
    return Message::toString(prefix) + "\n" + printAdvSens(mSens, prefix + "  ");
}
