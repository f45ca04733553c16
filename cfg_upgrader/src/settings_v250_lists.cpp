// The application lists ([SUPP_APPLS], [LEGACY_COM2_APPLS],
// [LEGACY_COM2_ERR_APPLS]) and the special devices ([SPECIAL_DEVICES]) of a
// 2.5.x daemon.ini, with the default lists of that version. The sections
// are read and written by the list code that every version shares.
#include "cnfg.h"
#include "settings_v250.h"

namespace V250 {

namespace {

// One row of a default table, in the order name, plugin, id. The fields are bare pointers to
// string literals, so a row owns nothing; fillList passes them on in another order.
struct ApplRow {
    const char *mName;
    const char *mPluginName;
    const char *mId;
};

// The order of the rows matters: fillList numbers them from 0, so ProEngineerWF2 gets 0 and 3ds
// Max gets 9. A row put in the middle shifts the numbers of those after it.
const ApplRow DEFAULT_SUPP_APPLS[] = {
    {"ProEngineerWF2", "ZV_ProeWF2.exe", "xtopWF2"},
    {"ProEngineerWF3", "ZV_ProeWF3.exe", "xtopWF3"},
    {"ProEngineerWF4", "ZV_ProeWF4.exe", "xtopWF4"},
    {"ProE-Creo", "ZV_ProeWF5.exe", "xtopWF5"},
    {"Catia", "ZV_CatiaV5.exe", "CNEXT"},
    {"Inventor", "ZV_InventorAddIn_xx.dll", "Inventor"},
    {"SolidWorks", "ZV_SwAddIn_xx.dll", "SLDWORKS"},
    {"SolidEdge", "ZV_SeAddIn_xx.dll", "Edge"},
    {"AutoCAD", "ZVPL_AutoCAD.arx", "acad"},
    {"3ds Max", "ZV_3dsMaxAddIn.dlu", "3dsmax"},
};

const ApplRow DEFAULT_LEGACY_COM2_APPLS[] = {
    {"Altium Designer", "zv_siapp.dll", "dxp"},
    {"SolidWorks eDrawings", "zv_siapp.dll", "EModelViewer"},
    {"Teamcenter Visualization", "zv_siapp.dll", "VisView"},
};

const ApplRow DEFAULT_LEGACY_COM2_ERR_APPLS[] = {
    {"Inventor", "ZV_InventorAddIn_xx.dll", "Inventor"},
};

// Replaces whatever the list held, so a repeated call does not double the rows. N is deduced from
// the table, which lets a table grow without a count to maintain. The id goes before the name
// here: the third LegacyCom2 row becomes (2, "VisView", "Teamcenter Visualization",
// "zv_siapp.dll").
template <size_t N> void fillList(std::vector<SuppAppl> &list, const ApplRow (&rows)[N]) {
    list.clear();
    for (size_t i = 0; i < N; ++i)
        list.emplace_back(static_cast<int>(i), rows[i].mId, rows[i].mName, rows[i].mPluginName);
}

// Serial numbers of the device variants that 2.5.x could not tell by their
// USB description.
const char *const DEFAULT_THINNER_PLATE_SER_NOS[] = {"T1207ab4", "T1207ab7", "T1311C02"};
const char *const DEFAULT_RADIO_MODULE_SER_NOS[] = {
    "B1402rf1", "B1402rf2", "B1402rf3", "B1402rf8", "B1405X11", "B1405X12",
    "B1405X17", "B1501k0a", "B1501k0b", "B1503M42", "B1503M45",
};
const char *const DEFAULT_Q40_SER_NOS[] = {"Q1604a01", "Q1604a02", "Q1604a05", "Q1610Z70",
                                           "Q1610Z71"};

}  // namespace

// ---------------------------------------------------------------------------
// Application lists
// ---------------------------------------------------------------------------

int Settings::readSectionAppls(Cnfg &cnfg, int errCount, const std::string &section,
                               std::vector<SuppAppl> &list) {
    // Set on the key alone, whatever the value holds; never cleared.
    return errCount +
           readApplsSection(cnfg, "V250::Settings", section, list, [&](const std::string &key) {
               // The section is tested as well as the key because the LegacyCom2 error list can
               // hold an Inventor entry too, as its default does, and that one must not set the
               // flag.
               if (section == "SUPP_APPLS" && key == "Inventor")
                   mIsInventorInSuppAppls = true;
           });
}

// Searches the supported applications alone; the two LegacyCom2 lists have no say in the result.
std::string Settings::containsXtopAppl() const {
    return findXtopApplId(mSuppApplsList);
}

// The section name must stay the one readSectionAppls compares with, or an Inventor entry written
// here would no longer set the flag when it is read back.
void Settings::writeSectionSuppAppls(std::ostream &file) const {
    writeApplsSection(file, "SUPP_APPLS", mSuppApplsList,
                      "# supported application = pluginName processName");
}

void Settings::writeSectionLegacyCom2Appls(std::ostream &file) const {
    writeApplsSection(file, "LEGACY_COM2_APPLS", mLegacyCom2ApplsList,
                      "# LegacyCom2 application = pluginName processName");
}

void Settings::writeSectionLegacyCom2ErrAppls(std::ostream &file) const {
    writeApplsSection(file, "LEGACY_COM2_ERR_APPLS", mLegacyCom2ErrApplsList,
                      "# LegacyCom2 error application = pluginName processName");
}

void Settings::setDefaultSuppAppls() {
    // Unlike the current settings, the defaults say nothing of Inventor.
    fillList(mSuppApplsList, DEFAULT_SUPP_APPLS);
}

void Settings::setDefaultLegacyCom2Appls() {
    fillList(mLegacyCom2ApplsList, DEFAULT_LEGACY_COM2_APPLS);
}

void Settings::setDefaultLegacyCom2ErrAppls() {
    fillList(mLegacyCom2ErrApplsList, DEFAULT_LEGACY_COM2_ERR_APPLS);
}

// The :: reaches the shared function; without it this method would call itself. Callers take a
// negative result as not found and any other as a position in the list they passed.
int Settings::getSuppApplIdx(const std::string &id, const std::vector<SuppAppl> &list) {
    return ::getSuppApplIdx(id, list);
}

// An id that no list holds comes back unchanged as the name, with all three flags false and
// suppApplIdx negative. With the default lists, "Inventor" is found at 0 in the error list and at
// 5 in the supported one, so two flags are true and suppApplIdx is 5.
std::string Settings::getApplInfo(const std::string &id, bool &isSuppAppl, bool &isLegacyCom2Appl,
                                  bool &isLegacyCom2ErrAppl, int &suppApplIdx) const {
    // Looked up in this order; every list that holds the id names it, so the
    // last one wins.
    std::string result = id;
    const int errIdx = getSuppApplIdx(id, mLegacyCom2ErrApplsList);
    isLegacyCom2ErrAppl = errIdx >= 0;
    if (isLegacyCom2ErrAppl)
        result = mLegacyCom2ErrApplsList[errIdx].mName;
    // This index goes out to the caller and is valid for mSuppApplsList only; the positions in the
    // other two lists stay local.
    suppApplIdx = getSuppApplIdx(id, mSuppApplsList);
    isSuppAppl = suppApplIdx >= 0;
    if (isSuppAppl)
        result = mSuppApplsList[suppApplIdx].mName;
    const int com2Idx = getSuppApplIdx(id, mLegacyCom2ApplsList);
    isLegacyCom2Appl = com2Idx >= 0;
    if (isLegacyCom2Appl)
        result = mLegacyCom2ApplsList[com2Idx].mName;
    return result;
}

// ---------------------------------------------------------------------------
// Special devices
// ---------------------------------------------------------------------------

int Settings::readSectionSpecialDevices(Cnfg &cnfg, int errCount) {
    // The shared reader gets bare pointers, so the position alone tells it which kind of device a
    // list is for. Keep this order equal to the one in writeSectionSpecialDevices, or serial
    // numbers would change kind between reading and writing.
    std::vector<std::string> *const lists[] = {&mThinnerPlateSerNos, &mRadioModuleSerNos,
                                               &mQ40ModuleSerNos};
    // A negative result is no count and must not be added: with errCount 2 it gives 3, the missing
    // section being one error, while a result of 2 gives 4.
    const int errors = readSpecialDevicesSection(cnfg, "V250::Settings", lists);
    // Without the section mSpecialSerNos is left as it was.
    if (errors < 0)
        return errCount + 1;
    // Has to follow the read, since the combined list holds copies and does not follow later
    // changes of the three lists.
    collectSpecialSerNos();
    return errCount + errors;
}

// Rebuilds the combined list from nothing, so it can be called again after each read. The order is
// thinner plate, radio module, Q40, and a serial number present in two lists appears twice. The
// default lists would give 3 + 11 + 5 = 19 entries.
void Settings::collectSpecialSerNos() {
    mSpecialSerNos.clear();
    for (const std::vector<std::string> *list :
         {&mThinnerPlateSerNos, &mRadioModuleSerNos, &mQ40ModuleSerNos})
        mSpecialSerNos.insert(mSpecialSerNos.end(), list->begin(), list->end());
}

// Writes the three separate lists; the combined mSpecialSerNos is left out because it can be
// rebuilt from them.
void Settings::writeSectionSpecialDevices(std::ostream &file) const {
    const std::vector<std::string> *const lists[] = {&mThinnerPlateSerNos, &mRadioModuleSerNos,
                                                     &mQ40ModuleSerNos};
    writeSpecialDevicesSection(file, lists);
}

// Each assign drops the former entries and makes strings of its own from the literals, so serial
// numbers read earlier do not mix with the defaults.
void Settings::setDefaultSpecialDevices() {
    mThinnerPlateSerNos.assign(std::begin(DEFAULT_THINNER_PLATE_SER_NOS),
                               std::end(DEFAULT_THINNER_PLATE_SER_NOS));
    mRadioModuleSerNos.assign(std::begin(DEFAULT_RADIO_MODULE_SER_NOS),
                              std::end(DEFAULT_RADIO_MODULE_SER_NOS));
    mQ40ModuleSerNos.assign(std::begin(DEFAULT_Q40_SER_NOS), std::end(DEFAULT_Q40_SER_NOS));
}

}  // namespace V250
