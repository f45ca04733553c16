/*
 * Loads, saves, defaults and dumps the settings of the 2.x daemons through two structures: a
 * constant profile with the data of one version, and pointers to the members of that version's
 * object. start() has to run before the other methods, because it stores the pointers they follow.
 * Reading, writing and the defaults go through the same [PROGRAM] table and the same section
 * array, so a section's position in the profile is also the index of its list among the pointers.
 * Readers hand a running error count from one to the next, and any count but zero makes the whole
 * read fail. makeLegacyProgramRows() works without an object and derives a version's key table
 * from the current one.
 */
#include "settings_2x_engine.h"

#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "cnfg.h"
#include "file_replace.h"
#include "settings_internal.h"
#include "settings_keys.h"
#include "util.h"

using namespace settings_detail;

namespace {

// The blank at the end is part of the written line.
const char *const FILE_HEADER = "# Configuration file for Zelvapad-Daemon ";

// Text as long as the width or longer comes back whole, never cut. The lengths are compared as
// int, so a zero or negative width also returns the text unchanged.
std::string padded(const std::string &text, int width) {
    return static_cast<int>(text.size()) < width ? text + std::string(width - text.size(), ' ')
                                                 : text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

LegacyDaemonSettings::~LegacyDaemonSettings() {
    // Uses the profile alone, which is held by reference and must outlive the object. The members
    // behind mParts belong to the derived object and are already gone when this base destructor
    // runs, so nothing here may follow those pointers.
    ZV_LOG(CRT, mProfile.mLogClass, "~Settings") << "Destructed." << LOG_END;
}

std::string LegacyDaemonSettings::getSettingsDir() const {
    return *mParts.mUserProfileDirP + pathSep() + *mParts.mSettingsDirNameP;
}

void LegacyDaemonSettings::start(const LegacyIniParts &parts) {
    // Has to come first: getSettingsDir() and the later steps follow these pointers, which are
    // null until this copy.
    mParts = parts;
    const std::string settingsDir = getSettingsDir();
    ZV_LOG(CRT, mProfile.mLogClass, "Settings") << "Constructing ..." << LOG_END;

    *mParts.mKeyWidthP = 32;
    *mParts.mValueWidthP = 34;
    mParts.mLogParsP->mSettingsDirPath = settingsDir;
    setLoggerSettingsDir(settingsDir);
    *mParts.mSettingsPathP = settingsDir + pathSep() + *mParts.mSettingsFileNameP;
    if (mParts.mKnownVersionsP != nullptr)
        mParts.mKnownVersionsP->assign(mProfile.mKnownVersions.begin(),
                                       mProfile.mKnownVersions.end());

    // Only told: no folder is made here.
    const bool isDir = Util::isDirThere(settingsDir);
    ZV_LOG(INF, mProfile.mLogClass, "Settings") << "isDir: " << (isDir ? 1 : 0) << LOG_END;

    // A file that reads with errors is kept as it is: its values stay and
    // nothing is written over it.
    if (readSettingsFile(*mParts.mSettingsPathP) == -1) {
        ZV_LOG(CRT, mProfile.mLogClass, "Settings")
            << "Settings file not found - using default values ..." << LOG_END;
        // The defaults go first because writeSettingsFile() takes its values from the bound
        // members. Its result is not used here: if the write fails, the object still holds the
        // defaults in memory.
        setDefaults();
        writeSettingsFile(*mParts.mSettingsPathP);
    }

    // Dumped after both branches, so the log shows the values in effect, whether read or default.
    ZV_LOG(INF, mProfile.mLogClass, "Settings") << "\n" << print() << LOG_END;
    ZV_LOG(CRT, mProfile.mLogClass, "Settings") << "Constructed." << LOG_END;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

int LegacyDaemonSettings::readSettingsFile(const std::string &path) {
    int openCode = 0;
    Cnfg cnfg(path, &openCode);
    // Left before any bound member is touched. Only this -1 makes start() set defaults; the -2
    // below does not.
    if (openCode != 0)
        return -1;

    // A failing section does not stop the read; the later ones are still tried. With a clean
    // [PROGRAM] (0), one rejected list line gives 1, a missing [SPECIAL_DEVICES] makes it 2, and
    // the result is -2.
    int errors = readSectionProgram(cnfg);
    for (size_t i = 0; i < mProfile.mApplSections.size(); ++i)
        errors = readSectionAppls(cnfg, errors, mProfile.mApplSections[i].mSection,
                                  *mParts.mApplListPs[i]);
    errors = readSectionSpecialDevices(cnfg, errors);
    errors = mParts.mLogParsP->readLogParsSection(cnfg, errors);
    if (errors != 0) {
        ZV_LOG(ERR, mProfile.mLogClass, "readSettingsFile")
            << "Error reading settings file!" << LOG_END;
        return -2;
    }
    // Needs the first list filled, so it follows the loop above. After a read with errors this
    // point is not reached and the id keeps its earlier value.
    if (mParts.mXtopApplIdP != nullptr)
        *mParts.mXtopApplIdP = findXtopApplId(*mParts.mApplListPs[0]);
    return 0;
}

int LegacyDaemonSettings::readSectionProgram(Cnfg &cnfg, int /*unused*/) {
    // A key that is not there reads as an empty text: 0, off or empty.
    return iniReadSection(mProfile.mProgramTable(), "PROGRAM", mParts.mRecordP,
                          [&](const IniKeyRow &row, std::string &value) {
                              // Each row brings its own section name for the look-up, and no
                              // second file is searched.
                              return mProfile.mReadParameter(cnfg, nullptr, row.mKey, value,
                                                             row.mSection);
                          });
}

// Reads the first list alone; unlike readSettingsFile() it does not update the xtop id.
int LegacyDaemonSettings::readSectionSuppAppls(Cnfg &cnfg, int errors) {
    return readSectionAppls(cnfg, errors, mProfile.mApplSections[0].mSection,
                            *mParts.mApplListPs[0]);
}

int LegacyDaemonSettings::readSectionAppls(Cnfg &cnfg, int errors, const std::string &section,
                                           std::vector<SuppAppl> &list) {
    // Compared by text, not by address. The Inventor flag follows the first section only: an
    // "Inventor" line in another list, such as the one in LEGACY_COM2_ERR_APPLS_240, leaves it
    // alone.
    const bool isSuppAppls = section == mProfile.mApplSections[0].mSection;
    if (isSuppAppls && !mProfile.mIsInventorKeptByRead)
        *mParts.mIsInventorP = false;
    // Set by the key alone, also on a line that is then rejected.
    return errors +
           readApplsSection(cnfg, mProfile.mLogClass, section, list, [&](const std::string &key) {
               if (isSuppAppls && key == "Inventor")
                   *mParts.mIsInventorP = true;
           });
}

int LegacyDaemonSettings::readSectionSpecialDevices(Cnfg &cnfg, int errors) {
    const int rejected = readSpecialDevicesSection(cnfg, mProfile.mLogClass, mParts.mSerNoListPs);
    // Without the section the joined list is left as it was.
    if (rejected < 0)
        return errors + 1;
    // Runs even when lines were rejected, so that the joined list matches what the separate lists
    // hold now.
    collectSpecialSerNos();
    return errors + rejected;
}

// Clearing first lets this run after every read without doubling entries. The order is that of
// mSerNoListPs and duplicates stay: lists of 3, 11 and 5 numbers give 19.
void LegacyDaemonSettings::collectSpecialSerNos() {
    std::vector<std::string> &all = *mParts.mSpecialSerNosP;
    all.clear();
    for (const std::vector<std::string> *list : mParts.mSerNoListPs)
        all.insert(all.end(), list->begin(), list->end());
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

int LegacyDaemonSettings::writeSettingsFile(const std::string &path) const {
    ZV_LOG(mProfile.mWriteLogType, mProfile.mLogClass, "writeSettingsFile")
        << "Writing new default settings file ..." << LOG_END;
    // Taken from the version's own members, which start() sets to 32 and 34.
    const int keyWidth = *mParts.mKeyWidthP;
    const int valueWidth = *mParts.mValueWidthP;
    const IniLineLayout layout = {keyWidth, valueWidth, true, " = "};

    // The complete text is built in memory first, so the file on disk is not touched until every
    // section is ready.
    std::ostringstream file;
    file << FILE_HEADER << INI_LINE_END << INI_LINE_END;
    // Padded to the key column: 9 characters and a width of 32 give 23 blanks.
    file << padded("[PROGRAM]", keyWidth) << INI_LINE_END;
    for (const IniKeyRow &row : mProfile.mProgramTable()) {
        // The null test guards the use of the literal below, and the string_view makes this a
        // comparison of text rather than of pointers. Only the written line gets the literal; the
        // version member keeps its value.
        const bool isOwnVersion =
            mProfile.mWrittenVersion != nullptr && std::string_view(row.mKey) == "version";
        const std::string value =
            isOwnVersion ? mProfile.mWrittenVersion : iniValueText(row, mParts.mRecordP);
        file << iniLine(layout, row.mKey, value, row.mComment);
    }
    file << INI_LINE_END;
    for (size_t i = 0; i < mProfile.mApplSections.size(); ++i)
        writeApplSection(file, static_cast<int>(i));
    writeSectionSpecialDevices(file);
    mParts.mLogParsP->writeLogParsSection(file, keyWidth, valueWidth);

    if (replaceFile(path, file.str()) != 0) {
        ZV_LOG(ERR, mProfile.mLogClass, "writeSettingsFile")
            << "Writing default settings file '"
            << (mProfile.mIsPathInWriteError ? path : *mParts.mSettingsFileNameP) << "' failed!"
            << LOG_END;
        return -1;
    }
    ZV_LOG(mProfile.mWriteLogType, mProfile.mLogClass, "writeSettingsFile")
        << "Default settings file written." << LOG_END;
    return 0;
}

// The index picks both the section and its list, so it must be from 0 to one less than the number
// of sections in the profile.
void LegacyDaemonSettings::writeApplSection(std::ostream &out, int index) const {
    const LegacyApplSection &section = mProfile.mApplSections[index];
    writeApplsSection(out, section.mSection, *mParts.mApplListPs[index], section.mComment);
}

void LegacyDaemonSettings::writeSectionSuppAppls(std::ostream &out) const {
    writeApplSection(out, 0);
}

void LegacyDaemonSettings::writeSectionSpecialDevices(std::ostream &out) const {
    writeSpecialDevicesSection(out, mParts.mSerNoListPs);
}

// ---------------------------------------------------------------------------
// Defaults
// ---------------------------------------------------------------------------

void LegacyDaemonSettings::setDefaults() {
    for (const IniKeyRow &row : mProfile.mProgramTable())
        iniSetDefault(row, mParts.mRecordP);
    // Emptied here; only a read without errors fills it from the list.
    if (mParts.mXtopApplIdP != nullptr)
        mParts.mXtopApplIdP->clear();
    for (size_t i = 0; i < mProfile.mApplSections.size(); ++i)
        setDefaultAppls(static_cast<int>(i));
    setDefaultSpecialDevices();
    // Every member, the folder of the log file included.
    mParts.mLogParsP->setLegacyDefaults(mProfile.mLogFile);
}

void LegacyDaemonSettings::setDefaultAppls(int index) {
    std::vector<SuppAppl> &list = *mParts.mApplListPs[index];
    // When appending to a list of 2 entries, the nine rows of 2.0.0 land at positions 2 to 10 but
    // carry the numbers 0 to 8, so a number need not equal its position.
    if (!mProfile.mAreDefaultsAppended)
        list.clear();
    // Numbered from 0 also where they follow entries of their own.
    int idx = 0;
    // The arguments are not in the order of the row's fields: the process name goes first. In the
    // 2.0.0 list the Catia row is passed as 4, "CNEXT", "Catia", "ZV_CatiaV5.exe".
    for (const LegacyApplRow &row : mProfile.mApplSections[index].mDefaults)
        list.emplace_back(idx++, row.mId, row.mName, row.mPluginName);
    // Only ever set here: if the profile does not ask for it, the flag stays as it was.
    if (index == 0 && mProfile.mIsInventorSetByDefaults)
        *mParts.mIsInventorP = true;
}

void LegacyDaemonSettings::setDefaultSuppAppls() {
    setDefaultAppls(0);
}

void LegacyDaemonSettings::setDefaultSpecialDevices() {
    // The order must match that of mSerNoListPs, since one index serves both. Spans let arrays of
    // different lengths (3, 11 and 5) sit in one table without a copy.
    const std::span<const char *const> defaults[SPECIAL_DEVICE_TYPE_NUM] = {
        LEGACY_THINNER_PLATE_SER_NOS, LEGACY_RADIO_MODULE_SER_NOS, LEGACY_Q40_SER_NOS};
    for (int i = 0; i < SPECIAL_DEVICE_TYPE_NUM; ++i) {
        std::vector<std::string> &list = *mParts.mSerNoListPs[i];
        if (!mProfile.mAreDefaultsAppended)
            list.clear();
        // Where the profile appends, a second call adds the same numbers again.
        list.insert(list.end(), defaults[i].begin(), defaults[i].end());
    }
}

// ---------------------------------------------------------------------------
// Printer
// ---------------------------------------------------------------------------

std::string printLegacySuppAppl(const SuppAppl &e, const LegacySuppApplWidths &w) {
    std::ostringstream out;
    // setw() holds for the next value only and is therefore repeated before each one. A width of 8
    // prints "CNEXT" after three blanks; a longer value is printed whole.
    out << std::right << "mIdx: " << std::setw(w.mIdx) << e.mIdx << ", mId: " << std::setw(w.mId)
        << e.mId << ", mName: " << std::setw(w.mName) << e.mName
        << ", mPluginName: " << std::setw(w.mPluginName) << e.mPluginName
        << ", mState: " << e.mState;
    return out.str();
}

std::string LegacyDaemonSettings::print() const {
    std::ostringstream out;
    for (const IniKeyRow &row : mProfile.mProgramTable()) {
        // Switches as 1 and 0 here, not as the file's on and off.
        const std::string value = row.mCoding == IniCoding::ON_OFF
                                      ? std::to_string(row.mAccess.mGetNumber(mParts.mRecordP, row))
                                      : iniValueText(row, mParts.mRecordP);
        out << std::right << std::setw(mProfile.mPrintLabelWidth) << row.mMember << ": " << value
            << "\n";
    }
    // The short form names the entries of the first list only; the long form prints every
    // section's list, one after the other and without a heading between them.
    if (mProfile.mPrintApplWidths == nullptr) {
        const std::vector<SuppAppl> &list = *mParts.mApplListPs[0];
        for (size_t i = 0; i < list.size(); ++i)
            out << "mSuppApplsList[" << i << "]: " << list[i].mName << "\n";
    } else {
        for (size_t i = 0; i < mProfile.mApplSections.size(); ++i)
            for (const SuppAppl &entry : *mParts.mApplListPs[i])
                out << printLegacySuppAppl(entry, *mProfile.mPrintApplWidths) << "\n";
    }
    // Labels in the order of mSerNoListPs; a change to one order needs the same change in the
    // other.
    const char *const serNoNames[SPECIAL_DEVICE_TYPE_NUM] = {
        "mThinnerPlateSerNos", "mRadioModuleSerNos", "mQ40ModuleSerNos"};
    for (int t = 0; t < SPECIAL_DEVICE_TYPE_NUM; ++t) {
        const std::vector<std::string> &list = *mParts.mSerNoListPs[t];
        for (size_t i = 0; i < list.size(); ++i)
            out << serNoNames[t] << "[" << i << "]: " << list[i] << "\n";
    }
    out << "mLogPars:\n" << printLogPars(*mParts.mLogParsP, "  ") << "\n";
    return out.str();
}

std::ostream &operator<<(std::ostream &os, const LegacyDaemonSettings &settings) {
    return os << settings.print();
}

// ---------------------------------------------------------------------------
// [PROGRAM] tables
// ---------------------------------------------------------------------------

std::vector<IniKeyRow> makeLegacyProgramRows(std::span<const LegacyProgramMember> members,
                                             std::span<const LegacyProgramChange> changes) {
    std::vector<IniKeyRow> rows;
    // The current table drives the outer loop, so the rows come out in its order, however the
    // members are listed.
    for (const IniKeyRow &current : ::getProgramKeyTable()) {
        for (const LegacyProgramMember &member : members) {
            if (std::string_view(member.mMember) != current.mMember)
                continue;
            // Works on a copy, so the current table stays as it is. The access must be replaced
            // because the row will be used on an object of the version's own class.
            IniKeyRow row = current;
            row.mAccess = member.mAccess;
            row.mId = -1;  // no client reaches these values
            rows.push_back(row);
        }
    }
    // Catches a name the current table does not know: ten members with one misspelt give nine
    // rows.
    if (rows.size() != members.size())
        throw std::logic_error("legacy [PROGRAM] table: a member has no row in the current table");
    // Applied only once all rows are in place, because found points into the vector and a later
    // push_back could move its elements.
    for (const LegacyProgramChange &change : changes) {
        IniKeyRow *found = nullptr;
        for (IniKeyRow &row : rows)
            if (change.mKey == std::string_view(row.mKey))
                found = &row;
        // A change can only reach a key whose member was picked above; a key that exists in the
        // current table alone also ends here.
        if (found == nullptr)
            throw std::logic_error(std::string("legacy [PROGRAM] table: no key ") + change.mKey);
        if (change.mDefault != nullptr)
            found->mDefault = change.mDefault;
        if (change.mComment != nullptr)
            found->mComment = change.mComment;
    }
    return rows;
}
