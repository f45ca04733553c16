// One parameter set of a version from 2.0.0 to 2.4.x held as an object: the
// plain record first, then the program folder (default sets lie in its
// "cfgs" folder), the folder of the set and the file it is bound to, and, from
// 2.2.0 on, the lock of its writers. The parts shared by every version are
// LegacySet; each version's class adds its constructors, its lock and the
// helpers it had. Every version reads and writes its whole file with the
// legacy engine's one reader and writer and the version's profile.
#pragma once

#include <cstdint>
#include <string>

#include "legacy_cfg_engine.h"
#include "legacy_read_2x.h"
#include "legacy_record_200.h"
#include "legacy_record_2x.h"
#include "legacy_version_2x.h"
#include "logging.h"
#include "mutex.h"
#include "util.h"

// Holds a set's writer lock for a scope; a set without a lock takes none.
class LegacyWriterLock {
public:
    explicit LegacyWriterLock(Mutex *mutexP) : mMutexP(mutexP) {
        if (mMutexP != nullptr)
            mMutexP->lock();
    }
    ~LegacyWriterLock() {
        if (mMutexP != nullptr)
            mMutexP->unlock();
    }
    LegacyWriterLock(const LegacyWriterLock &) = delete;
    LegacyWriterLock &operator=(const LegacyWriterLock &) = delete;

private:
    Mutex *mMutexP;
};

// How a set built on a folder takes its file.
enum class LegacyFallbackRule : uint8_t {
    ANY_FAILURE,  // every failed read takes the common file (2.0.0)
    BY_RESULT     // -1 takes the common file, -2 rewrites the file complete
};

template <class Record, const LegacyVersion &VERSION, class Lookups>
class LegacySet : public Record {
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

    // In place, key by key, under the set's lock where it has one; "-"
    // values go to the folder's common.cfg. 0 done; -1 path, -2 common.cfg
    // cannot be opened (nothing written); -3 path, -4 common.cfg could not be
    // written back.
    int writeSettingsFile(const std::string &path) {
        LegacyWriterLock lock(mWriterMutexP);
        return legacyUpdateSet(VERSION, static_cast<LegacyParamWriter>(&Lookups::writeParameter),
                               record(), mSettingsDirPath, path);
    }
    // The whole commented file, through a temporary file, under the set's
    // lock where it has one. 0 written; -1 not, the old file untouched.
    int writeSettingsFileFirstTime(const std::string &path) {
        LegacyWriterLock lock(mWriterMutexP);
        return writeFileFirstTime(path);
    }

    // Reads the folder's common.cfg. One that cannot be opened is written
    // from the defaults and read again; one with values missing keeps the
    // values it has, takes the defaults for the others and is completed.
    // Its path.
    std::string readCommonSettingsFile() {
        const std::string path = Util::joinPath(mSettingsDirPath, VERSION.mCommonName());
        const int result = readSettingsFile(path, true, true);
        if (result >= 0)
            return path;
        const char *logClass = VERSION.mProfile().mLogClass.c_str();
        ZV_LOG(TRC, logClass, "readCommonSettingsFile")
            << "File '" << path << "' could not be read." << LOG_END;
        setDefaults("");
        if (result == -2)
            readSettingsFile(path, true, false);
        ZV_LOG(TRC, logClass, "readCommonSettingsFile")
            << "Writing file '" << path << "' ..." << LOG_END;
        writeSettingsFileFirstTime(path);
        ZV_LOG(TRC, logClass, "readCommonSettingsFile")
            << "File '" << path << "' written." << LOG_END;
        readSettingsFile(path, true, true);
        return path;
    }

    // Reads file, or the folder's common.cfg as the version's rule says.
    // The path that now backs the set; result is the first read's.
    std::string readSettingsOrCommonSettingsFile(const std::string &file, int &result) {
        const char *logClass = VERSION.mProfile().mLogClass.c_str();
        result = readSettingsFile(file, true, true);
        if (result >= 0) {
            if (mFallbackRule == LegacyFallbackRule::BY_RESULT) {
                ZV_LOG(TRC, logClass, "readSettingsOrCommonSettingsFile")
                    << "Configuration file '" << file << "' loaded." << LOG_END;
            }
            return file;
        }
        if (result == -1 || mFallbackRule == LegacyFallbackRule::ANY_FAILURE)
            return readCommonSettingsFile();
        if (result == -2) {
            // The file is written anew so that it holds what the set now holds.
            writeSettingsFileFirstTime(file);
            return file;
        }
        ZV_LOG(ERR, logClass, "readSettingsOrCommonSettingsFile")
            << "Unknown error reading '" << file << "' detected!" << LOG_END;
        return file;
    }
    std::string readSettingsOrCommonSettingsFile(const std::string &file) {
        int result = 0;
        return readSettingsOrCommonSettingsFile(file, result);
    }

    std::string mProgDir;
    std::string mSettingsDirPath;
    std::string mSettingsPath;  // the file the set is bound to; empty: none

protected:
    // The record zero-filled, the paths empty.
    LegacySet() = default;
    ~LegacySet() = default;

    // The file constructor's steps: the set bound to <dir>/<subdir>/<fileName>
    // (an empty fileName: the folder's common.cfg, also in fileName). A
    // missing folder is made and filled with the shipped sets of
    // progDir/cfgs; then the file, or common.cfg, is read.
    void bindToFolder(const std::string &progDir, const std::string &dir, const std::string &subdir,
                      std::string &fileName) {
        const char *logClass = VERSION.mProfile().mLogClass.c_str();
        ZV_LOG(CRT, logClass, "DevPars") << "Constructing using " << dir << "/" << subdir << "/"
                                         << fileName << " ..." << LOG_END;
        if (fileName.empty())
            fileName = VERSION.mCommonName();
        mProgDir = progDir;
        mSettingsDirPath = Util::joinPath(dir, subdir);
        mSettingsPath = Util::joinPath(mSettingsDirPath, fileName);
        // A failure leaves the folder empty; the reading below then falls
        // back on the defaults.
        if (!Util::isDirThere(mSettingsDirPath)) {
            Util::createDir(mSettingsDirPath);
            if (!mProgDir.empty())
                Util::xcopy(Util::joinPath(mProgDir, "cfgs"), mSettingsDirPath);
        }
        const std::string setPath = mSettingsPath;
        mSettingsPath = readSettingsOrCommonSettingsFile(setPath);
        ZV_LOG(CRT, logClass, "DevPars") << "Constructed." << LOG_END;
    }

    // The end of a set: a set bound to a file writes itself back. Each
    // version's destructor calls it while its lock still lives.
    void writeBack() {
        const char *logClass = VERSION.mProfile().mLogClass.c_str();
        ZV_LOG(CRT, logClass, "~DevPars") << "Destructing ..." << LOG_END;
        if (!mSettingsPath.empty())
            writeSettingsFile(mSettingsPath);
        ZV_LOG(CRT, logClass, "~DevPars") << "Destructed." << LOG_END;
    }

    Mutex *mWriterMutexP = nullptr;  // the set's writer lock; null: none
    LegacyFallbackRule mFallbackRule = LegacyFallbackRule::BY_RESULT;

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

// A set with a writer lock, from 2.2.0 on: the writers and the write-back
// hold it.
#define ZV_LEGACY_LOCKED_SET_MEMBERS                                                               \
    DevPars(const std::string &progDir, const std::string &dir, const std::string &subdir,         \
            const std::string &fileName)                                                           \
        : mMutex("CfgFileWriter") {                                                                \
        mWriterMutexP = &mMutex;                                                                   \
        std::string name = fileName;                                                               \
        bindToFolder(progDir, dir, subdir, name);                                                  \
    }                                                                                              \
    ~DevPars() {                                                                                   \
        writeBack();                                                                               \
    }                                                                                              \
    DevPars &operator=(const DevPars &other) {                                                     \
        assignFrom(other);                                                                         \
        return *this;                                                                              \
    }                                                                                              \
    Mutex mMutex

namespace V200 {

class DevPars : public LegacySet<ZvDevPars, VERSION, SettingsLookups> {
public:
    // The record zero-filled, the paths empty, then setDefaults(""), which
    // without a program folder gives the built-in defaults.
    DevPars();
    // Bound to <dir>/<subdir>/<fileName>; an empty fileName becomes
    // "common.cfg" here and in the caller's variable. Any failed read of the
    // file takes the folder's common.cfg.
    DevPars(const std::string &progDir, const std::string &dir, const std::string &subdir,
            std::string &fileName);
    // Writes the set back to the file it is bound to (the version has no lock).
    ~DevPars() { writeBack(); }
    DevPars &operator=(const DevPars &other) {
        assignFrom(other);
        return *this;
    }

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

class DevPars : public LegacySet<ZvDevPars, VERSION, SettingsLookups> {
public:
    DevPars();
    // Bound to <dir>/<subdir>/<fileName>; an empty fileName becomes
    // "common.cfg" here and in the caller's variable. A file that cannot be
    // opened takes the folder's common.cfg, one with values missing is
    // written anew complete.
    DevPars(const std::string &progDir, const std::string &dir, const std::string &subdir,
            std::string &fileName);
    // Writes the set back to the file it is bound to (the version has no lock).
    ~DevPars() { writeBack(); }
    DevPars &operator=(const DevPars &other) {
        assignFrom(other);
        return *this;
    }
    int getWheelMode() const {
        return getLegacyWheelMode(VERSION, mKa.mWheelLeft, mKa.mWheelRight);
    }
};

}  // namespace V211

namespace V220 {

class DevPars : public LegacySet<ZvDevPars, VERSION, SettingsLookups> {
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

class DevPars : public LegacySet<ZvDevPars, VERSION, SettingsLookups> {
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

class DevPars : public LegacySet<ZvDevPars, VERSION, SettingsLookups> {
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
