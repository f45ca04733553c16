// One parameter set of a version from 2.0.0 to 2.4.x held as an object: the
// plain record first, then the program folder (default sets lie in its
// "cfgs" folder), the folder of the set and the file it is bound to, and, from
// 2.2.0 on, the lock of its writers. The parts shared by every version are
// LegacySet; each version's class adds its constructors, its lock and the
// helpers it had. Every version reads and writes its whole file with the
// legacy engine's one reader and writer and the version's profile.
#pragma once

#include <string>

#include "legacy_cfg_engine.h"
#include "legacy_read_2x.h"
#include "legacy_record_200.h"
#include "legacy_record_2x.h"
#include "legacy_version_2x.h"
#include "logging.h"
#include "mutex.h"

template <class Record, const LegacyVersion &VERSION> class LegacySet : public Record {
public:
    LegacySet(const LegacySet &) = delete;

    // Each touches only its own part of the record: the advanced defaults
    // leave mIsWsFuncToSend, the key defaults mMenue as they are.
    void setBasicDefaults() { setLegacyBasicDefaults(VERSION, record()); }
    void setAdvancedDefaults() { setLegacyAdvancedDefaults(VERSION, record()); }
    void setKeyDefaults() { setLegacyKeyDefaults(VERSION, record()); }
    // The whole function list and the two counts.
    void setFuncListDefaults() { legacySetFuncListDefaults(VERSION.mProfile(), record()); }
    // Basic, advanced, function list, keys, in this order.
    void setBuiltInDefaults() {
        setBasicDefaults();
        setAdvancedDefaults();
        setFuncListDefaults();
        setKeyDefaults();
    }

    // At most 255 characters, always NUL-terminated; false when cut.
    bool setFileName(const std::string &path) {
        return legacySetFileName(*VERSION.mProfile().mRecord, record(), path);
    }

    // Reads the set file at path; a "-" takes the value of common.cfg in
    // mSettingsDirPath, or, when that is empty, in the folder of path. With
    // keepPath, mSettingsPath becomes path; a read of an opened file copies
    // mSettingsPath into mFileName. 0 read (with failed look-ups too unless
    // failOnErrors); -1 the file did not open and failOnErrors (nothing
    // changed); -2 a look-up failed (or, in 2.4.x, a number was out of range)
    // and failOnErrors (what was read stays).
    int readSettingsFile(const std::string &path, bool keepPath, bool failOnErrors) {
        return legacyReadSet(VERSION, record(), mSettingsDirPath, mSettingsPath, path, keepPath,
                             failOnErrors);
    }

    // The shipped default set of the program folder (cfgs, then subdir when
    // given, then the file name of mFileName) when it reads without error,
    // else the built-in defaults.
    void setDefaults(const std::string &subdir) {
        std::string path;
        const bool isMeant = legacyShippedDefaultsPath(
            mProgDir, subdir, legacyFileName(*VERSION.mProfile().mRecord, record()), path);
        const int result = isMeant ? readSettingsFile(path, false, true) : -1;
        const char *logClass = VERSION.mProfile().mLogClass.c_str();
        const LogType pathLogType = VERSION.mIsDefaultsPathTraced ? TRC : INF;
        ZV_LOG(pathLogType, logClass, "setDefaults") << "defCfgsFilePath: " << path << LOG_END;
        if (result >= 0)
            return;
        ZV_LOG(TRC, logClass, "setDefaults")
            << "Reading '" << path << "' failed, using my own defaults ..." << LOG_END;
        setBuiltInDefaults();
    }

    std::string mProgDir;
    std::string mSettingsDirPath;
    std::string mSettingsPath;  // the file the set is bound to; empty: none

protected:
    // The record zero-filled, the paths empty.
    LegacySet() = default;
    ~LegacySet() = default;

    // Unless other is this set: the record, the folder and the path; the
    // program folder (and the lock) stay.
    void assignFrom(const LegacySet &other) {
        if (this == &other)
            return;
        static_cast<Record &>(*this) = static_cast<const Record &>(other);
        mSettingsDirPath = other.mSettingsDirPath;
        mSettingsPath = other.mSettingsPath;
    }

    void *record() { return static_cast<void *>(static_cast<Record *>(this)); }
    const void *record() const {
        return static_cast<const void *>(static_cast<const Record *>(this));
    }

    // The whole commented file of the version, written to a temporary file
    // beside path and renamed over it. An entry the file cannot hold is
    // written as the version's default entry. 0 written; -1 not, the old
    // file untouched.
    int writeFileFirstTime(const std::string &path) const {
        return legacyWriteCfgFileFirstTime(VERSION.mProfile(), record(), nullptr, path,
                                           LEGACY_COMMON_CFG_NAME);
    }
};

// Holds a set's writer lock for a scope.
class LegacyWriterLock {
public:
    explicit LegacyWriterLock(Mutex &mutex) : mMutex(mutex) { mMutex.lock(); }
    ~LegacyWriterLock() { mMutex.unlock(); }
    LegacyWriterLock(const LegacyWriterLock &) = delete;
    LegacyWriterLock &operator=(const LegacyWriterLock &) = delete;

private:
    Mutex &mMutex;
};

// A set with a writer lock, from 2.2.0 on; the first-time writer holds it.
#define ZV_LEGACY_LOCKED_SET_MEMBERS                                                               \
    DevPars &operator=(const DevPars &other) {                                                     \
        assignFrom(other);                                                                         \
        return *this;                                                                              \
    }                                                                                              \
    int writeSettingsFileFirstTime(const std::string &path) {                                      \
        LegacyWriterLock lock(mMutex);                                                             \
        return writeFileFirstTime(path);                                                           \
    }                                                                                              \
    Mutex mMutex

namespace V200 {

class DevPars : public LegacySet<ZvDevPars, VERSION> {
public:
    // The record zero-filled, the paths empty, then setDefaults(""), which
    // without a program folder gives the built-in defaults.
    DevPars();
    DevPars &operator=(const DevPars &other) {
        assignFrom(other);
        return *this;
    }

    // The version has no writer lock.
    int writeSettingsFileFirstTime(const std::string &path) { return writeFileFirstTime(path); }

    // The position of the entry named "Alt" (0, after an ERR entry, when
    // there is none) and that position less 13 plus offset.
    int getAltFuncIdx() const;
    int getAltRelFuncIdx(int offset) const;
    // 1 sensitivity, 2 threshold, 3 LCD, 4 LED brightness by the functions of
    // the two wheel directions relative to "Alt"; 0 none of them.
    int getWheelMode() const;
};

}  // namespace V200

namespace V211 {

class DevPars : public LegacySet<ZvDevPars, VERSION> {
public:
    DevPars();
    DevPars &operator=(const DevPars &other) {
        assignFrom(other);
        return *this;
    }
    // The version has no writer lock.
    int writeSettingsFileFirstTime(const std::string &path) { return writeFileFirstTime(path); }
    int getWheelMode() const {
        return getLegacyWheelMode(VERSION, mKa.mWheelLeft, mKa.mWheelRight);
    }
};

}  // namespace V211

namespace V220 {

class DevPars : public LegacySet<ZvDevPars, VERSION> {
public:
    // Lock "CfgFileWriterDef220", then setDefaults("").
    DevPars();
    int getWheelMode() const {
        return getLegacyWheelMode(VERSION, mKa.mWheelLeft, mKa.mWheelRight);
    }
    ZV_LEGACY_LOCKED_SET_MEMBERS;
};

}  // namespace V220

namespace V230 {

// Move-mode code: base (0..3) + 10 with the horizon locked + 100 with hover;
// bases 2 and 3 are camera modes, 1 and 2 rotate about the origin.
int decodeMoveMode(int moveMode, bool &lockHorizon, bool &hover, bool &isCamera, bool &isOrigin);
int encodeMoveMode(int base, bool lockHorizon, bool hover);

class DevPars : public LegacySet<ZvDevPars, VERSION> {
public:
    // Lock "CfgFileWriterDef230", then setDefaults("").
    DevPars();
    int getWheelMode() const {
        return getLegacyWheelMode(VERSION, mKa.mWheelLeft, mKa.mWheelRight);
    }
    // Bit 0 dominant, 1 no rotation axis on, 2 the launcher on the wheel,
    // 3 a camera mode, 4 rotation about the origin.
    int getModeLedBits() const;
    ZV_LEGACY_LOCKED_SET_MEMBERS;
};

}  // namespace V230

namespace V240 {

using V230::decodeMoveMode;
using V230::encodeMoveMode;

class DevPars : public LegacySet<ZvDevPars, VERSION> {
public:
    // Lock "CfgFileWriterDef240", progDir kept, fileName copied into
    // mFileName (at most 255 characters), then setDefaults(subdir).
    DevPars(const std::string &progDir, const std::string &fileName, const std::string &subdir);
    // atoi's number of value when it lies in [min, max] and err is 0; else
    // defaultValue, with an ERR entry, err becoming 5 for a number out of
    // range. The set is not touched.
    int checkAndSetIntVal(const std::string &key, const std::string &value, int &err, int min,
                          int max, int defaultValue) const {
        return legacyCheckIntVal(getProfile(), key, value, err, min, max, defaultValue);
    }
    int getWheelMode() const {
        return getLegacyWheelMode(VERSION, mKa.mWheelLeft, mKa.mWheelRight);
    }
    int getModeLedBits() const;
    ZV_LEGACY_LOCKED_SET_MEMBERS;
};

}  // namespace V240

#undef ZV_LEGACY_LOCKED_SET_MEMBERS

// The start-up objects of the units, each built on first use, the common-file
// name before the default set that needs it (so it is destroyed after it).
// The default sets hold the built-in defaults and are never changed.
namespace V211 {
const DevPars &gDefDevPars();
}
namespace V220 {
const DevPars &gDefaultDevPars();
}
namespace V230 {
const DevPars &gDefDevPars();
}
namespace V240 {
const DevPars &gDefDevPars();
}

// Builds every start-up object of the units 2.0.0 to 2.4.x at once, in the
// order of the units: 2.0.0's name, then name and default set of 2.1.1, 2.2.0,
// 2.3.0 and 2.4.x. Later calls find them built.
void initLegacy2xGlobals();
