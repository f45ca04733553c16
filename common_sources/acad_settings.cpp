/*
 * Holds the plug-in's settings in memory between one read at construction and one write at
 * destruction. Reading, defaults, range checks and writing loop over the key tables, which link
 * each key to a member of Settings or LogPars, so these methods name no single key. A file that
 * cannot be read in full is completed with defaults and written back at once. The log parameters
 * have a table and record of their own but share the file and the read result.
 */
#include "acad_settings.h"

#include <ostream>
#include <sstream>

#include "cnfg.h"
#include "file_replace.h"
#include "logging.h"
#include "util.h"

namespace {

// Key column: the TAB and the key in 23 characters, then "= ".
constexpr int ACAD_KEY_WIDTH = 23;
constexpr int ACAD_VALUE_WIDTH = 50;

// The key column is fixed, but the value width stays a parameter because writeLogParsSection takes
// it from its caller.
IniLineLayout acadLayout(int valueWidth) {
    return {ACAD_KEY_WIDTH, valueWidth, true, "= "};
}

// Used for the printed dump only; switches in the file are written through the tables' ON_OFF
// coding.
std::string onOrZero(bool value) {
    return value ? "1" : "0";
}

}  // namespace

// The zeros are placeholders until the file or setDefaults supplies values. The log parameters
// start with their real defaults because reading them needs the section name that
// makeDefaultLogPars sets.
Settings::Settings()
    : mSettingsDirName("Zelvapad"), mSettingsFileName("autocad_addin.ini"),
      mApplicationsDirName("Applications"), mUserProfilePath(Util::getUserProfileDir()),
      mTraSensBase(0), mRotSensBase(0), mMinThreshold(0), mMaxContMoveTime(0),
      mToggleRotationCenter(false), mToggleRotationAxis(false), mScrollTreeAndList(false),
      mUseInt3dIntrfce(false), mLogPars(makeDefaultLogPars()) {
    const std::string settingsDir = Util::joinPath(mUserProfilePath, mSettingsDirName);
    mApplicationsDirPath = Util::joinPath(settingsDir, mApplicationsDirName);
    ZV_LOG(CRT, "Settings", "Settings") << "Constructing ..." << LOG_END;
    mLogPars.mSettingsDirPath = settingsDir;
    gLogging.mSettingsDirPath = settingsDir;
    mSettingsFilePath = Util::joinPath(mApplicationsDirPath, mSettingsFileName);
    const int rc = readSettingsFile(mSettingsFilePath);
    if (rc < 0) {
        ZV_LOG(INF, "Settings", "Settings")
            << "Settings file not found - using default values ..." << LOG_END;
        // A file with some keys unreadable keeps the values it holds (the
        // reader has defaulted only the others); no file at all takes all.
        if (rc == -1)
            setDefaults();
        // Done after both kinds of failure, so that keys that could not be read stand in the file
        // with their defaults at the next start.
        writeSettingsFile(mSettingsFilePath);
    }
    ZV_LOG(INF, "Settings", "Settings") << "\n" << printSettings() << LOG_END;
    ZV_LOG(CRT, "Settings", "Settings") << "Constructed." << LOG_END;
}

// The file is rebuilt from memory, so edits made to it by hand while the plug-in runs are
// overwritten here.
Settings::~Settings() {
    writeSettingsFile(mSettingsFilePath);
    ZV_LOG(CRT, "Settings", "~Settings") << "Destructed." << LOG_END;
}

// Static, because the constructor calls it while its members are still being initialised. The
// section name is no key of the file and has no row, so it is set by hand.
LogPars Settings::makeDefaultLogPars() {
    LogPars pars;
    pars.mSectionName = "LOGGING";
    for (const IniKeyRow &row : logKeyTable())
        iniSetDefault(row, &pars);
    return pars;
}

void Settings::setDefaults() {
    for (const IniKeyRow &row : programKeyTable())
        iniSetDefault(row, this);
    mLogPars = makeDefaultLogPars();
}

// The code of getParameter is passed on unchanged, and readSection decides from it between the
// text and the default.
int Settings::readParameter(Cnfg &cnfg, const std::string &key, std::string &value,
                            const std::string &section) {
    const int rc = cnfg.getParameter(key, value, section, true);
    if (rc != 0) {
        ZV_LOG(ERR, "Settings", "readParameter") << cnfg.getErrText() << LOG_END;
    }
    return rc;
}

int Settings::readNextParameter(Cnfg &cnfg, std::string &key, std::string &value) {
    const int rc = cnfg.readNextParameter(key, value, true);
    if (rc != 0) {
        ZV_LOG(ERR, "Settings", "readNextParameter") << cnfg.getErrText() << LOG_END;
    }
    return rc;
}

// The record is untyped, so it must match the table: a Settings for the [PROGRAM] rows, a LogPars
// for the [LOGGING] rows. A mismatch would compile and write to the wrong memory.
int Settings::readSection(Cnfg &cnfg, IniTable table, const std::string &section, void *record) {
    int sum = 0;
    std::string text;
    for (const IniKeyRow &row : table) {
        // The text is reused for every row but looked at only when the code is 0, so a value left
        // from the row before cannot slip into a failed key.
        const int rc = readParameter(cnfg, row.mKey, text, section);
        if (rc == 0)
            iniSetFromText(row, record, text);
        else
            iniSetDefault(row, record);
        // Only whether the sum is 0 matters to the caller: two keys failing with -1 each would
        // give -2, which is not the -2 that readSettingsFile returns.
        sum += rc;
    }
    return sum;
}

int Settings::readLogParsSection(LogPars &logPars, Cnfg &cnfg, int count) {
    return count + readSection(cnfg, logKeyTable(), logPars.mSectionName, &logPars);
}

int Settings::readSettingsFile(const std::string &path) {
    int errCode = 0;
    Cnfg cnfg(path, &errCode);
    // Returns before any member is touched, which is why the constructor has to set all defaults
    // for this result.
    if (errCode != 0)
        return -1;
    int count = readSection(cnfg, programKeyTable(), "PROGRAM", this);
    count = readLogParsSection(mLogPars, cnfg, count);
    // Runs before the count is tested, so values from a partly read file are checked too. A value
    // replaced here does not change the count: the result can still be 0, and the corrected value
    // reaches the file only with the next write.
    checkRanges();
    if (count != 0) {
        ZV_LOG(ERR, "Settings", "readSettingsFile") << "Error reading settings file!" << LOG_END;
        return -2;
    }
    return 0;
}

void Settings::checkRanges() {
    // Limits are inclusive. transSensBase has the minimum 1, so 1 is kept while 0 becomes 20000;
    // maxContMoveTime has the minimum 0, so -5 becomes 500. The log table is not walked, as its
    // rows accept the whole 32-bit range.
    for (const IniKeyRow &row : programKeyTable()) {
        if (row.mAccess.isText())
            continue;
        const int64_t value = row.mAccess.mGetNumber(this, row);
        if (value >= row.mMin && value <= row.mMax)
            continue;
        ZV_LOG(ERR, "Settings", "checkRanges")
            << "Value " << static_cast<int>(value) << " of '" << row.mKey
            << "' out of range - using default " << row.mDefault << LOG_END;
        iniSetDefault(row, this);
    }
}

void Settings::writeLogParsSection(const LogPars &logPars, std::ostream &out, int width) {
    // The heading comes from the record, which is also where readLogParsSection takes the name it
    // looks for, so the two agree as long as mSectionName is unchanged. The fixed "LOGGING" below
    // matches the section named in the rows.
    std::string lines = "[" + logPars.mSectionName + "]" + INI_LINE_END;
    iniWriteSection(lines, logKeyTable(), "LOGGING", &logPars, acadLayout(width));
    out << lines;
}

int Settings::writeSettingsFile(const std::string &path) {
    ZV_LOG(TRC, "Settings", "writeSettingsFile")
        << "Writing new default settings file ..." << LOG_END;
    // The whole text is put together in memory first, so the file is replaced in one go. Despite
    // the wording of the log lines, the values are the current ones, defaults or not.
    std::ostringstream out;
    std::string program = std::string("# Configuration file for Zelvapad's AutoCAD plug-in") +
                          INI_LINE_END + INI_LINE_END + "[PROGRAM]" + INI_LINE_END;
    iniWriteSection(program, programKeyTable(), "PROGRAM", this, acadLayout(ACAD_VALUE_WIDTH));
    out << program << INI_LINE_END;
    writeLogParsSection(mLogPars, out, ACAD_VALUE_WIDTH);
    // Written beside the file and renamed over it: a failed write leaves the
    // old file whole.
    if (replaceFile(path, out.str()) != 0) {
        ZV_LOG(ERR, "Settings", "writeSettingsFile")
            << "Writing default settings file '" << mSettingsFileName << "' failed!" << LOG_END;
        return -1;
    }
    ZV_LOG(TRC, "Settings", "writeSettingsFile") << "Default settings file written." << LOG_END;
    return 0;
}

std::string Settings::printLogPars(const LogPars &p, const std::string &prefix) {
    // The labels are padded to one length so that the colons line up under each other.
    const std::pair<const char *, std::string> lines[] = {
        {"    mSectionName: ", p.mSectionName},
        {"mSettingsDirPath: ", p.mSettingsDirPath},
        {"        mLogFile: ", p.mLogFile},
        {"        mMaxSize: ", std::to_string(p.mMaxSize)},
        {"    mIsLogToFile: ", onOrZero(p.mIsLogToFile)},
        {"    mIsLogToCnsl: ", onOrZero(p.mIsLogToCnsl)},
        {"      mIsWarning: ", onOrZero(p.mIsWarning)},
        {"     mIsCreation: ", onOrZero(p.mIsCreation)},
        {"        mIsTrace: ", onOrZero(p.mIsTrace)},
        {"       mIsDevCom: ", onOrZero(p.mIsDevCom)},
        {"       mIsIntCom: ", onOrZero(p.mIsIntCom)},
        {"         mIsInfo: ", onOrZero(p.mIsInfo)},
        {"        mIsDebug: ", onOrZero(p.mIsDebug)},
        {"          mIsTmp: ", onOrZero(p.mIsTmp)},
        {"  mExclFileToLog: ", p.mExclFileToLog},
    };
    std::string text;
    for (const auto &[label, value] : lines) {
        // Line breaks go between lines only; the caller adds the last one, as printSettings does.
        if (!text.empty())
            text += "\n";
        text += prefix + label + value;
    }
    return text;
}

std::string Settings::printSettings() const {
    const std::pair<const char *, std::string> lines[] = {
        {"(AutoCAD Plug-in) mName: ", mName},
        {"               mVersion: ", mVersion},
        {"           mTraSensBase: ", std::to_string(mTraSensBase)},
        {"           mRotSensBase: ", std::to_string(mRotSensBase)},
        {"          mMinThreshold: ", std::to_string(mMinThreshold)},
        {"       mMaxContMoveTime: ", std::to_string(mMaxContMoveTime)},
        {"  mToggleRotationCenter: ", onOrZero(mToggleRotationCenter)},
        {"    mToggleRotationAxis: ", onOrZero(mToggleRotationAxis)},
        {"     mScrollTreeAndList: ", onOrZero(mScrollTreeAndList)},
        {"       mUseInt3dIntrfce: ", onOrZero(mUseInt3dIntrfce)},
    };
    std::string text;
    for (const auto &[label, value] : lines)
        text += std::string(label) + value + "\n";
    // The log parameters are indented by the prefix so that they read as a block under their
    // heading.
    return text + "               mLogPars:\n" + printLogPars(mLogPars, "    ") + "\n";
}

std::ostream &operator<<(std::ostream &out, const Settings &settings) {
    return out << settings.printSettings();
}

std::ostream &operator<<(std::ostream &out, const LogPars &logPars) {
    return out << Settings::printLogPars(logPars, "");
}
