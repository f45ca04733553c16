// Plain records that travel as message bodies, and their wire images.
//
// ZvDevInfo, ZvVersion and ZvFgAppl are bodies of their own messages and are
// handed unchanged to the client API's callers.  The parameter records come
// from zv_dev_pars.h; their wire images are written here from the records'
// field tables, so that every number is little-endian, and every other byte
// (texts, bools, padding) travels as the record holds it: a record goes
// through whole, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "message_wire.h"
#include "zv_dev_pars.h"

constexpr int ZV_SERIAL_NO_LEN = 16;
constexpr int ZV_DESCRPTN_LEN = 64;
constexpr int ZV_VRSN_LEN = 16;
constexpr int ZV_PATH_LEN = 256;
constexpr int ZV_FG_NAME_LEN = 32;
constexpr int ZV_FG_STATE_LEN = 32;

// A device as the daemon names it to clients (84 bytes).
struct ZvDevInfo {
    int32_t mId = 0;                        // the device's index
    char mSerialNo[ZV_SERIAL_NO_LEN] = {};  // USB serial number
    char mDescrptn[ZV_DESCRPTN_LEN] = {};   // USB description

    // Texts are cut so that the terminating NUL always fits.
    void setSerialNo(const std::string &text) { copyText(mSerialNo, sizeof(mSerialNo), text); }
    void setDescrptn(const std::string &text) { copyText(mDescrptn, sizeof(mDescrptn), text); }
    std::string getSerialNo() const { return boundedText(mSerialNo, sizeof(mSerialNo)); }
    std::string getDescrptn() const { return boundedText(mDescrptn, sizeof(mDescrptn)); }
};

// The daemon's version text and folder (272 bytes).
struct ZvVersion {
    char mVrsn[ZV_VRSN_LEN] = {};
    char mPath[ZV_PATH_LEN] = {};

    void setVrsn(const std::string &text) { copyText(mVrsn, sizeof(mVrsn), text); }
    void setPath(const std::string &text) { copyText(mPath, sizeof(mPath), text); }
    std::string getVrsn() const { return boundedText(mVrsn, sizeof(mVrsn)); }
    std::string getPath() const { return boundedText(mPath, sizeof(mPath)); }
};

// The application in front and its state (64 bytes).
struct ZvFgAppl {
    char mName[ZV_FG_NAME_LEN] = {};
    char mState[ZV_FG_STATE_LEN] = {};

    void setName(const std::string &text) { copyText(mName, sizeof(mName), text); }
    void setState(const std::string &text) { copyText(mState, sizeof(mState), text); }
    std::string getName() const { return boundedText(mName, sizeof(mName)); }
    std::string getState() const { return boundedText(mState, sizeof(mState)); }
};

static_assert(sizeof(ZvDevInfo) == 84);
static_assert(std::is_standard_layout_v<ZvDevInfo>);
static_assert(offsetof(ZvDevInfo, mId) == 0);
static_assert(offsetof(ZvDevInfo, mSerialNo) == 4);
static_assert(offsetof(ZvDevInfo, mDescrptn) == 20);
static_assert(sizeof(ZvVersion) == 272);
static_assert(std::is_standard_layout_v<ZvVersion>);
static_assert(offsetof(ZvVersion, mVrsn) == 0);
static_assert(offsetof(ZvVersion, mPath) == 16);
static_assert(sizeof(ZvFgAppl) == 64);
static_assert(std::is_standard_layout_v<ZvFgAppl>);
static_assert(offsetof(ZvFgAppl, mName) == 0);
static_assert(offsetof(ZvFgAppl, mState) == 32);

// Wire images of the records, exactly sizeof(record) bytes each.  A record
// read from the wire keeps every byte of its character arrays, so a text may
// fill its array without a NUL: read texts with the getters (or another read
// bounded by the array's size), never as NUL-terminated strings.  Bools keep
// their byte and read any non-zero byte as true.
void writeRecord(WireWriter &out, const ZvDevInfo &rec);
void readRecord(WireReader &in, ZvDevInfo &rec);
void writeRecord(WireWriter &out, const ZvVersion &rec);
void readRecord(WireReader &in, ZvVersion &rec);
void writeRecord(WireWriter &out, const ZvFgAppl &rec);
void readRecord(WireReader &in, ZvFgAppl &rec);

void writeRecord(WireWriter &out, const ZvBasicSettings &rec);
void readRecord(WireReader &in, ZvBasicSettings &rec);
void writeRecord(WireWriter &out, const ZvAdvSens &rec);
void readRecord(WireReader &in, ZvAdvSens &rec);
void writeRecord(WireWriter &out, const ZvAdvancedSettings &rec);
void readRecord(WireReader &in, ZvAdvancedSettings &rec);
void writeRecord(WireWriter &out, const ZvKeyAssignment &rec);
void readRecord(WireReader &in, ZvKeyAssignment &rec);
void writeRecord(WireWriter &out, const ZvFunc &rec);
void readRecord(WireReader &in, ZvFunc &rec);
void writeRecord(WireWriter &out, const ZvDevPars &rec);
void readRecord(WireReader &in, ZvDevPars &rec);
