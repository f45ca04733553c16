// V250::Settings: construction, daemon.ini as a whole with its [PROGRAM]
// section, the parameter helpers, the version helpers and the text dump.
// The lists live in settings_v250_lists.cpp, the folder handling in
// settings_v250_folder.cpp.
#include "settings_v250.h"

#include <iomanip>
#include <sstream>

#include "cnfg.h"
#include "file_replace.h"
#include "logging.h"
#include "settings_internal.h"
#include "util.h"

namespace V250 {

using namespace settings_detail;

namespace {

// The constructor copies these into mKnownVersions, where isKnownVersion compares whole strings,
// so "2.4.1 beta" would not match "2.4.1". The module's own version is absent: checkVersion
// returns before the lookup for any text beginning with "2.5.2".
const char *const KNOWN_VERSIONS[] = {"2.0.0", "2.1.1", "2.2.0", "2.3.0",
                                      "2.4.0", "2.4.1", "2.4.2", "2.5.0"};

const char *const FILE_HEADER = "# Configuration file for Zelvapad-Daemon ";

// The version line always names this module's version.
std::string writtenProgramValue(const IniKeyRow &row, const void *record) {
    // Only the written text is replaced. A record read from a file of version "2.4.0" still holds
    // "2.4.0" in mVersion after writing.
    if (std::string_view(row.mKey) == "version")
        return SETTINGS_VERSION;
    return iniValueText(row, record);
}

// Text as long as the column or longer comes back uncut and without a blank. "[PROGRAM]" has 9
// characters, so width 32 adds 23 blanks. The size is cast to int because an unsigned comparison
// would turn a negative width into a huge one.
std::string padded(const std::string &text, int width) {
    return static_cast<int>(text.size()) < width ? text + std::string(width - text.size(), ' ')
                                                 : text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Parameter helpers: the current ones, whose rules 2.5.x already had
// ---------------------------------------------------------------------------

int Settings::readParameter(Cnfg &cnfg, Cnfg *secondCnfgP, const std::string &key,
                            std::string &value, const std::string &section) {
    // The leading :: is essential: inside this class, plain Settings means V250::Settings, and the
    // call would recurse without end.
    return ::Settings::readParameter(cnfg, secondCnfgP, key, value, section);
}

// Here key is an output, filled from the line found at index; the overload above takes it as the
// search term.
int Settings::readParameter(Cnfg &cnfg, Cnfg *secondCnfgP, std::string &key, std::string &value,
                            const std::string &section, int index) {
    return ::Settings::readParameter(cnfg, secondCnfgP, key, value, section, index);
}

int8_t Settings::writeParameter(Cnfg &cnfg, Cnfg *commonCnfgP, const std::string &key,
                                const std::string &value, const std::string &section,
                                int lineInSection) {
    // The result codes 0 and -1 to -4 fit into int8_t, so the narrowing loses nothing; a new code
    // must stay within -128 to 127.
    return static_cast<int8_t>(
        ::Settings::writeParameter(cnfg, commonCnfgP, key, value, section, lineInSection));
}

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

Settings::Settings(bool /*doChecks*/)
    : mSettingsDirName("Zelvapad"), mIniFileName("daemon.ini"), mDevicesDirName("Devices"),
      mApplicationsDirName("Applications"), keyColumnWidth(32), valueColumnWidth(34),
      mUserProfileDir(Util::getUserProfileDir()), mIsInventorInSuppAppls(false), mBaud(0),
      mMaxBytesInRxQueue(0), mPort(0), mIsCfgAutoChange(false), mIsLastCfgToRem(false),
      mIsPrismDemoDisabled(false), mExplorerDelay(0), mDeviceTimeOut(0), mSendMode(0),
      mSendDelay(0), mCapCharacteristik(0), mIsSingleComPerAppl(false), mIsLegacyCom1(false),
      mIsLegacyCom2(false), mBlinkPeriod(0), mIsTopWndSearch(false), mSkipTimeout(0) {
    const std::string settingsDir = getSettingsDir();
    ZV_LOG(CRT, "V250::Settings", "Settings") << "Constructing ..." << LOG_END;

    mLogPars.mSettingsDirPath = settingsDir;
    setLoggerSettingsDir(settingsDir);
    mIniFilePath = settingsDir + pathSep() + mIniFileName;
    mKnownVersions.assign(std::begin(KNOWN_VERSIONS), std::end(KNOWN_VERSIONS));
    // Taken before a default file may be written, so the log line below shows the state of the
    // folder at the start.
    const bool isDir = Util::isDirThere(settingsDir);

    // Only a file that cannot be opened leads to the defaults. With -2 the file was opened but had
    // errors: the members keep what was read and the user's file is not overwritten.
    if (readSettingsFile(mIniFilePath) == -1) {
        ZV_LOG(CRT, "V250::Settings", "Settings")
            << "Settings file not found - using default values ..." << LOG_END;
        // Must come before the write, which takes its text from the members. If the write fails,
        // the object still holds the defaults.
        setDefaults();
        writeSettingsFile(mIniFilePath);
    }

    ZV_LOG(INF, "V250::Settings", "Settings")
        << "\n"
        << printSettings(*this) << "\nisDir: " << (isDir ? 1 : 0) << LOG_END;
    ZV_LOG(CRT, "V250::Settings", "Settings") << "Constructed." << LOG_END;
}

// Nothing is saved here; changed members reach daemon.ini only through an explicit
// writeSettingsFile call.
Settings::~Settings() {
    ZV_LOG(CRT, "V250::Settings", "~Settings") << "Destructed." << LOG_END;
}

// Put together anew on each call, so it follows a change of mUserProfileDir, whereas mIniFilePath
// keeps the path the constructor stored.
std::string Settings::getSettingsDir() const {
    return mUserProfileDir + pathSep() + mSettingsDirName;
}

// ---------------------------------------------------------------------------
// Reading, writing, defaults
// ---------------------------------------------------------------------------

int Settings::readSettingsFile(const std::string &path) {
    int openCode = 0;
    Cnfg cnfg(path, &openCode);
    // Returns before any member is touched, so the caller may still apply defaults or keep the old
    // values.
    if (openCode != 0)
        return -1;

    // The error count runs through all the section readers, and an error does not stop the
    // reading: later sections are still loaded. One error here and two in an application list make
    // 3, which ends as -2 below.
    int errors = readSectionProgram(cnfg);
    errors = readSectionAppls(cnfg, errors, "SUPP_APPLS", mSuppApplsList);
    errors = readSectionAppls(cnfg, errors, "LEGACY_COM2_APPLS", mLegacyCom2ApplsList);
    errors = readSectionAppls(cnfg, errors, "LEGACY_COM2_ERR_APPLS", mLegacyCom2ErrApplsList);
    errors = readSectionSpecialDevices(cnfg, errors);
    errors = mLogPars.readLogParsSection(cnfg, errors);
    if (errors != 0) {
        ZV_LOG(ERR, "V250::Settings", "readSettingsFile")
            << "Error reading settings file!" << LOG_END;
        return -2;
    }
    // Derived from mSuppApplsList, so it has to follow the reading of [SUPP_APPLS]. After an error
    // this line is not reached and mXtopApplId keeps its earlier value.
    mXtopApplId = containsXtopAppl();
    return 0;
}

int Settings::readSectionProgram(Cnfg &cnfg) {
    // A key that is not there counts as empty: a missing number reads 0 and
    // a missing switch off.
    return iniReadSection(getProgramKeyTable(), "PROGRAM", this,
                          [&cnfg](const IniKeyRow &row, std::string &value) {
                              // There is no common file behind daemon.ini, hence the nullptr: a
                              // "-" has no second file to be taken from.
                              return readParameter(cnfg, nullptr, row.mKey, value, row.mSection);
                          });
}

void Settings::setDefaults() {
    for (const IniKeyRow &row : getProgramKeyTable())
        iniSetDefault(row, this);
    mXtopApplId.clear();
    setDefaultSuppAppls();
    setDefaultLegacyCom2Appls();
    setDefaultLegacyCom2ErrAppls();
    setDefaultSpecialDevices();
    mLogPars = LogPars();
}

int Settings::writeSettingsFile(const std::string &path) {
    ZV_LOG(TRC, "V250::Settings", "writeSettingsFile")
        << "Writing new default settings file ..." << LOG_END;
    // The whole text is collected in memory first, so the file on disk is not touched until every
    // section has been rendered.
    std::ostringstream file;
    file << FILE_HEADER << INI_LINE_END << INI_LINE_END;
    // The key width is in force when the section name is written.
    file << padded("[PROGRAM]", keyColumnWidth) << INI_LINE_END;
    std::string program;
    const IniLineLayout layout = {keyColumnWidth, valueColumnWidth, true, " = "};
    iniWriteSection(program, getProgramKeyTable(), "PROGRAM", this, layout, false,
                    &writtenProgramValue);
    file << program << INI_LINE_END;
    writeSectionSuppAppls(file);
    writeSectionLegacyCom2Appls(file);
    writeSectionLegacyCom2ErrAppls(file);
    writeSectionSpecialDevices(file);
    mLogPars.writeLogParsSection(file, keyColumnWidth, valueColumnWidth);
    // Replaced whole: a failed write leaves the old file as it was.
    if (replaceFile(path, file.str()) != 0) {
        ZV_LOG(ERR, "V250::Settings", "writeSettingsFile")
            << "Writing default settings file '" << path << "' failed!" << LOG_END;
        return -1;
    }
    ZV_LOG(TRC, "V250::Settings", "writeSettingsFile")
        << "Default settings file written." << LOG_END;
    return 0;
}

// ---------------------------------------------------------------------------
// Version helpers and single parameters
// ---------------------------------------------------------------------------

bool Settings::isOtherVersion(std::string version) {
    // Compares the first five characters: "2.5.2 beta 2" and "2.5.2" are the same version, "2.5.1"
    // is another. An empty text also counts as another version, which is how checkVersion treats a
    // missing version key.
    return version.substr(0, 5) != std::string(SETTINGS_VERSION).substr(0, 5);
}

bool Settings::isKnownVersion(const std::string &version) const {
    for (const std::string &known : mKnownVersions)
        if (known == version)
            return true;
    return false;
}

int Settings::writeDaemonIniParam(const std::string &file, const std::string &section,
                                  const std::string &key, const std::string &value) {
    // Works on the named file alone; the members of a loaded Settings object do not change.
    return settings_detail::writeIniParameter("V250::Settings", file, section, key, value, true);
}

void Settings::saveOrRestoreStrings(bool save) {
    struct Kept {
        std::string mIniFileName;
        std::string mUserProfileDir;
        std::string mIniFilePath;
        std::string mName;
        std::string mVersion;
        std::string mLogSectionName;
    };
    // One copy shared by all objects. A second save overwrites the first, so saves do not nest,
    // and a restore before any save empties all six strings.
    static Kept kept;
    if (save) {
        // The values are matched to the fields of Kept by position. All are strings, so a wrong
        // order would compile without complaint.
        kept = {mIniFileName, mUserProfileDir, mIniFilePath,
                mName,        mVersion,        mLogPars.mSectionName};
        return;
    }
    // Numbers, switches and lists are not part of the copy and keep their current values.
    mIniFileName = kept.mIniFileName;
    mUserProfileDir = kept.mUserProfileDir;
    mIniFilePath = kept.mIniFilePath;
    mName = kept.mName;
    mVersion = kept.mVersion;
    mLogPars.mSectionName = kept.mLogSectionName;
}

// ---------------------------------------------------------------------------
// Text dump
// ---------------------------------------------------------------------------

std::string printSettings(const Settings &s) {
    std::ostringstream out;
    // This must be the V250 table, since its rows access members of V250::Settings.
    for (const IniKeyRow &row : getProgramKeyTable()) {
        // Switches as 1 and 0 here, not as the file's on and off.
        const std::string value = row.mCoding == IniCoding::ON_OFF
                                      ? std::to_string(row.mAccess.mGetNumber(&s, row))
                                      : iniValueText(row, &s);
        // setw holds for the next item only, so just the name is padded: "mBaud" gets 19 blanks in
        // front.
        out << std::right << std::setw(24) << row.mMember << ": " << value << "\n";
    }
    for (const std::vector<SuppAppl> *list :
         {&s.mSuppApplsList, &s.mLegacyCom2ApplsList, &s.mLegacyCom2ErrApplsList})
        for (const SuppAppl &a : *list)
            out << ::printSuppAppl(a) << "\n";
    // Pairs each label with its list; an empty list adds no line to the dump.
    const struct {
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
    out << "mLogPars:\n" << printLogPars(s.mLogPars, "  ") << "\n";
    return out.str();
}

std::string printSuppAppl(const SuppAppl &entry) {
    // The :: selects the global function, as the plain name would also find this one.
    return ::printSuppAppl(entry);
}

}  // namespace V250
