// The application lists ([SUPP_APPLS], [LEGACY_COM2_APPLS],
// [LEGACY_COM2_ERR_APPLS]) and the special-device list ([SPECIAL_DEVICES]) of
// the settings file.
#include <functional>
#include <iomanip>
#include <sstream>

#include "ini_table.h"
#include "logging.h"
#include "settings.h"
#include "settings_internal.h"

using namespace settings_detail;

namespace {

// Turns sections of the settings file into vectors of entries and back, and can fill the same
// vectors from built-in tables. The free functions do the parsing and formatting on whatever lists
// they are given; the Settings methods pass in their own members and add the error counts to a
// running total. Reading clears the target list first, skips a malformed line and counts it, so
// one bad line doesn't cost the rest. Lookups then search the filled lists by process id. The
// serial numbers are kept per device type and also joined into mSpecialSerNos, which relies on one
// fixed type order throughout.
struct ApplRow {
    // Becomes the key of the line in the settings file. It need not be unique: two default rows
    // share "SolidWorks eDrawings" and differ only in mId.
    const char *mName;
    // The text that getSuppApplIdx compares, exactly and with case.
    const char *mId;
    // Must not contain a blank or tab, because the reader ends the plug-in name at the first one.
    const char *mPluginName;
};

const ApplRow DEFAULT_SUPP_APPLS[] = {
    {"ProEngineerWF2", "xtopWF2", "ZVPLProeWF2.exe"},
    {"ProEngineerWF3", "xtopWF3", "ZVPLProeWF3.exe"},
    {"ProEngineerWF4", "xtopWF4", "ZVPLProeWF4.exe"},
    {"ProE-Creo", "xtopWF5", "ZVPLProeWF5.exe"},
    {"Creo", "xtopCreo", "ZVPLCreo10_xx.dll"},
    {"Catia", "CNEXT", "ZVPLCatiaV5.exe"},
    {"Inventor", "Inventor", "ZVPLInventor_xx.dll"},
    {"SolidWorks", "SLDWORKS", "ZVPLSolidWorks_xx.dll"},
    {"SolidEdge", "Edge", "ZVPLSolidEdge_xx.dll"},
    {"AutoCAD", "acad", "ZVPLAutoCAD.arx"},
    {"GstarCAD", "gcad", "ZVPLGstarCAD.grx"},
    {"3ds Max", "3dsmax", "ZVPL3dsMax.dlu"},
    {"NX", "ugraf", "ZVPLNX_xx.dll"},
    {"Tebis", "tebis", "tebis"},
    {"Blender", "Blender", "zelvane.py"},
};

const ApplRow DEFAULT_LEGACY_COM2_APPLS[] = {
    {"Altium Designer", "DXP", "zv_siapp.dll"},
    {"SolidWorks eDrawings", "EModelViewer", "zv_siapp.dll"},
    {"SolidWorks eDrawings", "eDrawings", "zv_siapp.dll"},
    {"Teamcenter Visualization", "VisView", "zv_siapp.dll"},
    {"Autodesk Design Review", "DesignReview", "zv_siapp.dll"},
};

const ApplRow DEFAULT_LEGACY_COM2_ERR_APPLS[] = {
    {"Inventor", "Inventor", "ZVPLInventor_xx.dll"},
};

// N is deduced from the array, so a row added to a table needs no count changed. The row index
// becomes mIdx, and the constructor takes the id before the name, unlike the order in ApplRow.
template <size_t N> void fillList(std::vector<SuppAppl> &list, const ApplRow (&rows)[N]) {
    list.clear();
    for (size_t i = 0; i < N; ++i)
        list.emplace_back(static_cast<int>(i), rows[i].mId, rows[i].mName, rows[i].mPluginName);
}

// Serial numbers of the FTDI chips of device variants that do not announce
// themselves by their USB description.
const char *const DEFAULT_THINNER_PLATE_SER_NOS[] = {"T1207ab4", "T1207ab7", "T1311C02"};
const char *const DEFAULT_RADIO_MODULE_SER_NOS[] = {
    "B1402rf1", "B1402rf2", "B1402rf3", "B1402rf8", "B1405X11", "B1405X12",
    "B1405X17", "B1501k0a", "B1501k0b", "B1503M42", "B1503M45",
};
const char *const DEFAULT_Q40_SER_NOS[] = {"Q1604a01", "Q1604a02", "Q1604a05", "Q1610Z70",
                                           "Q1610Z71"};

// mToken is both the value written after a serial number and the text matched on reading, so
// changing it makes existing files fail to match.
struct DeviceType {
    const char *mToken;
    const char *mComment;
};

// In the order of the file, of the lists and of mSpecialSerNos.
const DeviceType DEVICE_TYPES[SPECIAL_DEVICE_TYPE_NUM] = {
    {"TP", "# Thinner plate device"},
    {"BT", "# Bluetooth device"},
    {"Q40", "# Q40 device"},
};

}  // namespace

// ---------------------------------------------------------------------------
// SuppAppl
// ---------------------------------------------------------------------------

SuppAppl::SuppAppl(int idx, const std::string &id, const std::string &name,
                   const std::string &pluginName)
    : mIdx(idx), mId(id), mName(name), mPluginName(pluginName), mState("unknown") {}

std::string printSuppAppl(const SuppAppl &e) {
    std::ostringstream out;
    // setw holds only for the next output and is a minimum, so it is repeated for each column and
    // longer names are not cut.
    out << std::right << "mIdx: " << std::setw(2) << e.mIdx << ", mId: " << std::setw(10) << e.mId
        << ", mName: " << std::setw(25) << e.mName << ", mPluginName: " << std::setw(25)
        << e.mPluginName << ", mState: " << e.mState;
    return out.str();
}

// Returns the position of the first exact match, so of two entries with the same id the later one
// is never found; -1 means no match.
int getSuppApplIdx(const std::string &id, const std::vector<SuppAppl> &list) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].mId == id)
            return static_cast<int>(i);
    return -1;
}

// Gives an id only when exactly one entry starts with "xtop"; none or several yield an empty
// string. The default supported list has five such entries, xtopWF2 to xtopCreo, and so yields an
// empty string.
std::string findXtopApplId(const std::vector<SuppAppl> &list) {
    std::string found;
    int count = 0;
    for (const SuppAppl &e : list) {
        if (e.mId.compare(0, 4, "xtop") == 0 && e.mId.size() >= 4) {
            found = e.mId;
            ++count;
        }
    }
    return count == 1 ? found : std::string();
}

// ---------------------------------------------------------------------------
// Application lists
// ---------------------------------------------------------------------------

int readApplsSection(Cnfg &cnfg, const char *logClass, const std::string &section,
                     std::vector<SuppAppl> &list,
                     const std::function<void(const std::string &key)> &onKey) {
    list.clear();
    // A missing section is no error: the reader then finds no parameter.
    cnfg.findSection(section);
    int errors = 0;
    int nextIdx = 0;
    std::string key;
    std::string value;
    while (cnfg.readNextParameter(key, value, true) == 0) {
        // Called before the value is checked, so the callback also sees keys whose line is then
        // rejected.
        if (onKey)
            onKey(key);
        size_t delim = value.find_first_of(" \t");
        if (delim == std::string::npos) {
            ZV_LOG(ERR, logClass, "readSectionAppls")
                << "Plug-in/process deliminator not found for application '" << key << "'!"
                << LOG_END;
            ++errors;
            continue;
        }
        // Skips any run of blanks between the two parts. For "ZVPLCreo10_xx.dll xtopCreo" delim is
        // 17 and idStart 18; everything from there on is the id, inner blanks included.
        size_t idStart = value.find_first_not_of(" \t", delim);
        if (idStart == std::string::npos) {
            ZV_LOG(ERR, logClass, "readSectionAppls")
                << "Process name not found for application '" << key << "'!" << LOG_END;
            ++errors;
            continue;
        }
        // nextIdx advances only for accepted lines, which keeps mIdx equal to the position in the
        // list.
        list.emplace_back(nextIdx++, value.substr(idStart), key, value.substr(0, delim));
    }
    return errors;
}

void writeApplsSection(std::ostream &file, const std::string &section,
                       const std::vector<SuppAppl> &list, const char *comment) {
    file << "[" << section << "]"
         << "\r\n";
    // The plug-in name goes first with one blank after it, the form that readApplsSection splits
    // again.
    for (const SuppAppl &e : list)
        file << iniLine(INI_PARSET_LAYOUT, e.mName, e.mPluginName + " " + e.mId, comment);
    file << "\r\n";
}

int Settings::readSectionAppls(Cnfg &cnfg, int errCount, const std::string &section,
                               std::vector<SuppAppl> &list) {
    return errCount +
           readApplsSection(cnfg, "Settings", section, list, [&](const std::string &key) {
               // The section is tested too because the default LEGACY_COM2_ERR_APPLS list also has
               // an "Inventor" key, which must not set this flag. The flags are only switched on
               // here, never off.
               if (section == "SUPP_APPLS" && key == "Inventor")
                   mIsInventorSuppAppl = true;
               if (section == "SUPP_APPLS" && key == "NX")
                   mIsNxSuppAppl = true;
           });
}

void Settings::writeSectionAppls(std::ostream &file, const std::string &section,
                                 const std::vector<SuppAppl> &list, const char *comment) {
    writeApplsSection(file, section, list, comment);
}

void Settings::writeSectionSuppAppls(std::ostream &file) {
    writeSectionAppls(file, "SUPP_APPLS", mSuppApplsList,
                      "# supported application = pluginName processName");
}

void Settings::writeSectionLegacyCom2Appls(std::ostream &file) {
    writeSectionAppls(file, "LEGACY_COM2_APPLS", mLegacyCom2ApplsList,
                      "# LegacyCom2 application = pluginName processName");
}

void Settings::writeSectionLegacyCom2ErrAppls(std::ostream &file) {
    writeSectionAppls(file, "LEGACY_COM2_ERR_APPLS", mLegacyCom2ErrApplsList,
                      "# LegacyCom2 error application = pluginName processName");
}

// The flags are set by hand because fillList doesn't look at names; they hold as long as the table
// has its Inventor and NX rows.
void Settings::setDefaultSuppAppls() {
    fillList(mSuppApplsList, DEFAULT_SUPP_APPLS);
    mIsInventorSuppAppl = true;
    mIsNxSuppAppl = true;
}

void Settings::setDefaultLegacyCom2Appls() {
    fillList(mLegacyCom2ApplsList, DEFAULT_LEGACY_COM2_APPLS);
}

void Settings::setDefaultLegacyCom2ErrAppls() {
    fillList(mLegacyCom2ErrApplsList, DEFAULT_LEGACY_COM2_ERR_APPLS);
}

// The three lookups are independent, so one id can set several flags: with the defaults "Inventor"
// is both a supported and an error application, with suppApplIdx 6. Each later hit overwrites the
// name, so the LegacyCom2 list wins over the supported list, and that over the error list. An id
// found nowhere is returned unchanged with suppApplIdx -1.
std::string Settings::getApplInfo(const std::string &id, bool &isSuppAppl, bool &isLegacyCom2Appl,
                                  bool &isLegacyCom2ErrAppl, int &suppApplIdx) {
    std::string result = id;
    int i = getSuppApplIdx(id, mLegacyCom2ErrApplsList);
    isLegacyCom2ErrAppl = i >= 0;
    if (isLegacyCom2ErrAppl)
        result = mLegacyCom2ErrApplsList[i].mName;
    suppApplIdx = getSuppApplIdx(id, mSuppApplsList);
    isSuppAppl = suppApplIdx >= 0;
    if (isSuppAppl)
        result = mSuppApplsList[suppApplIdx].mName;
    i = getSuppApplIdx(id, mLegacyCom2ApplsList);
    isLegacyCom2Appl = i >= 0;
    if (isLegacyCom2Appl)
        result = mLegacyCom2ApplsList[i].mName;
    return result;
}

// ---------------------------------------------------------------------------
// Special devices
// ---------------------------------------------------------------------------

int readSpecialDevicesSection(Cnfg &cnfg, const char *logClass,
                              std::vector<std::string> *const lists[SPECIAL_DEVICE_TYPE_NUM]) {
    int found = cnfg.findSection("SPECIAL_DEVICES");
    // Done before the section check, so the lists are empty even when -1 is returned.
    for (int i = 0; i < SPECIAL_DEVICE_TYPE_NUM; ++i)
        lists[i]->clear();
    if (found != 0) {
        ZV_LOG(ERR, logClass, "readSectionSpecialDevices")
            << "Section [SPECIAL_DEVICES] could not be found!" << LOG_END;
        return -1;
    }
    int errors = 0;
    std::string key;
    std::string value;
    // The serial number is the key and the type token the value: "T1207ab4" with "TP" goes to
    // lists[0].
    while (cnfg.readNextParameter(key, value, true) == 0) {
        int type = -1;
        for (int i = 0; i < SPECIAL_DEVICE_TYPE_NUM && type < 0; ++i)
            if (value == DEVICE_TYPES[i].mToken)
                type = i;
        if (type < 0) {
            ZV_LOG(ERR, logClass, "readSectionSpecialDevices")
                << "'" << value << "' is not a valid device type!" << LOG_END;
            ++errors;
            continue;
        }
        lists[type]->push_back(key);
    }
    return errors;
}

void writeSpecialDevicesSection(
    std::ostream &file, const std::vector<std::string> *const lists[SPECIAL_DEVICE_TYPE_NUM]) {
    // The header is written even when all lists are empty, since the reader treats a missing
    // section as an error.
    file << "[SPECIAL_DEVICES]"
         << "\r\n";
    for (int i = 0; i < SPECIAL_DEVICE_TYPE_NUM; ++i)
        for (const std::string &serNo : *lists[i])
            file << iniLine(INI_PARSET_LAYOUT, serNo, DEVICE_TYPES[i].mToken,
                            DEVICE_TYPES[i].mComment);
    file << "\r\n";
}

int Settings::readSectionSpecialDevices(Cnfg &cnfg, int errCount) {
    // The order must match DEVICE_TYPES, because the index alone ties a list to its token.
    std::vector<std::string> *const lists[] = {&mThinnerPlateSerNos, &mRadioModuleSerNos,
                                               &mQ40ModuleSerNos};
    int errors = readSpecialDevicesSection(cnfg, "Settings", lists);
    // A missing section is signalled by -1 and counts as one error; it must not be added as a
    // number, which would lower the total.
    if (errors < 0)
        return errCount + 1;
    collectSpecialSerNos();
    return errCount + errors;
}

// Starts from an empty vector, so repeated calls add no duplicates. With the default serial
// numbers the result has 3 + 11 + 5 = 19 entries, the Q40 ones at 14 to 18.
void Settings::collectSpecialSerNos() {
    mSpecialSerNos.clear();
    for (const std::vector<std::string> *list :
         {&mThinnerPlateSerNos, &mRadioModuleSerNos, &mQ40ModuleSerNos})
        mSpecialSerNos.insert(mSpecialSerNos.end(), list->begin(), list->end());
}

void Settings::writeSectionSpecialDevices(std::ostream &file) {
    const std::vector<std::string> *const lists[] = {&mThinnerPlateSerNos, &mRadioModuleSerNos,
                                                     &mQ40ModuleSerNos};
    writeSpecialDevicesSection(file, lists);
}

// Replaces the three lists per type only; mSpecialSerNos is filled from them by
// collectSpecialSerNos.
void Settings::setDefaultSpecialDevices() {
    mThinnerPlateSerNos.assign(std::begin(DEFAULT_THINNER_PLATE_SER_NOS),
                               std::end(DEFAULT_THINNER_PLATE_SER_NOS));
    mRadioModuleSerNos.assign(std::begin(DEFAULT_RADIO_MODULE_SER_NOS),
                              std::end(DEFAULT_RADIO_MODULE_SER_NOS));
    mQ40ModuleSerNos.assign(std::begin(DEFAULT_Q40_SER_NOS), std::end(DEFAULT_Q40_SER_NOS));
}
