// The keys of autocad_addin.ini: one row each, in the order in which the
// plug-in reads and writes them.
#include "acad_settings.h"

namespace {

// Fills in what the [PROGRAM] rows share: the section, the upper limit and the accessor of the
// Settings member, whose name is also stored as text. Defaults are written as text, like values in
// the file. A row with INI_INT32_MIN as its minimum accepts every 32-bit value, so checkRanges
// never replaces it; the switches use this, and for text rows the limits are not looked at.
#define ZV_ACAD_PROGRAM_ROW(key, member, coding, min, def, comment)                                \
    {                                                                                              \
        "PROGRAM", key, #member, IniCoding::coding, iniMember<&Settings::member>(), min,           \
            INI_INT32_MAX, def, comment                                                            \
    }

// transSensBase and rotSensBase divide the device values: 0 or less is
// refused. maxContMoveTime is compared unsigned: a negative one is refused.
constexpr IniKeyRow ACAD_PROGRAM_ROWS[] = {
    ZV_ACAD_PROGRAM_ROW("name", mName, TEXT, INI_INT32_MIN, "AutoCAD Plug-in", "# program's name"),
    ZV_ACAD_PROGRAM_ROW("version", mVersion, TEXT, INI_INT32_MIN, "2.8.6",
                        "# program's version number"),
    ZV_ACAD_PROGRAM_ROW("transSensBase", mTraSensBase, DECIMAL, 1, "20000",
                        "# base sensitivity divisor for translation"),
    ZV_ACAD_PROGRAM_ROW("rotSensBase", mRotSensBase, DECIMAL, 1, "10000",
                        "# base sensitivity divisor for rotation"),
    ZV_ACAD_PROGRAM_ROW("minThreshold", mMinThreshold, DECIMAL, INI_INT32_MIN, "0",
                        "# minimal threshold (overrides setting in control panel)"),
    ZV_ACAD_PROGRAM_ROW("maxContMoveTime", mMaxContMoveTime, DECIMAL, 0, "500",
                        "# maximal time for continuous cap movement in milliseconds"),
    ZV_ACAD_PROGRAM_ROW("toggleRotationCenter", mToggleRotationCenter, ON_OFF, INI_INT32_MIN, "on",
                        "# if true a selected object will define the rotation center"),
    ZV_ACAD_PROGRAM_ROW("toggleRotationAxis", mToggleRotationAxis, ON_OFF, INI_INT32_MIN, "off",
                        "# if true a selected line will define the rotation axis"),
    ZV_ACAD_PROGRAM_ROW("scrollTreeAndList", mScrollTreeAndList, ON_OFF, INI_INT32_MIN, "on",
                        "# scroll trees and lists within Catia if the mouse is above (on/off)"),
    ZV_ACAD_PROGRAM_ROW("useInt3dIntrfce", mUseInt3dIntrfce, ON_OFF, INI_INT32_MIN, "off",
                        "# if true no rotations/translations are done by this plugin; the Generic "
                        "Plug-in must be used instead."),
};

#undef ZV_ACAD_PROGRAM_ROW

// Takes no minimum: both limits are fixed to the full 32-bit range. The accessors point into
// LogPars, so these rows work only on a LogPars record, not on the Settings that contains it.
#define ZV_ACAD_LOG_ROW(key, member, coding, def, comment)                                         \
    {                                                                                              \
        "LOGGING", key, #member, IniCoding::coding, iniMember<&LogPars::member>(), INI_INT32_MIN,  \
            INI_INT32_MAX, def, comment                                                            \
    }

// A new key needs a member and a row here; reading, writing and defaults then follow from the
// table. The printed dump does not: printLogPars lists its lines by hand, as printSettings does
// for the other table. The members mSectionName and mSettingsDirPath have no row and so are never
// stored as keys.
constexpr IniKeyRow ACAD_LOG_ROWS[] = {
    ZV_ACAD_LOG_ROW("logFile", mLogFile, TEXT, "autocad_addin_log.txt", "# name of log file"),
    ZV_ACAD_LOG_ROW("maxSize", mMaxSize, DECIMAL, "5000", "# max. size of log file (kB)"),
    ZV_ACAD_LOG_ROW("logToFile", mIsLogToFile, ON_OFF, "on",
                    "# log into log file:               off/on"),
    ZV_ACAD_LOG_ROW("logToCnsl", mIsLogToCnsl, ON_OFF, "off",
                    "# log to console:                  off/on"),
    ZV_ACAD_LOG_ROW("warning", mIsWarning, ON_OFF, "off",
                    "# log warnings:                    off/on"),
    ZV_ACAD_LOG_ROW("creation", mIsCreation, ON_OFF, "on",
                    "# log creation etc.:               off/on"),
    ZV_ACAD_LOG_ROW("trace", mIsTrace, ON_OFF, "off", "# log trace data:                  off/on"),
    ZV_ACAD_LOG_ROW("devcom", mIsDevCom, ON_OFF, "off", "# not used in this plug-in"),
    ZV_ACAD_LOG_ROW("intcom", mIsIntCom, ON_OFF, "off",
                    "# log internal communication data: off/on"),
    ZV_ACAD_LOG_ROW("info", mIsInfo, ON_OFF, "on", "# log info data:                   off/on"),
    ZV_ACAD_LOG_ROW("debug", mIsDebug, ON_OFF, "off", "# log debug data:                  off/on"),
    ZV_ACAD_LOG_ROW("tmp", mIsTmp, ON_OFF, "off", "# log data of temporal interest:   off/on"),
    ZV_ACAD_LOG_ROW("fileToLog", mExclFileToLog, TEXT, "", "# name of the exclusively logged file"),
};

#undef ZV_ACAD_LOG_ROW

}  // namespace

// The plug-in's log file name, for the logger built before any settings are read.
const char *zvDefaultLogFileName() {
    // The same text is the default of the logFile row above. Change both together, or the early
    // log lines and the later ones end up in different files.
    return "autocad_addin_log.txt";
}

// The table is checked once, on the first call, and then handed out again. As a local static it is
// ready whenever a Settings is constructed, even during start-up of the module. Its defaults apply
// only to keys that cannot be read or are out of range: a file whose version says 2.8.5 keeps that
// text when it is written back.
IniTable Settings::programKeyTable() {
    static const IniTable table = checkedIniTable("autocad_addin.ini [PROGRAM]", ACAD_PROGRAM_ROWS);
    return table;
}

// First needed while the constructor still initialises mLogPars, before any file is opened, so it
// must not depend on a Settings object.
IniTable Settings::logKeyTable() {
    static const IniTable table = checkedIniTable("autocad_addin.ini [LOGGING]", ACAD_LOG_ROWS);
    return table;
}
