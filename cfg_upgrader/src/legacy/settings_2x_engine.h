// The one daemon.ini engine of versions 2.0.0 to 2.4.x. Every version kept
// the same file: a header, [PROGRAM] (its own key table), one or three
// application lists, [SPECIAL_DEVICES] and [LOGGING]; they differ in data
// only (keys, literals, log types, default lists, printer widths), which a
// profile holds. Each version's Settings class keeps its members as that
// version named them and binds them to the engine once, when it is built;
// reading, writing, the defaults, the construction steps and the printer
// are the engine's.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "ini_table.h"
#include "log_pars_2x.h"
#include "logging.h"
#include "settings.h"
#include "settings_2x_defaults.h"

class Cnfg;

// One application list section: its name, the comment of its lines and its
// default rows.
struct LegacyApplSection {
    const char *mSection;
    const char *mComment;
    std::span<const LegacyApplRow> mDefaults;
};

// The widths of the dump line of a list entry (0: no width).
struct LegacySuppApplWidths {
    int mIdx;
    int mId;
    int mName;
    int mPluginName;
};

// The look-up of one [PROGRAM] key (0 or the INI reader's code).
using LegacyReadParameter = int (*)(Cnfg &cnfg, Cnfg *secondCnfgP, const std::string &key,
                                    std::string &value, const std::string &section);

struct LegacyIniProfile {
    const char *mLogClass;  // "V230::Settings"
    IniTable (*mProgramTable)();
    LegacyReadParameter mReadParameter;
    // Written on the version line; null: the version member as it stands.
    const char *mWrittenVersion;
    // [SUPP_APPLS] first; at most LEGACY_APPL_SECTION_MAX.
    std::span<const LegacyApplSection> mApplSections;
    std::span<const char *const> mKnownVersions;
    const char *mLogFile;
    LogType mWriteLogType;     // of the two entries of every write
    bool mIsPathInWriteError;  // the path, else the file name
    // The default lists are appended to what the lists hold (2.0.0 to
    // 2.2.0), else they replace it.
    bool mAreDefaultsAppended;
    bool mIsInventorSetByDefaults;
    // The [SUPP_APPLS] reader only ever sets the Inventor flag (2.4.x);
    // else it clears it first.
    bool mIsInventorKeptByRead;
    int mPrintLabelWidth;
    // null: the application list prints as "mSuppApplsList[i]: name".
    const LegacySuppApplWidths *mPrintApplWidths;
};

inline constexpr int LEGACY_APPL_SECTION_MAX = 3;

// The members of a version's object that the engine reads and writes.
struct LegacyIniParts {
    void *mRecordP;  // the object, for the [PROGRAM] rows
    const std::string *mSettingsDirNameP;
    const std::string *mSettingsFileNameP;
    const std::string *mUserProfileDirP;
    std::string *mSettingsPathP;
    int32_t *mKeyWidthP;
    int32_t *mValueWidthP;
    bool *mIsInventorP;
    std::vector<std::string> *mSpecialSerNosP;
    std::vector<SuppAppl> *mApplListPs[LEGACY_APPL_SECTION_MAX];
    std::vector<std::string> *mSerNoListPs[SPECIAL_DEVICE_TYPE_NUM];
    LegacyLogPars *mLogParsP;
    std::vector<std::string> *mKnownVersionsP;  // null: the version has none
    std::string *mXtopApplIdP;                  // null: the version has none
};

class LegacyDaemonSettings {
public:
    LegacyDaemonSettings(const LegacyDaemonSettings &) = delete;
    LegacyDaemonSettings &operator=(const LegacyDaemonSettings &) = delete;

    // 0 read; -1 the file cannot be opened (nothing changed); -2 a key, a
    // list line or [SPECIAL_DEVICES] failed (what was read stays; a key not
    // found leaves its member empty, 0 or off).
    int readSettingsFile(const std::string &path);
    // The sum of the [PROGRAM] look-up codes. The number is not looked at.
    int readSectionProgram(Cnfg &cnfg, int unused = 0);
    int readSectionSuppAppls(Cnfg &cnfg, int errors);
    // One application list; errors plus the lines rejected. A missing
    // section is an empty list and no error.
    int readSectionAppls(Cnfg &cnfg, int errors, const std::string &section,
                         std::vector<SuppAppl> &list);
    // errors plus the lines rejected, plus 1 when the section is missing.
    int readSectionSpecialDevices(Cnfg &cnfg, int errors);
    void collectSpecialSerNos();

    // The whole file, through a temporary file and a rename. 0 written; -1
    // not (the old file stays as it was).
    int writeSettingsFile(const std::string &path) const;
    void writeSectionSuppAppls(std::ostream &out) const;
    void writeSectionSpecialDevices(std::ostream &out) const;

    void setDefaults();
    void setDefaultSuppAppls();
    void setDefaultSpecialDevices();

    // The object as text for the log: no log entry of its own, since it runs
    // inside one.
    std::string print() const;

protected:
    explicit LegacyDaemonSettings(const LegacyIniProfile &profile) : mProfile(profile) {}
    ~LegacyDaemonSettings();

    // The construction steps once the members are bound: names, widths,
    // folder and path, the known versions, daemon.ini read, or, only when it
    // cannot be opened, the defaults set and written.
    void start(const LegacyIniParts &parts);

    void writeApplSection(std::ostream &out, int index) const;
    void setDefaultAppls(int index);

private:
    std::string getSettingsDir() const;

    const LegacyIniProfile &mProfile;
    LegacyIniParts mParts{};
};

// The settings object's text.
std::ostream &operator<<(std::ostream &os, const LegacyDaemonSettings &settings);

// The dump line of one list entry in the given widths.
std::string printLegacySuppAppl(const SuppAppl &entry, const LegacySuppApplWidths &widths);

// One [PROGRAM] member of a version's class by its name.
struct LegacyProgramMember {
    const char *mMember;
    IniMember mAccess;
};
// A version's change to a [PROGRAM] row; a null text keeps the row's own.
struct LegacyProgramChange {
    const char *mKey;
    const char *mDefault;
    const char *mComment;
};
// The [PROGRAM] rows of a version: the current file's rows of the members
// named, in file order, with the changes. Every member and every change must
// find its row (std::logic_error otherwise).
std::vector<IniKeyRow> makeLegacyProgramRows(std::span<const LegacyProgramMember> members,
                                             std::span<const LegacyProgramChange> changes);
