#include "message_records.h"

#include <cstring>

namespace {

// A character array as it is on the wire.
void writeChars(WireWriter &out, const char *buf, std::size_t size) {
    out.bytes(buf, size);
}

// A character array from the wire, all its bytes as they came: a text may
// fill its array without a NUL, so every reader of these texts bounds them by
// the array's size.
void readChars(WireReader &in, char *buf, std::size_t size) {
    in.bytes(buf, size);
}

// The staging buffer of writeFields and readFields holds any part record.
constexpr std::size_t PART_IMAGE = 256;
static_assert(sizeof(ZvBasicSettings) <= PART_IMAGE && sizeof(ZvAdvSens) <= PART_IMAGE &&
              sizeof(ZvAdvancedSettings) <= PART_IMAGE && sizeof(ZvKeyAssignment) <= PART_IMAGE);

// Writes a part record as its bytes, with every number member put in wire
// order at the offset of its field table. A record travels whole: the bool
// bytes and the bytes no member covers (padding, where a caller may keep
// bytes of its own) go out as the record holds them.
template <std::size_t N>
void writeFields(WireWriter &out, const void *rec, std::size_t recSize, const ZvField (&fields)[N],
                 std::size_t fieldBase = 0) {
    unsigned char img[PART_IMAGE];
    std::memcpy(img, static_cast<const unsigned char *>(rec) + fieldBase, recSize);
    for (const ZvField &f : fields) {
        WireWriter at(img + f.mOffset - fieldBase, recSize - (f.mOffset - fieldBase));
        switch (f.mType) {
            case ZvFieldType::BOOL: break;
            case ZvFieldType::INT16: at.i16(static_cast<int16_t>(getFieldValue(rec, f))); break;
            case ZvFieldType::INT32: at.i32(getFieldValue(rec, f)); break;
        }
    }
    out.bytes(img, recSize);
}

// The other way: the record takes the wire's bytes whole (bool bytes and
// padding as they came; a ZvBool holds any byte), then every number member
// its value from wire order.
template <std::size_t N>
void readFields(WireReader &in, void *rec, std::size_t recSize, const ZvField (&fields)[N],
                std::size_t fieldBase = 0) {
    unsigned char img[PART_IMAGE];
    in.bytes(img, recSize);
    std::memcpy(static_cast<unsigned char *>(rec) + fieldBase, img, recSize);
    for (const ZvField &f : fields) {
        WireReader at(img + f.mOffset - fieldBase, recSize - (f.mOffset - fieldBase));
        switch (f.mType) {
            case ZvFieldType::BOOL: break;
            // Every value read from its own width fits its member.
            case ZvFieldType::INT16: setFieldValue(rec, f, at.i16()); break;
            case ZvFieldType::INT32: setFieldValue(rec, f, at.i32()); break;
        }
    }
}

}  // namespace

void writeRecord(WireWriter &out, const ZvDevInfo &rec) {
    out.i32(rec.mId);
    writeChars(out, rec.mSerialNo, sizeof(rec.mSerialNo));
    writeChars(out, rec.mDescrptn, sizeof(rec.mDescrptn));
}

void readRecord(WireReader &in, ZvDevInfo &rec) {
    rec.mId = in.i32();
    readChars(in, rec.mSerialNo, sizeof(rec.mSerialNo));
    readChars(in, rec.mDescrptn, sizeof(rec.mDescrptn));
}

void writeRecord(WireWriter &out, const ZvVersion &rec) {
    writeChars(out, rec.mVrsn, sizeof(rec.mVrsn));
    writeChars(out, rec.mPath, sizeof(rec.mPath));
}

void readRecord(WireReader &in, ZvVersion &rec) {
    readChars(in, rec.mVrsn, sizeof(rec.mVrsn));
    readChars(in, rec.mPath, sizeof(rec.mPath));
}

void writeRecord(WireWriter &out, const ZvFgAppl &rec) {
    writeChars(out, rec.mName, sizeof(rec.mName));
    writeChars(out, rec.mState, sizeof(rec.mState));
}

void readRecord(WireReader &in, ZvFgAppl &rec) {
    readChars(in, rec.mName, sizeof(rec.mName));
    readChars(in, rec.mState, sizeof(rec.mState));
}

void writeRecord(WireWriter &out, const ZvBasicSettings &rec) {
    writeFields(out, &rec, sizeof(rec), ZV_BASIC_FIELDS);
}

void readRecord(WireReader &in, ZvBasicSettings &rec) {
    readFields(in, &rec, sizeof(rec), ZV_BASIC_FIELDS);
}

void writeRecord(WireWriter &out, const ZvAdvSens &rec) {
    writeFields(out, &rec, sizeof(rec), ZV_ADV_SENS_FIELDS);
}

void readRecord(WireReader &in, ZvAdvSens &rec) {
    readFields(in, &rec, sizeof(rec), ZV_ADV_SENS_FIELDS);
}

// The advanced settings begin with the six axis sensitivities; their field
// table lists the members behind them, at offsets from the record's start.
void writeRecord(WireWriter &out, const ZvAdvancedSettings &rec) {
    writeRecord(out, rec.mSens);
    writeFields(out, &rec, sizeof(rec) - sizeof(ZvAdvSens), ZV_ADVANCED_FIELDS, sizeof(ZvAdvSens));
}

void readRecord(WireReader &in, ZvAdvancedSettings &rec) {
    readRecord(in, rec.mSens);
    readFields(in, &rec, sizeof(rec) - sizeof(ZvAdvSens), ZV_ADVANCED_FIELDS, sizeof(ZvAdvSens));
}

void writeRecord(WireWriter &out, const ZvKeyAssignment &rec) {
    writeFields(out, &rec, sizeof(rec), ZV_KEY_FIELDS);
}

void readRecord(WireReader &in, ZvKeyAssignment &rec) {
    readFields(in, &rec, sizeof(rec), ZV_KEY_FIELDS);
}

void writeRecord(WireWriter &out, const ZvFunc &rec) {
    out.i32(rec.mIdx);
    writeChars(out, rec.mName, sizeof(rec.mName));
    writeChars(out, rec.mFunc, sizeof(rec.mFunc));
}

void readRecord(WireReader &in, ZvFunc &rec) {
    rec.mIdx = in.i32();
    readChars(in, rec.mName, sizeof(rec.mName));
    readChars(in, rec.mFunc, sizeof(rec.mFunc));
}

void writeRecord(WireWriter &out, const ZvDevPars &rec) {
    writeChars(out, rec.mName, sizeof(rec.mName));
    writeChars(out, rec.mFileName, sizeof(rec.mFileName));
    writeRecord(out, rec.mBs);
    writeRecord(out, rec.mAs);
    writeRecord(out, rec.mKa);
    out.i32(rec.mSysFuncNum);
    out.i32(rec.mApplExecLoadCfgNum);
    for (const ZvFunc &f : rec.mFuncList)
        writeRecord(out, f);
}

void readRecord(WireReader &in, ZvDevPars &rec) {
    readChars(in, rec.mName, sizeof(rec.mName));
    readChars(in, rec.mFileName, sizeof(rec.mFileName));
    readRecord(in, rec.mBs);
    readRecord(in, rec.mAs);
    readRecord(in, rec.mKa);
    rec.mSysFuncNum = in.i32();
    rec.mApplExecLoadCfgNum = in.i32();
    for (ZvFunc &f : rec.mFuncList)
        readRecord(in, f);
}
