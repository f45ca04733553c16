// Settings: construction, daemon.ini as a whole, its [PROGRAM] section, the
// shared parameter helpers and the text dump. The lists, [LOGGING] and the
// settings folder live in settings_lists.cpp, settings_log_pars.cpp and
// settings_folder.cpp.
#include "settings.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <system_error>

#include "file_replace.h"
#include "ini_table.h"
#include "logging.h"
#include "settings_internal.h"
#include "settings_keys.h"
#include "util.h"

// Written to the version line of each settings file whatever mVersion holds, so a settings object
// read from a 2.8.5 file still writes "2.8.7".
const char *const CURRENT_SETTINGS_VERSION = "2.8.7";
const char *const COMPATIBLE_SETTINGS_VERSION = "2.8.6";

namespace {

// Indexed by the numeric value of SettingsBuild, so the rows must stay in the order of that enum.
// The last row shares the daemon's file names but has both switches off: it neither checks the
// folder nor holds numbers to their ranges.
const SettingsVariant VARIANTS[] = {
    {"Zelvane daemon", "daemon.ini", "zv_daemon_log.txt", true, true},
    {"ZV-DLL", "zv_api_dll.ini", "zv_dll_log.txt", false, true},
    {"SIAPP-DLL", "siapp_dll.ini", "siapp_dll_log.txt", false, true},
    {"ZV-DLL", "daemon.ini", "zv_daemon_log.txt", false, false},
};

// The dump lists the members in an order of its own (ipv4Addr before remoteSoftware).
const char *const PRINT_ORDER[] = {
    "name",
    "version",
    "baud",
    "maxBytesInRxQueue",
    "ipv4Addr",
    "remoteSoftware",
    "port",
    "cfgAutoChange",
    "rememberLastCfg",
    "exclusiveAppl",
    "disablePrismDemo",
    "explorerDelay",
    "deviceTimeOut",
    "sendMode",
    "sendDelay",
    "capCharacteristic",
    "singleComPerAppl",
    "enableLegacyCom1",
    "enableLegacyCom2",
    "exclusiveDevice",
    "blinkPeriod",
    "searchTopWindow",
    "skipTimeout",
    "timeBeforeSleeping",
    "wheelAccelerator",
};

// The older versions only: 2.8.6 and 2.8.7 are missing here because COMPATIBLE_SETTINGS_VERSION
// and CURRENT_SETTINGS_VERSION name them. init copies the list into mKnownVersions.
const char *const KNOWN_VERSIONS[] = {
    "2.0.0", "2.1.1", "2.2.0", "2.3.0", "2.4.0", "2.4.1", "2.4.2",
    "2.5.0", "2.5.1", "2.5.2", "2.6.0", "2.6.1", "2.6.2", "2.6.3",
    "2.7.0", "2.8.0", "2.8.1", "2.8.2", "2.8.3", "2.8.4", "2.8.5",
};

const IniKeyRow &programRow(const char *key) {
    // The row is dereferenced at once, so the key must exist in the [PROGRAM] table. A key renamed
    // there has to be renamed in PRINT_ORDER too.
    return *findIniRow(getProgramKeyTable(), "PROGRAM", key);
}

// The version line always names the version of this code.
std::string writtenProgramValue(const IniKeyRow &row, const void *record) {
    // Wrapped in a string_view so that the texts are compared and not the two pointers.
    if (std::string_view(row.mKey) == "version")
        return CURRENT_SETTINGS_VERSION;
    return iniValueText(row, record);
}

}  // namespace

IniTable getProgramKeyTable() {
    // Built and checked once, at the first call; later calls return the same table.
    static const IniTable table = checkedIniTable("[PROGRAM]", PROGRAM_KEY_ROWS);
    return table;
}

using namespace settings_detail;

const SettingsVariant &getSettingsVariant(SettingsBuild build) {
    // The enum value is used as the index without a range check: CFG_UPGRADER is 3 and picks the
    // fourth row. A new build needs its row at the matching place.
    return VARIANTS[static_cast<int>(build)];
}

// Decided when the library is compiled, with the first matching define winning. The two-argument
// constructor uses this build; the three-argument one can name another.
SettingsBuild getDefaultSettingsBuild() {
#if defined(ZV_SETTINGS_BUILD_ZV_DLL)
    return SettingsBuild::ZV_DLL;
#elif defined(ZV_SETTINGS_BUILD_SIAPP_DLL)
    return SettingsBuild::SIAPP_DLL;
#elif defined(ZV_SETTINGS_BUILD_CFG_UPGRADER)
    return SettingsBuild::CFG_UPGRADER;
#else
    return SettingsBuild::DAEMON;
#endif
}

// ---------------------------------------------------------------------------
// Shared parameter helpers
// ---------------------------------------------------------------------------

namespace {

// The code of a look-up in cnfg; a failed one is logged with the file's text.
int loggedLookUp(const Cnfg &cnfg, int code) {
    // The error text is read from cnfg after its look-up has run, so cnfg must be the object that
    // produced the code. The code is passed through unchanged, which lets callers return the
    // result directly.
    if (code != 0) {
        ZV_LOG(ERR, "Settings", "readParameter") << cnfg.getErrText() << LOG_END;
    }
    return code;
}

int getAt(Cnfg *cnfg, const std::string &key, std::string &value, const std::string &section,
          int line) {
    // A negative line means the parameter is found by its key; 0 and above is a position in the
    // section. setAt follows the same rule, so a read and a write with the same line address the
    // same entry.
    if (line < 0)
        return cnfg->getParameter(key, value, section, true);
    // The look-up by position takes the key by reference and can store the key it found there; the
    // copy keeps the caller's key as it was.
    std::string lineKey = key;
    return cnfg->getParameterAt(lineKey, value, section, line, true);
}

int setAt(Cnfg *cnfg, const std::string &key, const std::string &value, const std::string &section,
          int line) {
    if (line < 0)
        return cnfg->setParameter(key, value, section);
    return cnfg->setParameterAt(key, value, section, line);
}

}  // namespace

int Settings::readParameter(Cnfg *cnfg, Cnfg *scndCnfgP, const std::string &key, std::string &value,
                            const std::string &section) {
    // A value of "-" means "see the common file". With "sendDelay = -" here and "sendDelay = 5" in
    // the common file, the first look-up yields "-", the second overwrites it with "5". Any other
    // value, and any error, returns without touching the common file.
    int r = loggedLookUp(*cnfg, cnfg->getParameter(key, value, section, true));
    if (r != 0 || value != "-")
        return r;
    if (scndCnfgP == nullptr) {
        ZV_LOG(ERR, "Settings", "readParameter") << "scndCnfgP needed but not given!" << LOG_END;
        // Not an error for the caller: the result is 0 and value still holds "-", so a caller that
        // passes no second file must cope with that text.
        return 0;
    }
    // A common file that could not be opened is never consulted. A common file
    // whose last look-up failed is consulted all the same: one key missing in
    // it must not keep the later "-" values of the same read from resolving.
    if (cnfgErrCode(*scndCnfgP) == CNFG_FILE_NOT_FOUND)
        return 0;
    return loggedLookUp(*scndCnfgP, scndCnfgP->getParameter(key, value, section, true));
}

int Settings::readParameter(Cnfg *cnfg, Cnfg *secondCnfgP, std::string &key, std::string &value,
                            const std::string &section, int index) {
    // Here key is a result too, filled from the line at index.
    int r = loggedLookUp(*cnfg, cnfg->getParameterAt(key, value, section, index, true));
    if (r != 0 || value != "-")
        return r;
    if (secondCnfgP == nullptr) {
        ZV_LOG(ERR, "Settings", "readParameter") << "secondCnfgP needed but not given!" << LOG_END;
        return 0;
    }
    // The same index is used in the common file, so the section must list its parameters in the
    // same order in both files for a "-" to resolve to its own counterpart.
    return loggedLookUp(*secondCnfgP,
                        secondCnfgP->getParameterAt(key, value, section, index, true));
}

namespace settings_detail {

bool isWritableParameter(const std::string &key, const std::string &value) {
    // A line break would start a line of its own (a new key or section) and a
    // "#" would cut the value at the next read; a key must also stay one key.
    if (value.find_first_of("\r\n#") != std::string::npos)
        return false;
    // A key "a=b" with the value "c" would give the line "a=b = c", which reads back as another
    // key, and a leading "[" would look like a section header. An empty value is accepted, an
    // empty key is not.
    if (key.empty() || key.find_first_of("\r\n#=\t") != std::string::npos || key[0] == '[' ||
        key[0] == ' ')
        return false;
    return true;
}

int writeIniParameter(const char *logClass, const std::string &file, const std::string &section,
                      const std::string &key, const std::string &value, bool isValueChecked) {
    // Loads the file, changes one parameter in memory and writes it back, so a failure before
    // writeFile leaves the file on disk untouched. The codes tell the step: -1 for reading, -2 for
    // a refused or failed change, -3 for writing.
    int openCode = 0;
    Cnfg cnfg(file, &openCode);
    if (openCode != 0) {
        ZV_LOG(ERR, logClass, "writeDaemonIniParam")
            << "'" << file << "' could not be read!" << LOG_END;
        return -1;
    }
    // The check comes first in the condition, so a refused parameter never reaches setParameter.
    // With isValueChecked false the caller answers for the text itself.
    if ((isValueChecked && !isWritableParameter(key, value)) ||
        cnfg.setParameter(key, value, section) != 0) {
        ZV_LOG(ERR, logClass, "writeDaemonIniParam")
            << "Parameter '" << key << "' could not be set to '" << value << "'!" << LOG_END;
        return -2;
    }
    if (cnfg.writeFile() != 0) {
        ZV_LOG(ERR, logClass, "writeDaemonIniParam")
            << "'" << file << "' could not be written!" << LOG_END;
        return -3;
    }
    return 0;
}

}  // namespace settings_detail

int Settings::writeParameter(Cnfg *cnfg, Cnfg *commonCnfg, const std::string &key,
                             const std::string &value, const std::string &section,
                             int lineInSection) {
    // Checked before either file is looked at, so a refused value changes nothing. The code -4 is
    // also that of a failed direct write at the end.
    if (!isWritableParameter(key, value)) {
        ZV_LOG(ERR, "Settings", "writeParameter")
            << "Parameter '" << key << "' with value '" << value << "' would break the file "
            << cnfgFilePath(*cnfg) << " and is not written!" << LOG_END;
        return -4;
    }
    // The detour through "-" only makes sense with two different files. Without a common file, or
    // when both objects have the same path, the value is set directly below, even over a "-". The
    // paths are compared as plain text.
    if (commonCnfg != nullptr && cnfgFilePath(*commonCnfg) != cnfgFilePath(*cnfg)) {
        std::string current;
        // The present value decides which file takes the new one, so it must be readable: a failed
        // look-up ends with -1 before anything is changed.
        if (getAt(cnfg, key, current, section, lineInSection) != 0) {
            ZV_LOG(ERR, "Settings", "writeParameter")
                << "Reading parameter '" << key << "' from " << cnfgFilePath(*cnfg) << " failed!"
                << LOG_END;
            return -1;
        }
        // Writing 9 where cnfg holds 5 and the common file holds 7 changes only the 5. Where cnfg
        // holds "-", the common file gets the 9 and the "-" stays, so the parameter remains
        // shared.
        if (current != "-") {
            if (setAt(cnfg, key, value, section, lineInSection) != 0) {
                ZV_LOG(ERR, "Settings", "writeParameter")
                    << "Writing parameter '" << key << "' to " << cnfgFilePath(*cnfg) << " failed!"
                    << LOG_END;
                return -3;
            }
            return 0;
        }
        // The position counts in the common file's section here, so a lineInSection of 0 or more
        // needs the same order of lines in both files.
        if (setAt(commonCnfg, key, value, section, lineInSection) != 0) {
            ZV_LOG(ERR, "Settings", "writeParameter")
                << "Writing parameter '" << key << "' to " << cnfgFilePath(*commonCnfg)
                << " failed!" << LOG_END;
            return -2;
        }
        // The result is 0 whichever object was changed, and only its loaded lines were: saving the
        // right file is left to the caller.
        return 0;
    }
    int c = setAt(cnfg, key, value, section, lineInSection);
    if (c != 0) {
        ZV_LOG(ERR, "Settings", "writeParameter")
            << "Writing parameter '" << key << "' in section '" << section << "' to "
            << cnfgFilePath(*cnfg) << " failed with error " << c
            << "! lineInSection: " << lineInSection << LOG_END;
        return -4;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

Settings::Settings(const std::string &exePath, bool doChecks)
    : Settings(exePath, doChecks, getDefaultSettingsBuild()) {}

// The file name comes from getSettingsVariant(build) and not from mVariantP, because members are
// initialized in the order of their declaration and mVariantP is declared last. The zeros and
// false values only hold until init reads the file or sets the defaults.
Settings::Settings(const std::string &exePath, bool doChecks, SettingsBuild build)
    : mSettingsDirName("Zelvapad"), mSettingsFileName(getSettingsVariant(build).mSettingsFileName),
      mDevicesDirName("Devices"), mApplsDirName("Applications"), mKeyWidth(32), mValueWidth(34),
      mUserProfileDir(Util::getUserProfileDir()), mIsInventorSuppAppl(false), mIsNxSuppAppl(false),
      mBaud(0), mMaxBytesInRxQueue(0), mIsRemoteSoftwareSet(false), mIsRemoteDaemon(false),
      mPort(0), mIsCfgAutoChange(false), mIsLastCfgToRem(false), mIsPrismDemoDisabled(false),
      mExplorerDelay(0), mDeviceTimeOut(0), mSendMode(0), mSendDelay(0), mCapCharacteristik(0),
      mIsSingleComPerAppl(false), mIsLegacyCom1(false), mIsLegacyCom2(false), mBlinkPeriod(0),
      mIsTopWndSearch(false), mSkipTimeout(0), mTimeBeforeSleeping(0), mWheelAccelerator(0),
      mVariantP(&getSettingsVariant(build)) {
    // Must precede init, which reads [LOGGING] into mLogPars and starts the logger with it.
    mLogPars.mLogFile = mVariantP->mLogFileName;
    init(exePath, doChecks);
}

std::string Settings::getSettingsDir() const {
    return mUserProfileDir + pathSep() + mSettingsDirName;
}

namespace settings_detail {

int cnfgErrCode(const Cnfg &cnfg) {
    return cnfg.mErrCode;
}

std::string cnfgFilePath(const Cnfg &cnfg) {
    return cnfg.mFilePath;
}

const std::string &pathSep() {
    // The one-character string is made at first use, so paths can be joined with + from the start
    // of the program.
    static const std::string sep(1, Util::PATH_SEP);
    return sep;
}

void setLoggerSettingsDir(const std::string &dir) {
    // gLogging is touched only while gLoggingMagic holds the expected value; otherwise the call
    // does nothing. initLogger keeps the same guard.
    if (gLoggingMagic.load() == ZV_LOGGING_MAGIC)
        gLogging.mSettingsDirPath = dir;
}

void initLogger(const LogPars &logPars) {
    if (gLoggingMagic.load() == ZV_LOGGING_MAGIC)
        gLogging.init(logPars);
}

}  // namespace settings_detail

void Settings::init(const std::string &exePath, bool doChecks) {
    std::string settingsDir = getSettingsDir();
    ZV_LOG(CRT, "Settings", "Settings") << "Constructing ..." << LOG_END;

    mKeyWidth = 32;
    mValueWidth = 34;
    mLogPars.mSettingsDirPath = settingsDir;
    // The logger gets the folder ahead of its full initialization, which has to wait until the
    // settings file has been read at the end of init.
    setLoggerSettingsDir(settingsDir);

    mSettingsFilePath = settingsDir + pathSep() + mSettingsFileName;
    mProgDir = Util::getDir(exePath);
    mKnownVersions.assign(std::begin(KNOWN_VERSIONS), std::end(KNOWN_VERSIONS));

    // Only the daemon's variant goes in here. The other builds neither check nor create the folder
    // and go straight to reading their file.
    if (mVariantP->mIsChecking) {
        bool isDir = Util::isDirThereToMake(settingsDir);
        ZV_LOG(INF, "Settings", "Settings") << "isDir: " << (isDir ? 1 : 0) << LOG_END;
        // checkVersion can end the daemon by throwing ProcessEnd. That leaves the constructor, so
        // nothing below runs and no Settings object comes into being.
        if (doChecks) {
            if (isDir)
                checkVersion();
            else
                folder().settle(SettingsFolder::IniFound::NO_FOLDER, std::string());
            // Yes in the upgrader's upgrade-error dialog moves the folder
            // aside: the daemon then starts afresh as without a folder.
            std::error_code ec;
            // The disk is asked again because isDir dates from before checkVersion, which may have
            // had the folder moved. The error_code form makes a failed query count as "no folder"
            // instead of throwing.
            if (!isDir || !std::filesystem::is_directory(settingsDir, ec)) {
                // The folders come first so that the copy has its target. Only a fresh folder gets
                // the shipped files; in an existing one the user's application files are not
                // overwritten.
                createSettingsDirs();
                // The shipped application defaults are a convenience; a failed
                // copy leaves an empty folder that the daemon fills itself.
                Util::xcopy(mProgDir + pathSep() + mApplsDirName,
                            settingsDir + pathSep() + mApplsDirName);
            } else {
                // A folder made by hand (a new profile's, with only its
                // daemon.ini) or one whose subfolders were removed: the
                // devices' and the applications' files need theirs.
                createSettingsDirs();
            }
        }
    }

    // -1 means the file could not be opened, and only then are defaults set and written. With -2
    // the file was read with errors: it stays as it is, and so do the values taken from it.
    int result = readSettingsFile(mSettingsFilePath);
    if (result == -1) {
        ZV_LOG(CRT, "Settings", "Settings")
            << "Settings file not found - using default values ..." << LOG_END;
        // Must come before the write, since writeSettingsFile writes out the members.
        setDefaults();
        // The daemon's one-shot commands (no checks) only read: a command
        // for a daemon makes no settings file.
        const bool isOnlyReading = mVariantP->mIsChecking && !doChecks;
        // A daemon started with doChecks false gets true for isOnlyReading and writes nothing,
        // while a client library with doChecks false gets false and does write its file. The
        // defaults are in use in both cases.
        if (!isOnlyReading && writeSettingsFile(mSettingsFilePath) != 0) {
            // Saved first, because building the message below may change errno.
            const int err = errno;
            tellSettingsFile("The settings file '" + mSettingsFilePath +
                                 "' could not be written: " + std::strerror(err) +
                                 ". The default settings are used.",
                             true);
        } else if (!isOnlyReading && mIsKeptWithoutIni) {
            tellSettingsFile("The settings folder '" + settingsDir +
                                 "' had no daemon.ini and holds nothing of another version: it is" +
                                 " kept, and a default daemon.ini was written.",
                             false);
        }
    }

    // Runs after the file was read or the defaults were set, so that the logger starts with the
    // final parameters and the dump below is logged under them.
    initLogger(mLogPars);

    ZV_LOG(CRT, "Settings", "Settings")
        << "Logging initialized after reading '" << mSettingsFileName << "'." << LOG_END;
    ZV_LOG(INF, "Settings", "Settings") << "\n" << printSettings(*this) << LOG_END;
    ZV_LOG(CRT, "Settings", "Settings") << "Constructed." << LOG_END;
}

Settings::~Settings() {
    ZV_LOG(CRT, "Settings", "~Settings") << "Destructed." << LOG_END;
}

// ---------------------------------------------------------------------------
// Reading, writing, defaults
// ---------------------------------------------------------------------------

int Settings::readSettingsFile(const std::string &path) {
    int openCode = 0;
    // A file that does not open returns -1 before any member is changed, so init can tell it from
    // a file with bad lines.
    Cnfg cnfg(path, &openCode);
    if (openCode != 0)
        return -1;

    // Emptied for each read, so that the complaints are those of this file alone.
    mValueComplaints.clear();
    // The readers below take the count so far and return the new one. An error in one section
    // therefore does not stop the others from being read; it only shows in the result at the end.
    int errors = readSectionProgram(cnfg);
    errors = readSectionAppls(cnfg, errors, "SUPP_APPLS", mSuppApplsList);
    errors = readSectionAppls(cnfg, errors, "LEGACY_COM2_APPLS", mLegacyCom2ApplsList);
    errors = readSectionAppls(cnfg, errors, "LEGACY_COM2_ERR_APPLS", mLegacyCom2ErrApplsList);
    errors = readSectionSpecialDevices(cnfg, errors);
    // A null pointer turns off the complaints for the upgrader, which takes old values as they
    // are.
    errors = mLogPars.readLogParsSection(cnfg, errors,
                                         mVariantP->mIsValueChecked ? &mValueComplaints : nullptr);
    // Told before the errors are looked at, so the user learns of bad values even when the read
    // ends with -2.
    tellValueComplaints();
    if (errors != 0) {
        ZV_LOG(ERR, "Settings", "readSettingsFile") << "Error reading settings file!" << LOG_END;
        return -2;
    }
    // Derived from the list just read, and only after a read without errors.
    mXtopApplId = findXtopApplId(mSuppApplsList);
    return 0;
}

void Settings::tellSettingsFile(const std::string &line, bool isError) const {
    // Said where the daemon's user sees it; a client library keeps to its log.
    if (mVariantP->mIsChecking)
        std::cerr << line << std::endl;
    if (isError) {
        ZV_LOG(ERR, "Settings", "Settings") << line << LOG_END;
    } else {
        ZV_LOG(WRN, "Settings", "Settings") << line << LOG_END;
    }
}

void Settings::tellValueComplaints() const {
    for (const std::string &line : mValueComplaints) {
        // The daemon's user edits daemon.ini by hand and starts it from a
        // terminal; a client library keeps to its log inside its host.
        if (mVariantP->mIsChecking)
            std::cerr << mSettingsFileName << ": " << line << std::endl;
        ZV_LOG(WRN, "Settings", "readSettingsFile")
            << mSettingsFileName << ": " << line << LOG_END;
    }
}

int Settings::readSectionProgram(Cnfg &cnfg) {
    // A missing number reads 0 where 0 means something for it, else its
    // default (unchecked: 0); a missing switch reads off; neither takes the
    // value of the key before it.
    auto lookUp = [&cnfg](const IniKeyRow &row, std::string &value) {
        // There is no common file behind daemon.ini, so a "-" in it is logged by readParameter and
        // handed on as that text.
        return readParameter(&cnfg, nullptr, row.mKey, value, row.mSection);
    };
    // Both readers return their number of errors. The checking one also collects a line for each
    // value it replaced, which readSettingsFile tells once all sections are read.
    const int sum =
        mVariantP->mIsValueChecked
            ? iniReadCheckedSection(
                  getProgramKeyTable(), "PROGRAM", this, lookUp,
                  [this](const std::string &line) { mValueComplaints.push_back(line); })
            : iniReadSection(getProgramKeyTable(), "PROGRAM", this, lookUp);
    // This flag and the next have no key of their own. They follow from the texts just read and
    // must be worked out again whenever those change.
    mIsRemoteSoftwareSet = !mRemoteSoftware.empty();
    mIsRemoteDaemon = !mIpv4Addr.empty() && mIpv4Addr != "localhost" && mIpv4Addr != "127.0.0.1";
    return sum;
}

void Settings::setDefaults() {
    // The program name is passed along because the default of the name key differs from build to
    // build, while the other defaults come from the table.
    for (const IniKeyRow &row : getProgramKeyTable())
        iniSetDefault(row, this, mVariantP->mProgName);
    mXtopApplId.clear();
    setDefaultSuppAppls();
    setDefaultLegacyCom2Appls();
    setDefaultLegacyCom2ErrAppls();
    setDefaultSpecialDevices();
    // The log stays in the settings folder: the defaults of a first run are
    // the values of the file, not where the file lies.
    const std::string logDir = mLogPars.mSettingsDirPath;
    // Resets the whole object, including the log file name and the folder, so both have to be put
    // back afterwards.
    mLogPars = LogPars();
    mLogPars.mLogFile = mVariantP->mLogFileName;
    mLogPars.mSettingsDirPath = logDir;
}

int Settings::writeSettingsFile(const std::string &path) {
    ZV_LOG(TRC, "Settings", "writeSettingsFile")
        << "Writing new default settings file ..." << LOG_END;
    // The whole text is built in memory first, which lets replaceFile swap the file in one go.
    std::ostringstream file;
    file << std::left;
    file << "# Configuration file for Zelvane-Daemon " << INI_LINE_END << INI_LINE_END;
    file << "[PROGRAM]" << INI_LINE_END;
    std::string program;
    const IniLineLayout layout = {mKeyWidth, mValueWidth, true, " = "};
    // writtenProgramValue supplies the texts, so the version line names the current version even
    // if mVersion was read from an older file.
    iniWriteSection(program, getProgramKeyTable(), "PROGRAM", this, layout, false,
                    &writtenProgramValue);
    file << program << INI_LINE_END;
    writeSectionSuppAppls(file);
    writeSectionLegacyCom2Appls(file);
    writeSectionLegacyCom2ErrAppls(file);
    writeSectionSpecialDevices(file);
    mLogPars.writeLogParsSection(file, mKeyWidth, mValueWidth);
    // Replaced whole: a reader never sees half a file, and a failed write
    // leaves the old file as it was.
    if (const int err = replaceFile(path, file.str()); err != 0) {
        ZV_LOG(ERR, "Settings", "writeSettingsFile")
            << "Writing default settings file '" << mSettingsFileName << "' failed!" << LOG_END;
        // Set after the logging, which could change errno, and directly before the return: init
        // builds its message to the user from it.
        errno = err;
        return -1;
    }
    ZV_LOG(TRC, "Settings", "writeSettingsFile") << "Default settings file written." << LOG_END;
    return 0;
}

int Settings::writeDaemonIniParam(const std::string &section, const std::string &key,
                                  const std::string &value) {
    // Changes the file only. The members of this object keep their values until the file is read
    // again.
    return settings_detail::writeIniParameter("Settings", mSettingsFilePath, section, key, value,
                                              true);
}

// ---------------------------------------------------------------------------
// Text dump
// ---------------------------------------------------------------------------

std::string printSettings(const Settings &s) {
    std::ostringstream out;
    for (const char *key : PRINT_ORDER) {
        // Only keys named in PRINT_ORDER are shown, so a new [PROGRAM] key appears in the dump
        // only once it is added there.
        const IniKeyRow &row = programRow(key);
        // Switches as 1 and 0 here, not as the file's on and off.
        const std::string value = row.mCoding == IniCoding::ON_OFF
                                      ? std::to_string(row.mAccess.mGetNumber(&s, row))
                                      : iniValueText(row, &s);
        // The label is the member's name and not the key. The width applies to the next output
        // only and is therefore set anew for each line.
        out << std::right << std::setw(24) << row.mMember << ": " << value << "\n";
    }
    for (const std::vector<SuppAppl> *list :
         {&s.mSuppApplsList, &s.mLegacyCom2ApplsList, &s.mLegacyCom2ErrApplsList})
        for (const SuppAppl &a : *list)
            out << printSuppAppl(a) << "\n";
    // Pairs each list with its label so that one loop prints them all. An empty list leaves no
    // line in the dump.
    struct {
        const char *mName;
        const std::vector<std::string> *mList;
    } serNos[] = {
        {"mThinnerPlateSerNos", &s.mThinnerPlateSerNos},
        {"mRadioModuleSerNos", &s.mRadioModuleSerNos},
        {"mQ40ModuleSerNos", &s.mQ40ModuleSerNos},
    };
    for (const auto &group : serNos)
        for (size_t i = 0; i < group.mList->size(); ++i)
            out << group.mName << "[" << i << "]: " << (*group.mList)[i] << "\n";
    out << "mLogPars:"
        << "\n"
        << printLogPars(s.mLogPars, "  ") << "\n";
    return out.str();
}
