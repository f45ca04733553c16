// The five versions' classes: each binds its members to the daemon.ini
// engine, under its version's profile, and runs the engine's construction.
#include "settings_2x.h"

#include "util.h"

namespace {

constexpr const char *SUPP_APPLS_COMMENT = "# supported application = pluginName processName";

// Serves 2.0.0 and 2.1.1. The position of an entry here is also the index of its list in
// mApplListPs.
constexpr LegacyApplSection APPLS_200[] = {
    {"SUPP_APPLS", SUPP_APPLS_COMMENT, LEGACY_SUPP_APPLS_200}};
constexpr LegacyApplSection APPLS_220[] = {
    {"SUPP_APPLS", SUPP_APPLS_COMMENT, LEGACY_SUPP_APPLS_220}};
// The order matters: entry 1 belongs to mLegacyCom2ApplsList and entry 2 to
// mLegacyCom2ErrApplsList, as the 2.4.x constructor binds them and as its section writers and
// default setters number them.
constexpr LegacyApplSection APPLS_240[] = {
    {"SUPP_APPLS", SUPP_APPLS_COMMENT, LEGACY_SUPP_APPLS_240},
    {"LEGACY_COM2_APPLS", "# LegacyCom2 application = pluginName processName",
     LEGACY_COM2_APPLS_240},
    {"LEGACY_COM2_ERR_APPLS", "# LegacyCom2 error application = pluginName processName",
     LEGACY_COM2_ERR_APPLS_240},
};

// 2.0.0 and 2.1.1 have no such list: their profiles leave it empty and their classes have no
// member to hold it.
constexpr const char *KNOWN_VERSIONS_220[] = {"2.0.0", "2.1.1"};
constexpr const char *KNOWN_VERSIONS_230[] = {"2.0.0", "2.1.1", "2.2.0"};
// Unlike the two lists above, this one also names a version of its own line, 2.4.0, while the
// profile writes "2.4.2".
constexpr const char *KNOWN_VERSIONS_240[] = {"2.0.0", "2.1.1", "2.2.0", "2.3.0", "2.4.0"};

// All zero is not the same as no widths at all: the 2.0.0 profile holds a null pointer instead and
// prints its list in a form of its own. The profiles keep the address of these constants, which
// therefore need static storage.
constexpr LegacySuppApplWidths NO_WIDTHS = {0, 0, 0, 0};
constexpr LegacySuppApplWidths WIDTHS_230 = {2, 10, 15, 25};
// Differs from 2.3.0 only in the third column, 25 instead of 15.
constexpr LegacySuppApplWidths WIDTHS_240 = {2, 10, 25, 25};

// The cast selects the readParameter whose signature is LegacyReadParameter and fails to compile
// if there is none. The initialisers must follow the order in which LegacyIniProfile declares its
// members, here and in the profiles below.
constexpr LegacyIniProfile PROFILE_200 = {
    .mLogClass = "V200::Settings",
    .mProgramTable = &V200::getProgramKeyTable,
    .mReadParameter = static_cast<LegacyReadParameter>(&V200::SettingsLookups::readParameter),
    .mWrittenVersion = "2.0.0",
    .mApplSections = APPLS_200,
    .mKnownVersions = {},
    .mLogFile = LEGACY_DLL_LOG_FILE,
    .mWriteLogType = INF,
    .mIsPathInWriteError = false,
    .mAreDefaultsAppended = true,
    .mIsInventorSetByDefaults = false,
    .mIsInventorKeptByRead = false,
    .mPrintLabelWidth = 24,
    .mPrintApplWidths = nullptr,
};

// The null mWrittenVersion makes the version member itself go into the file, so a changed mVersion
// shows up there. Otherwise this profile departs from 2.0.0 only in its names and functions, the
// path in the write error and the zero print widths.
constexpr LegacyIniProfile PROFILE_211 = {
    .mLogClass = "V211::Settings",
    .mProgramTable = &V211::getProgramKeyTable,
    .mReadParameter = static_cast<LegacyReadParameter>(&V211::SettingsLookups::readParameter),
    .mWrittenVersion = nullptr,
    .mApplSections = APPLS_200,
    .mKnownVersions = {},
    .mLogFile = LEGACY_DLL_LOG_FILE,
    .mWriteLogType = INF,
    .mIsPathInWriteError = true,
    .mAreDefaultsAppended = true,
    .mIsInventorSetByDefaults = false,
    .mIsInventorKeptByRead = false,
    .mPrintLabelWidth = 24,
    .mPrintApplWidths = &NO_WIDTHS,
};

// From here on the log file is the daemon's, writing is logged as TRC and the defaults set the
// inventor flag as well. The label width of 26 is found in this version only.
constexpr LegacyIniProfile PROFILE_220 = {
    .mLogClass = "V220::Settings",
    .mProgramTable = &V220::getProgramKeyTable,
    .mReadParameter = static_cast<LegacyReadParameter>(&V220::SettingsLookups::readParameter),
    .mWrittenVersion = "2.2.0",
    .mApplSections = APPLS_220,
    .mKnownVersions = KNOWN_VERSIONS_220,
    .mLogFile = LEGACY_DAEMON_LOG_FILE,
    .mWriteLogType = TRC,
    .mIsPathInWriteError = true,
    .mAreDefaultsAppended = true,
    .mIsInventorSetByDefaults = true,
    .mIsInventorKeptByRead = false,
    .mPrintLabelWidth = 26,
    .mPrintApplWidths = &NO_WIDTHS,
};

// The default lists now replace what the lists hold instead of being added to them, so setting the
// defaults twice leaves no duplicates. The application section is still that of 2.2.0.
constexpr LegacyIniProfile PROFILE_230 = {
    .mLogClass = "V230::Settings",
    .mProgramTable = &V230::getProgramKeyTable,
    .mReadParameter = static_cast<LegacyReadParameter>(&V230::SettingsLookups::readParameter),
    .mWrittenVersion = "2.3.0",
    .mApplSections = APPLS_220,
    .mKnownVersions = KNOWN_VERSIONS_230,
    .mLogFile = LEGACY_DAEMON_LOG_FILE,
    .mWriteLogType = TRC,
    .mIsPathInWriteError = false,
    .mAreDefaultsAppended = false,
    .mIsInventorSetByDefaults = true,
    .mIsInventorKeptByRead = false,
    .mPrintLabelWidth = 24,
    .mPrintApplWidths = &WIDTHS_230,
};

// One profile for all of 2.4.x: whichever of them wrote the file, it is written back as "2.4.2".
// This is the only profile with mIsInventorKeptByRead set.
constexpr LegacyIniProfile PROFILE_240 = {
    .mLogClass = "V240::Settings",
    .mProgramTable = &V240::getProgramKeyTable,
    .mReadParameter = static_cast<LegacyReadParameter>(&V240::SettingsLookups::readParameter),
    .mWrittenVersion = "2.4.2",
    .mApplSections = APPLS_240,
    .mKnownVersions = KNOWN_VERSIONS_240,
    .mLogFile = LEGACY_DAEMON_LOG_FILE,
    .mWriteLogType = TRC,
    .mIsPathInWriteError = false,
    .mAreDefaultsAppended = false,
    .mIsInventorSetByDefaults = true,
    .mIsInventorKeptByRead = true,
    .mPrintLabelWidth = 24,
    .mPrintApplWidths = &WIDTHS_240,
};

// The parts every version has under the same names; the rest the caller
// sets.
template <class S> LegacyIniParts commonParts(S &s) {
    // The empty braces value-initialise the struct, so a part that a version lacks, such as the
    // second application list before 2.4.x, does not hold a stray pointer.
    LegacyIniParts parts{};
    // S is the concrete class, so this is the address of the whole Settings object and not of one
    // of its bases. The [PROGRAM] members get no pointers of their own; this address is all the
    // engine receives for them.
    parts.mRecordP = &s;
    parts.mSettingsDirNameP = &s.mSettingsDirName;
    parts.mSettingsFileNameP = &s.mSettingsFileName;
    parts.mUserProfileDirP = &s.mUserProfileDir;
    parts.mSpecialSerNosP = &s.mSpecialSerNos;
    // Index 0 pairs with the SUPP_APPLS entry, which comes first in each APPLS array.
    parts.mApplListPs[0] = &s.mSuppApplsList;
    // The three lists have the same type, so only the index tells them apart and a swap would
    // still compile.
    parts.mSerNoListPs[0] = &s.mThinnerPlateSerNos;
    parts.mSerNoListPs[1] = &s.mRadioModuleSerNos;
    parts.mSerNoListPs[2] = &s.mQ40ModuleSerNos;
    parts.mLogParsP = &s.mLogPars;
    return parts;
}

// 2.0.0 and 2.1.1: the same members.
template <class S> LegacyIniParts parts200(S &s) {
    // mKnownVersionsP is left unset because neither class has such a member.
    LegacyIniParts parts = commonParts(s);
    parts.mSettingsPathP = &s.mSettingsFilePath;
    parts.mKeyWidthP = &s.mKeyWidth;
    parts.mValueWidthP = &s.mValueWidth;
    parts.mIsInventorP = &s.mIsInventorInSuppAppls;
    return parts;
}

// 2.3.0 and 2.4.x.
template <class S> LegacyIniParts parts230(S &s) {
    // The path and the two widths have other member names than in 2.2.0; the pointers hide this
    // from the engine, which sees the same parts for each version.
    LegacyIniParts parts = commonParts(s);
    parts.mSettingsPathP = &s.mSettingsPath;
    parts.mKeyWidthP = &s.keyColumnWidth;
    parts.mValueWidthP = &s.valueColumnWidth;
    parts.mIsInventorP = &s.mIsInventorInSuppAppls;
    parts.mKnownVersionsP = &s.mKnownVersions;
    return parts;
}

// An unknown id comes back unchanged, so the result alone does not tell a caller whether the
// process is listed.
template <class S> std::string applName(const S &s, const std::string &id) {
    const int idx = s.getSuppApplIdx(id);
    return idx < 0 ? id : s.mSuppApplsList[idx].mName;
}

// One kept copy per class.
template <class S> void backupStrings(S &s, bool save) {
    struct Kept {
        std::string mSettingsFileName;
        std::string mUserProfileDir;
        std::string mSettingsFilePath;
        std::string mName;
        std::string mVersion;
        std::string mLogSectionName;
    };
    // A static in a template exists once per instantiation, so 2.0.0 and 2.1.1 do not share a
    // copy. It starts with empty strings: putting back before anything was kept empties all six
    // members. A second save overwrites the first, even when it comes from another object of the
    // class.
    static Kept kept;
    if (save) {
        // The values must stand in the order in which Kept declares its members; all six are
        // strings, so a mix-up would compile and put back the wrong text.
        kept = {s.mSettingsFileName, s.mUserProfileDir,      s.mSettingsFilePath, s.mName,
                s.mVersion,          s.mLogPars.mSectionName};
        return;
    }
    // The strings are copied, not moved, so one saved state can be put back repeatedly.
    s.mSettingsFileName = kept.mSettingsFileName;
    s.mUserProfileDir = kept.mUserProfileDir;
    s.mSettingsFilePath = kept.mSettingsFilePath;
    s.mName = kept.mName;
    s.mVersion = kept.mVersion;
    s.mLogPars.mSectionName = kept.mLogSectionName;
}

}  // namespace

// ---------------------------------------------------------------------------
// 2.0.0
// ---------------------------------------------------------------------------

V200::Settings::Settings(bool /*doChecks*/)
    : LegacyDaemonSettings(PROFILE_200), mSettingsDirName("Zelvapad"),
      mSettingsFileName("daemon.ini"), mDevicesDirName("Devices"), mApplsDirName("Applications"),
      mKeyWidth(0), mValueWidth(0), mUserProfileDir(Util::getUserProfileDir()),
      mIsInventorInSuppAppls(false), mBaud(0), mPort(0), mIsCfgAutoChange(false),
      mIsLastCfgToRem(false), mIsPrismDemoDisabled(false), mExplorerDelay(0), mDeviceTimeOut(0) {
    // Has to run in the body, not in the base's constructor: the parts point at members of this
    // class, which do not exist until the initialiser list is done. The folder, file and profile
    // names set there must also be in place, as the engine reads or writes daemon.ini from here.
    start(parts200(*this));
}

int V200::Settings::getSuppApplIdx(const std::string &id) const {
    // The leading colons are needed: a plain getSuppApplIdx would find this one-argument method
    // and not the free function that takes the list.
    return ::getSuppApplIdx(id, mSuppApplsList);
}

std::string V200::Settings::getApplName(const std::string &id) const {
    return applName(*this, id);
}

void V200::Settings::backupStringMembers(bool save) {
    backupStrings(*this, save);
}

std::string V200::printSettings(const Settings &settings) {
    return settings.print();
}

// ---------------------------------------------------------------------------
// 2.1.1
// ---------------------------------------------------------------------------

V211::Settings::Settings(bool /*doChecks*/)
    : LegacyDaemonSettings(PROFILE_211), mSettingsDirName("Zelvapad"),
      mSettingsFileName("daemon.ini"), mDevicesDirName("Devices"), mApplsDirName("Applications"),
      mKeyWidth(0), mValueWidth(0), mUserProfileDir(Util::getUserProfileDir()),
      mIsInventorInSuppAppls(false), mBaud(0), mPort(0), mIsCfgAutoChange(false),
      mIsLastCfgToRem(false), mIsPrismDemoDisabled(false), mExplorerDelay(0), mDeviceTimeOut(0) {
    // The members carry the same names as in 2.0.0, so parts200 serves here too, instantiated for
    // this class.
    start(parts200(*this));
}

int V211::Settings::getSuppApplIdx(const std::string &id) const {
    return ::getSuppApplIdx(id, mSuppApplsList);
}

std::string V211::Settings::getApplName(const std::string &id) const {
    return applName(*this, id);
}

void V211::Settings::backupStringMembers(bool save) {
    // Works on the copy that belongs to 2.1.1; a state saved by a 2.0.0 object is not seen here.
    backupStrings(*this, save);
}

std::string V211::printSettings(const Settings &settings) {
    return settings.print();
}

std::string V211::printSuppAppl(const SuppAppl &entry) {
    // Keep these widths equal to those in PROFILE_211, or a single entry will look different from
    // the same entry in the printed settings.
    return printLegacySuppAppl(entry, NO_WIDTHS);
}

// ---------------------------------------------------------------------------
// 2.2.0
// ---------------------------------------------------------------------------

V220::Settings::Settings(bool /*doChecks*/)
    : LegacyDaemonSettings(PROFILE_220), mSettingsDirName("Zelvapad"),
      mSettingsFileName("daemon.ini"), mDevicesDirName("Devices"),
      mApplicationsDirName("Applications"), mKeyWidth(0), mValueWidth(0),
      mUserProfileDir(Util::getUserProfileDir()), mIsInventorListed(false), mBaud(0), mPort(0),
      mIsCfgAutoChange(false), mIsLastCfgToRem(false), mIsPrismDemoDisabled(false),
      mExplorerDelay(0), mDeviceTimeOut(0) {
    // Put together by hand because neither helper fits: the path and widths are named as in 2.0.0,
    // the known versions are there as in 2.3.0, and the inventor flag has a name found only here.
    LegacyIniParts parts = commonParts(*this);
    parts.mSettingsPathP = &mSettingsFilePath;
    parts.mKeyWidthP = &mKeyWidth;
    parts.mValueWidthP = &mValueWidth;
    parts.mIsInventorP = &mIsInventorListed;
    parts.mKnownVersionsP = &mKnownVersions;
    start(parts);
}

std::string V220::printSettings(const Settings &settings) {
    return settings.print();
}

std::string V220::printSuppAppl(const SuppAppl &entry) {
    return printLegacySuppAppl(entry, NO_WIDTHS);
}

// ---------------------------------------------------------------------------
// 2.3.0
// ---------------------------------------------------------------------------

V230::Settings::Settings(bool /*doChecks*/)
    : LegacyDaemonSettings(PROFILE_230), mSettingsDirName("Zelvapad"),
      mSettingsFileName("daemon.ini"), mDevicesDirName("Devices"),
      mApplicationsDirName("Applications"), keyColumnWidth(0), valueColumnWidth(0),
      mUserProfileDir(Util::getUserProfileDir()), mIsInventorInSuppAppls(false), mBaud(0), mPort(0),
      mIsCfgAutoChange(false), mIsLastCfgToRem(false), mIsPrismDemoDisabled(false),
      mExplorerDelay(0), mDeviceTimeOut(0), mCapCharacteristik(0), mIsLegacyCom1(false),
      mIsLegacyCom2(false) {
    // The members new in 2.3.0, such as mCapCharacteristik, get a zero or false in the initialiser
    // list first, so they are defined even where the engine sets nothing.
    start(parts230(*this));
}

std::string V230::printSettings(const Settings &settings) {
    return settings.print();
}

std::string V230::printSuppAppl(const SuppAppl &entry) {
    return printLegacySuppAppl(entry, WIDTHS_230);
}

// ---------------------------------------------------------------------------
// 2.4.x
// ---------------------------------------------------------------------------

V240::Settings::Settings(bool /*doChecks*/)
    : LegacyDaemonSettings(PROFILE_240), mSettingsDirName("Zelvapad"),
      mSettingsFileName("daemon.ini"), mDevicesDirName("Devices"),
      mApplicationsDirName("Applications"), keyColumnWidth(0), valueColumnWidth(0),
      mUserProfileDir(Util::getUserProfileDir()), mIsInventorInSuppAppls(false), mBaud(0),
      mMaxBytesInRxQueue(0), mPort(0), mIsCfgAutoChange(false), mIsLastCfgToRem(false),
      mIsPrismDemoDisabled(false), mExplorerDelay(0), mDeviceTimeOut(0), mSendMode(0),
      mSendDelay(0), mCapCharacteristik(0), mIsSingleComPerAppl(false), mIsLegacyCom1(false),
      mIsLegacyCom2(false), mBlinkPeriod(0), mIsTopWndSearch(false) {
    // Takes the 2.3.0 parts, whose member names still hold, and adds the three that only 2.4.x
    // has. They must be filled in before start, which does the reading, and indexes 1 and 2 must
    // match the order of APPLS_240.
    LegacyIniParts parts = parts230(*this);
    parts.mApplListPs[1] = &mLegacyCom2ApplsList;
    parts.mApplListPs[2] = &mLegacyCom2ErrApplsList;
    parts.mXtopApplIdP = &mXtopApplId;
    start(parts);
}

std::string V240::Settings::containsXtopAppl() const {
    // Scans the list as it stands now, so after a change to the list the result can differ from
    // mXtopApplId, which keeps what the last read found.
    return findXtopApplId(mSuppApplsList);
}

void V240::Settings::writeSectionLegacyCom2Appls(std::ostream &out) const {
    // 1 is the position in APPLS_240, which supplies the section name and comment, and in
    // mApplListPs, which supplies the entries.
    writeApplSection(out, 1);
}

void V240::Settings::writeSectionLegacyCom2ErrAppls(std::ostream &out) const {
    writeApplSection(out, 2);
}

void V240::Settings::setDefaultLegacyCom2Appls() {
    // Replaces and does not append because PROFILE_240 has mAreDefaultsAppended off; the other two
    // lists are not named in the call.
    setDefaultAppls(1);
}

void V240::Settings::setDefaultLegacyCom2ErrAppls() {
    setDefaultAppls(2);
}

std::string V240::printSettings(const Settings &settings) {
    return settings.print();
}

std::string V240::printSuppAppl(const SuppAppl &entry) {
    // The widths are the ones PROFILE_240 points to, so a single entry lines up with the list in
    // printSettings.
    return printLegacySuppAppl(entry, WIDTHS_240);
}
