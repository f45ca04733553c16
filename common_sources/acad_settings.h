// The plug-in's own settings: autocad_addin.ini in the Applications folder of
// the user's settings folder, read once when the plug-in starts and written
// back whole when it ends, so that what the commands switch survives.
//
// Every key is a row of one of two tables (acad_settings_keys.cpp); reading,
// writing, defaults and checks all go by those rows.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>

#include "ini_table.h"
#include "log_pars.h"

class Cnfg;

class Settings {
public:
    Settings();
    // Writes the file with the current values, changed or not.
    ~Settings();
    Settings(const Settings &) = delete;
    Settings &operator=(const Settings &) = delete;

    // 0 every key read; -1 the file cannot be opened; -2 opened, but at least
    // one key not read (that key holds its default, the others their values).
    int readSettingsFile(const std::string &path);
    // 0 written; -1 not written (logged; the values stay in memory).
    int writeSettingsFile(const std::string &path);
    void setDefaults();

    // Cnfg::getParameter with trimming; a failure is logged with its text.
    int readParameter(Cnfg &cnfg, const std::string &key, std::string &value,
                      const std::string &section);
    int readNextParameter(Cnfg &cnfg, std::string &key, std::string &value);
    // Reads the [LOGGING] keys into logPars; count plus the sum of the codes.
    int readLogParsSection(LogPars &logPars, Cnfg &cnfg, int count);
    // "[" section "]" and the [LOGGING] lines, values in columns of width.
    void writeLogParsSection(const LogPars &logPars, std::ostream &out, int width);
    static std::string printLogPars(const LogPars &logPars, const std::string &prefix);
    std::string printSettings() const;

    // The plug-in's [LOGGING] defaults.
    static LogPars makeDefaultLogPars();
    // The key tables: [PROGRAM] (rows on Settings) and [LOGGING] (rows on LogPars).
    static IniTable programKeyTable();
    static IniTable logKeyTable();

    std::string mSettingsDirName;
    std::string mSettingsFileName;
    std::string mApplicationsDirName;
    std::string mUserProfilePath;
    std::string mSettingsFilePath;
    std::string mApplicationsDirPath;
    std::string mName;
    std::string mVersion;
    int32_t mTraSensBase;
    int32_t mRotSensBase;
    int32_t mMinThreshold;
    int32_t mMaxContMoveTime;
    bool mToggleRotationCenter;
    bool mToggleRotationAxis;
    bool mScrollTreeAndList;
    bool mUseInt3dIntrfce;
    LogPars mLogPars;

private:
    // Reads the rows of one table's section into record; the sum of the codes.
    int readSection(Cnfg &cnfg, IniTable table, const std::string &section, void *record);
    // A value the plug-in cannot work with takes its default, with an ERR line.
    void checkRanges();
};

std::ostream &operator<<(std::ostream &out, const Settings &settings);
std::ostream &operator<<(std::ostream &out, const LogPars &logPars);
