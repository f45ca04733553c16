// Settings: construction, daemon.ini as a whole, its [PROGRAM] section, the
// shared parameter helpers and the text dump. The lists, [LOGGING] and the
// settings folder live in settings_lists.cpp, settings_log_pars.cpp and
// settings_folder.cpp.
#include "settings.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "logging.h"
#include "settings_internal.h"
#include "util.h"

// Written into the version key of a new settings file. The default of that key in PROGRAM_KEYS
// spells the same number once more, so the two have to be changed together.
const char *const CURRENT_SETTINGS_VERSION = "2.8.7";
const char *const COMPATIBLE_SETTINGS_VERSION = "2.8.6";

namespace {

using settings_detail::ParKind;
using settings_detail::ParMember;

// Indexed by the numeric value of SettingsBuild, so the order of the rows has to follow that enum.
// Only the first row switches the folder checks of init on, and the last row shares its two file
// names with the first.
const SettingsVariant VARIANTS[] = {
    {"Zelvane daemon", "daemon.ini", "zv_daemon_log.txt", true},
    {"ZV-DLL", "zv_api_dll.ini", "zv_dll_log.txt", false},
    {"SIAPP-DLL", "siapp_dll.ini", "siapp_dll_log.txt", false},
    {"ZV-DLL", "daemon.ini", "zv_daemon_log.txt", false},
};

// One [PROGRAM] key: the file's order, the member behind it, its default and
// the comment that documents it for the user. A null default text stands for
// the variant's program name.
struct ProgKey {
    const char *mKey;
    const char *mMemberName;
    // Holds a kind and three member pointers, of which the macros below set just the one that fits
    // the kind.
    ParMember<Settings> mMember;
    const char *mDefault;
    const char *mComment;
};

// The three pointers stand in the order text, number, switch. A pointer in the wrong place would
// not compile, as each has a type of its own, but the kind must be kept in step by hand.
#define ZV_TEXT(m)                                                                                 \
    { ParKind::TEXT, &Settings::m, nullptr, nullptr }
#define ZV_NUMBER(m)                                                                               \
    { ParKind::NUMBER, nullptr, &Settings::m, nullptr }
#define ZV_SWITCH(m)                                                                               \
    { ParKind::SWITCH, nullptr, nullptr, &Settings::m }

// This one table drives reading, defaults and writing, and its order is the order of the keys in
// the file. A new key also needs a line in PRINT_ORDER, or it is read and written but does not
// show up in the dump.
const ProgKey PROGRAM_KEYS[] = {
    {"name", "mName", ZV_TEXT(mName), nullptr, "# program's name"},
    {"version", "mVersion", ZV_TEXT(mVersion), "2.8.7", "# program's version number"},
    {"baud", "mBaud", ZV_NUMBER(mBaud), "38400",
     "# data rate used between daemon and device (baud): 9600, 19200, 38400, 57600, 76800, 115200"},
    {"maxBytesInRxQueue", "mMaxBytesInRxQueue", ZV_NUMBER(mMaxBytesInRxQueue), "0",
     "# after reading a data packet from the device all further data is purged from the queue if "
     "this number "
     "is exceeded; 0: no purging"},
    {"remoteSoftware", "mRemoteSoftware", ZV_TEXT(mRemoteSoftware), "",
     "# binary name of your remote client software; if set a remote application will get data only "
     "if the "
     "remote client software is in the foreground (e. g. 'TeamViewer' or 'mstsc')"},
    {"ipv4Addr", "mIpv4Addr", ZV_TEXT(mIpv4Addr), "localhost",
     "# the network name or IP address of the computer the daemon is running on (e. g. localhost "
     "or "
     "127.0.0.1)"},
    {"port", "mPort", ZV_NUMBER(mPort), "31415",
     "# driver waits at this localhost socket port on connection requests"},
    {"cfgAutoChange", "mIsCfgAutoChange", ZV_SWITCH(mIsCfgAutoChange), "on",
     "# change configuration automatically in case of foreground application change: off/on"},
    {"rememberLastCfg", "mIsLastCfgToRem", ZV_SWITCH(mIsLastCfgToRem), "off",
     "# remember the last loaded configuration as standard for an application: off/on"},
    {"exclusiveAppl", "mExclAppl", ZV_TEXT(mExclAppl), "",
     "# only this application will receive data, even if it is not in the foreground (use the name "
     "shown in "
     "the Zelvane panel's status line or the application's binary name without the '.exe' "
     "extension)"},
    {"disablePrismDemo", "mIsPrismDemoDisabled", ZV_SWITCH(mIsPrismDemoDisabled), "off",
     "# this parameter is not functional yet and will be ignored"},
    {"explorerDelay", "mExplorerDelay", ZV_NUMBER(mExplorerDelay), "10",
     "# driver waits this time (in seconds) before the Windows Explorer is considered as "
     "foreground "
     "application"},
    {"deviceTimeOut", "mDeviceTimeOut", ZV_NUMBER(mDeviceTimeOut), "1000",
     "# driver waits this time (in milliseconds) for response messages from the device"},
    {"sendMode", "mSendMode", ZV_NUMBER(mSendMode), "1",
     "# 0: send data to all connected applications, 1: send data to foreground window only, 2: "
     "send data to "
     "window under mouse only"},
    {"sendDelay", "mSendDelay", ZV_NUMBER(mSendDelay), "0",
     "# driver waits this time (in milliseconds) before sending data to a new foreground "
     "application"},
    {"capCharacteristic", "mCapCharacteristik", ZV_NUMBER(mCapCharacteristik), "3",
     "# cap mapping: 1: linear, 2: quadratic, 3: cubic, 4: exponential, 5: quadratic legacy a, 6: "
     "quadratic "
     "legacy b"},
    {"singleComPerAppl", "mIsSingleComPerAppl", ZV_SWITCH(mIsSingleComPerAppl), "on",
     "# if enabled only one communication channel for legacy-com-1 applications will be "
     "established: off/on"},
    {"enableLegacyCom1", "mIsLegacyCom1", ZV_SWITCH(mIsLegacyCom1), "on",
     "# if enabled the old communication with applications based on windows messages is supported: "
     "off/on"},
    {"enableLegacyCom2", "mIsLegacyCom2", ZV_SWITCH(mIsLegacyCom2), "off",
     "# if disabled some applications are refusing to use the Generic Plug-in: off/on"},
    {"exclusiveDevice", "mExclusiveDevice", ZV_TEXT(mExclusiveDevice), "",
     "# if a device's serial number is given here the driver will ignore all other devices"},
    {"blinkPeriod", "mBlinkPeriod", ZV_NUMBER(mBlinkPeriod), "200",
     "# when blinking duration the LEDs are on or off in milliseconds (100..9999; 0: no blinking)"},
    {"searchTopWindow", "mIsTopWndSearch", ZV_SWITCH(mIsTopWndSearch), "on",
     "# if true in zv_siapp.ini the Generic Plug-in searches for the topmost window in the "
     "foreground "
     "application by itself: off/on"},
    {"skipTimeout", "mSkipTimeout", ZV_NUMBER(mSkipTimeout), "100",
     "# the Generic Plug-in starts posting cap data messages again after this time in milliseconds "
     "when the "
     "application did not respond to a message (0..9999)"},
    {"timeBeforeSleeping", "mTimeBeforeSleeping", ZV_NUMBER(mTimeBeforeSleeping), "10",
     "# after this time (in minutes) of inactivity the device's lights will be switched off; set "
     "to 0 to keep "
     "the lights on"},
    {"wheelAccelerator", "mWheelAccelerator", ZV_NUMBER(mWheelAccelerator), "180",
     "# if two wheel increments or decrements follow faster than this time (in milliseconds) the "
     "wheel is "
     "accelerated; set to 0 to switch acceleration off"},
};

#undef ZV_TEXT
#undef ZV_NUMBER
#undef ZV_SWITCH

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

// Copied into mKnownVersions by init. The list ends at 2.8.5; the two later versions have the
// constants at the top.
const char *const KNOWN_VERSIONS[] = {
    "2.0.0", "2.1.1", "2.2.0", "2.3.0", "2.4.0", "2.4.1", "2.4.2",
    "2.5.0", "2.5.1", "2.5.2", "2.6.0", "2.6.1", "2.6.2", "2.6.3",
    "2.7.0", "2.8.0", "2.8.1", "2.8.2", "2.8.3", "2.8.4", "2.8.5",
};

// Compares the exact text, case included, and gives null for an unknown key. printSettings uses
// the result without a test, so PRINT_ORDER may hold only keys that are in PROGRAM_KEYS.
const ProgKey *findProgKey(const std::string &key) {
    for (const ProgKey &k : PROGRAM_KEYS)
        if (key == k.mKey)
            return &k;
    return nullptr;
}

}  // namespace

namespace settings_detail {

// Text without leading digits gives 0, so an empty value and "abc" both read as 0, while " -12abc"
// reads as -12.
int32_t atoiValue(const std::string &text) {
    // atoi's reading (blanks, sign, digits up to the first other character),
    // but clamped instead of overflowing on absurd digit runs.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool isNeg = false;
    // Only one sign is taken: for "--5" the digit loop stops at once on the second dash and the
    // result is 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        isNeg = text[i++] == '-';
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // The limit is one above INT32_MAX, so that the lowest number, -2147483648, can still be
        // formed by the negation below. Cutting at every digit keeps the next v * 10 + 9 at
        // 21474836489 or less, far inside 64 bits however many digits follow.
        if (v > INT64_C(2147483648))
            v = INT64_C(2147483648);
    }
    if (isNeg)
        v = -v;
    // Only the positive side can still be one too large: "2147483648" becomes 2147483647, while
    // "-99999999999" was cut to 2147483648 in the loop and is a valid -2147483648 after the
    // negation.
    if (v > INT32_MAX)
        v = INT32_MAX;
    return static_cast<int32_t>(v);
}

// Text that already fills the width comes back whole, not cut, so a long value pushes the rest of
// its line to the right. The early return also keeps the subtraction below from going under zero.
std::string padRight(const std::string &text, int width) {
    if (static_cast<int>(text.size()) >= width)
        return text;
    return text + std::string(width - text.size(), ' ');
}

// With the widths 32 and 34, the key port gives a TAB, 4 letters and 27 blanks, then " = ", then
// 31415 and 29 blanks before the comment. The line end is spelled out as CR LF, which relies on a
// stream opened in binary mode.
void writeParLine(std::ostream &file, const std::string &key, const std::string &value,
                  const std::string &comment, int keyWidth, int valueWidth) {
    // The TAB of the indent counts as one character of the key column.
    file << padRight("\t" + key, keyWidth) << " = " << padRight(value, valueWidth) << comment
         << "\r\n";
}

}  // namespace settings_detail

using namespace settings_detail;

// The value is used as an index without a range test, so build must be one of the enumerators that
// have a row in VARIANTS. The reference stays valid for the whole run, which lets Settings keep a
// pointer to it.
const SettingsVariant &getSettingsVariant(SettingsBuild build) {
    return VARIANTS[static_cast<int>(build)];
}

// Chosen when the program is compiled. If more than one of the macros is defined, the first one
// tested wins; with none of them the daemon's variant is used.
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
    // The look-up has run as an argument of this call, so the error text fetched here is still the
    // one it left behind.
    if (code != 0) {
        ZV_LOG(ERR, "Settings", "readParameter") << cnfg.getErrText() << LOG_END;
    }
    return code;
}

int getAt(Cnfg *cnfg, const std::string &key, std::string &value, const std::string &section,
          int line) {
    // A negative line means "find the key by its name"; 0 and above address an entry by its place
    // in the section.
    if (line < 0)
        return cnfg->getParameter(key, value, section, true);
    // getParameterAt takes the key by non-const reference, so it gets a copy and the caller's key
    // stays as it was.
    std::string lineKey = key;
    return cnfg->getParameterAt(lineKey, value, section, line, true);
}

// Uses the same rule for line as getAt, so that writeParameter reads and writes the same entry
// when it passes its line to both.
int setAt(Cnfg *cnfg, const std::string &key, const std::string &value, const std::string &section,
          int line) {
    if (line < 0)
        return cnfg->setParameter(key, value, section);
    return cnfg->setParameterAt(key, value, section, line);
}

}  // namespace

// A value of "-" is a reference: the real value is under the same section and key in the second
// configuration. The result is the code of the last look-up made, so a key that resolves to
// nothing in the common file is reported as a failure even though the first file had it.
int Settings::readParameter(Cnfg *cnfg, Cnfg *scndCnfgP, const std::string &key, std::string &value,
                            const std::string &section) {
    int r = loggedLookUp(*cnfg, cnfg->getParameter(key, value, section, true));
    if (r != 0 || value != "-")
        return r;
    if (scndCnfgP == nullptr) {
        ZV_LOG(ERR, "Settings", "readParameter") << "scndCnfgP needed but not given!" << LOG_END;
        // Counts as success, since the first look-up did work; the caller is left with "-" as the
        // value.
        return 0;
    }
    // A common file that could not be opened is never consulted. A common file
    // whose last look-up failed is consulted all the same: one key missing in
    // it must not keep the later "-" values of the same read from resolving.
    if (cnfgErrCode(*scndCnfgP) == CNFG_FILE_NOT_FOUND)
        return 0;
    return loggedLookUp(*scndCnfgP, scndCnfgP->getParameter(key, value, section, true));
}

// Looks an entry up by its place in the section instead of by name. The key is passed on by
// reference to both look-ups, and the same index is used in both files, so an entry with "-" must
// stand at the same place in the common file's section.
int Settings::readParameter(Cnfg *cnfg, Cnfg *secondCnfgP, std::string &key, std::string &value,
                            const std::string &section, int index) {
    int r = loggedLookUp(*cnfg, cnfg->getParameterAt(key, value, section, index, true));
    if (r != 0 || value != "-")
        return r;
    if (secondCnfgP == nullptr) {
        ZV_LOG(ERR, "Settings", "readParameter") << "secondCnfgP needed but not given!" << LOG_END;
        return 0;
    }
    return loggedLookUp(*secondCnfgP,
                        secondCnfgP->getParameterAt(key, value, section, index, true));
}

namespace settings_detail {

// Guards the line structure of the file before a parameter is set. "=" is refused in a key, where
// it would end the key early, but allowed in a value: key "a=b" is refused, key "a" with value
// "b=c" passes. An empty value passes too, an empty key does not.
bool isWritableParameter(const std::string &key, const std::string &value) {
    // A line break would start a line of its own (a new key or section) and a
    // "#" would cut the value at the next read; a key must also stay one key.
    if (value.find_first_of("\r\n#") != std::string::npos)
        return false;
    if (key.empty() || key.find_first_of("\r\n#=\t") != std::string::npos || key[0] == '[' ||
        key[0] == ' ')
        return false;
    return true;
}

}  // namespace settings_detail

// Sets a parameter in the file that really holds it, the mirror of the "-" rule in readParameter.
// Codes: 0 done, -1 the present value could not be read, -2 setting it in the common file failed,
// -3 setting it in cnfg failed next to a common file, -4 refused text or a failure with cnfg
// alone.
int Settings::writeParameter(Cnfg *cnfg, Cnfg *commonCnfg, const std::string &key,
                             const std::string &value, const std::string &section,
                             int lineInSection) {
    if (!isWritableParameter(key, value)) {
        ZV_LOG(ERR, "Settings", "writeParameter")
            << "Parameter '" << key << "' with value '" << value << "' would break the file "
            << cnfgFilePath(*cnfg) << " and is not written!" << LOG_END;
        return -4;
    }
    // If both point to the same path there is nothing to refer to, and the call goes on as if only
    // cnfg had been given.
    if (commonCnfg != nullptr && cnfgFilePath(*commonCnfg) != cnfgFilePath(*cnfg)) {
        std::string current;
        if (getAt(cnfg, key, current, section, lineInSection) != 0) {
            ZV_LOG(ERR, "Settings", "writeParameter")
                << "Reading parameter '" << key << "' from " << cnfgFilePath(*cnfg) << " failed!"
                << LOG_END;
            return -1;
        }
        // A value of its own is replaced in place. With "-" the entry in cnfg is left alone and
        // the common file gets the new value; overwriting the "-" would cut the link, and later
        // changes to the common file would no longer reach this entry.
        if (current != "-") {
            if (setAt(cnfg, key, value, section, lineInSection) != 0) {
                ZV_LOG(ERR, "Settings", "writeParameter")
                    << "Writing parameter '" << key << "' to " << cnfgFilePath(*cnfg) << " failed!"
                    << LOG_END;
                return -3;
            }
            return 0;
        }
        if (setAt(commonCnfg, key, value, section, lineInSection) != 0) {
            ZV_LOG(ERR, "Settings", "writeParameter")
                << "Writing parameter '" << key << "' to " << cnfgFilePath(*commonCnfg)
                << " failed!" << LOG_END;
            return -2;
        }
        return 0;
    }
    // With a single file there is no look-up first, and a present "-" is overwritten like any
    // other value.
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

// The zeros and false values are only a defined start; init replaces them from the file or from
// the defaults. init works with mUserProfileDir, mSettingsFileName and mVariantP, so these must be
// set before it is called. Constructing an object touches the disk: it may create the settings
// folder and write a settings file.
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
    // Set before init, so that the variant's own log file name is already in place when the
    // [LOGGING] section is read.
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

// Built on the first call, so it can be used at any time during start-up, whatever the order in
// which the units are initialised.
const std::string &pathSep() {
    static const std::string sep(1, Util::PATH_SEP);
    return sep;
}

// gLogging is touched only while the magic value is in place; otherwise the call does nothing, and
// the directory is not kept for later.
void setLoggerSettingsDir(const std::string &dir) {
    if (gLoggingMagic.load() == ZV_LOGGING_MAGIC)
        gLogging.mSettingsDirPath = dir;
}

void initLogger(const LogPars &logPars) {
    if (gLoggingMagic.load() == ZV_LOGGING_MAGIC)
        gLogging.init(logPars);
}

}  // namespace settings_detail

// The order matters: the logger learns its folder first, then the paths and the known versions are
// set, then the folder is checked or created, and only then is the file read.
void Settings::init(const std::string &exePath, bool doChecks) {
    std::string settingsDir = getSettingsDir();
    ZV_LOG(CRT, "Settings", "Settings") << "Constructing ..." << LOG_END;

    mKeyWidth = 32;
    mValueWidth = 34;
    mLogPars.mSettingsDirPath = settingsDir;
    setLoggerSettingsDir(settingsDir);

    mSettingsFilePath = settingsDir + pathSep() + mSettingsFileName;
    mProgDir = Util::getDir(exePath);
    mKnownVersions.assign(std::begin(KNOWN_VERSIONS), std::end(KNOWN_VERSIONS));

    // The DLL and upgrader variants neither check nor create the folder; they go straight on to
    // reading their file.
    if (mVariantP->mIsChecking) {
        bool isDir = Util::isDirThere(settingsDir);
        ZV_LOG(INF, "Settings", "Settings") << "isDir: " << (isDir ? 1 : 0) << LOG_END;
        if (doChecks) {
            if (isDir) {
                checkVersion();
            } else {
                createSettingsDirs();
                // The shipped application defaults are a convenience; a failed
                // copy leaves an empty folder that the daemon fills itself.
                Util::xcopy(mProgDir + pathSep() + mApplsDirName,
                            settingsDir + pathSep() + mApplsDirName);
            }
        }
    }

    int result = readSettingsFile(mSettingsFilePath);
    // Only -1, a file that could not be opened, leads to defaults. With -2 some entries failed,
    // but what was read is kept and the file is not replaced, so a user's other entries survive
    // one missing key.
    if (result == -1) {
        ZV_LOG(CRT, "Settings", "Settings")
            << "Settings file not found - using default values ..." << LOG_END;
        // Must come before the write, because writeSettingsFile puts out the present members and
        // has no defaults of its own.
        setDefaults();
        writeSettingsFile(mSettingsFilePath);
    }

    // Only now does mLogPars hold its final values, from the file or from setDefaults.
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
    // Returns -1 if the file could not be opened, -2 if a section reported errors, and 0
    // otherwise. With -1 no member has been changed.
    int openCode = 0;
    Cnfg cnfg(path, &openCode);
    if (openCode != 0)
        return -1;

    // The error count is handed from one reader to the next and tested once at the end, so every
    // section gets its turn even if an earlier one had errors.
    int errors = readSectionProgram(cnfg);
    errors = readSectionAppls(cnfg, errors, "SUPP_APPLS", mSuppApplsList);
    errors = readSectionAppls(cnfg, errors, "LEGACY_COM2_APPLS", mLegacyCom2ApplsList);
    errors = readSectionAppls(cnfg, errors, "LEGACY_COM2_ERR_APPLS", mLegacyCom2ErrApplsList);
    errors = readSectionSpecialDevices(cnfg, errors);
    errors = mLogPars.readLogParsSection(cnfg, errors);
    if (errors != 0) {
        ZV_LOG(ERR, "Settings", "readSettingsFile") << "Error reading settings file!" << LOG_END;
        return -2;
    }
    // Searches the list filled above, so it has to follow the SUPP_APPLS section.
    mXtopApplId = findXtopApplId(mSuppApplsList);
    return 0;
}

int Settings::readSectionProgram(Cnfg &cnfg) {
    int sum = 0;
    std::string value;
    for (const ProgKey &k : PROGRAM_KEYS) {
        // No second configuration is given, so a "-" in this section cannot refer to anything: it
        // is logged and handed to the member as it is.
        int r = readParameter(&cnfg, nullptr, k.mKey, value, "PROGRAM");
        // A key that is not there counts as empty, so a missing number reads 0
        // and a missing switch off, not the value of the key before it.
        if (r != 0)
            value.clear();
        sum += r;
        k.mMember.set(*this, value);
    }
    mIsRemoteSoftwareSet = !mRemoteSoftware.empty();
    mIsRemoteDaemon = !mIpv4Addr.empty() && mIpv4Addr != "localhost" && mIpv4Addr != "127.0.0.1";
    return sum;
}

void Settings::setDefaults() {
    // The values go through the same set call as those read from a file. The name key has no
    // default text in the table, because it differs by variant.
    for (const ProgKey &k : PROGRAM_KEYS)
        k.mMember.set(*this, k.mDefault != nullptr ? std::string(k.mDefault)
                                                   : std::string(mVariantP->mProgName));
    mXtopApplId.clear();
    setDefaultSuppAppls();
    setDefaultLegacyCom2Appls();
    setDefaultLegacyCom2ErrAppls();
    setDefaultSpecialDevices();
    // The whole block is replaced, including the log file name set by the constructor, so the
    // variant's name has to be put back afterwards.
    mLogPars = LogPars();
    mLogPars.mLogFile = mVariantP->mLogFileName;
}

int Settings::writeSettingsFile(const std::string &path) {
    // Written beside the target and renamed over it, so that a failed write
    // never leaves a half-written daemon.ini behind.
    std::string tmpPath = path + ".tmp";
    // Binary mode keeps the "\r\n" of the lines as it is; in text mode Windows would turn it into
    // "\r\r\n".
    std::ofstream file(tmpPath, std::ios::out | std::ios::trunc | std::ios::binary);
    ZV_LOG(TRC, "Settings", "writeSettingsFile")
        << "Writing new default settings file ..." << LOG_END;
    if (!file.is_open()) {
        ZV_LOG(ERR, "Settings", "writeSettingsFile")
            << "Writing default settings file '" << mSettingsFileName << "' failed!" << LOG_END;
        return -1;
    }
    file << std::left;
    file << "# Configuration file for Zelvane-Daemon "
         << "\r\n"
         << "\r\n";
    file << "[PROGRAM]"
         << "\r\n";
    for (const ProgKey &k : PROGRAM_KEYS) {
        // The version row is recognised by its member pointer, which is null in number and switch
        // rows. It gets the current version whatever mVersion holds, so a file written from older
        // settings is not marked as old.
        std::string value = (k.mMember.mText == &Settings::mVersion)
                                ? std::string(CURRENT_SETTINGS_VERSION)
                                : k.mMember.text(*this);
        writeParLine(file, k.mKey, value, k.mComment, mKeyWidth, mValueWidth);
    }
    file << "\r\n";
    writeSectionSuppAppls(file);
    writeSectionLegacyCom2Appls(file);
    writeSectionLegacyCom2ErrAppls(file);
    writeSectionSpecialDevices(file);
    mLogPars.writeLogParsSection(file, mKeyWidth, mValueWidth);
    file.flush();
    file.close();
    // The test comes after close, as a full disk may show only when the buffer is emptied. If the
    // stream failed, the rename is not tried at all, and in both cases the temporary file is
    // removed.
    if (file.fail() || std::rename(tmpPath.c_str(), path.c_str()) != 0) {
        std::remove(tmpPath.c_str());
        ZV_LOG(ERR, "Settings", "writeSettingsFile")
            << "Writing default settings file '" << mSettingsFileName << "' failed!" << LOG_END;
        return -1;
    }
    ZV_LOG(TRC, "Settings", "writeSettingsFile") << "Default settings file written." << LOG_END;
    return 0;
}

// Reads the file again, changes one key and writes it back, so changes made to the file since the
// start are not lost. The members of this object keep their values. Returns -1 if reading failed,
// -2 if the parameter was refused or not set, -3 if writing failed.
int Settings::writeDaemonIniParam(const std::string &section, const std::string &key,
                                  const std::string &value) {
    int openCode = 0;
    Cnfg cnfg(mSettingsFilePath, &openCode);
    if (openCode != 0) {
        ZV_LOG(ERR, "Settings", "writeDaemonIniParam")
            << "'" << mSettingsFilePath << "' could not be read!" << LOG_END;
        return -1;
    }
    // The check stands first, so a refused parameter never reaches setParameter, and the early
    // return leaves the file untouched.
    if (!isWritableParameter(key, value) || cnfg.setParameter(key, value, section) != 0) {
        ZV_LOG(ERR, "Settings", "writeDaemonIniParam")
            << "Parameter '" << key << "' could not be set to '" << value << "'!" << LOG_END;
        return -2;
    }
    if (cnfg.writeFile() != 0) {
        ZV_LOG(ERR, "Settings", "writeDaemonIniParam")
            << "'" << mSettingsFilePath << "' could not be written!" << LOG_END;
        return -3;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Text dump
// ---------------------------------------------------------------------------

std::string printSettings(const Settings &s) {
    std::ostringstream out;
    for (const char *key : PRINT_ORDER) {
        const ProgKey *k = findProgKey(key);
        // Switches as 1 and 0 here, not as the file's on and off.
        const ParMember<Settings> &m = k->mMember;
        const std::string value =
            m.mKind == ParKind::SWITCH ? (s.*(m.mSwitch) ? "1" : "0") : m.text(s);
        // The width applies only to the next item, the member name, so the value is not padded:
        // mBaud gets 19 blanks in front and the colons line up.
        out << std::right << std::setw(24) << k->mMemberName << ": " << value << "\n";
    }
    // The three lists follow each other without a heading, and an empty one leaves no trace in the
    // dump.
    for (const std::vector<SuppAppl> *list :
         {&s.mSuppApplsList, &s.mLegacyCom2ApplsList, &s.mLegacyCom2ErrApplsList})
        for (const SuppAppl &a : *list)
            out << printSuppAppl(a) << "\n";
    // Pairs each label with its list, so one loop can print lines such as "mRadioModuleSerNos[0]:
    // " followed by the number. The pointers refer to s and are used only within this call.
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
