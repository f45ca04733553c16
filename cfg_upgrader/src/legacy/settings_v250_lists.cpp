// The application lists ([SUPP_APPLS], [LEGACY_COM2_APPLS],
// [LEGACY_COM2_ERR_APPLS]) and the special devices ([SPECIAL_DEVICES]) of a
// 2.5.x daemon.ini, with the default lists of that version. The sections
// are read and written by the list code that every version shares.
#include "cnfg.h"
#include "settings_2x_defaults.h"
#include "settings_v250.h"

namespace V250 {

namespace {

// 2.5.x shipped the lists of 2.4.x unchanged.
const auto &DEFAULT_SUPP_APPLS = LEGACY_SUPP_APPLS_240;
const auto &DEFAULT_LEGACY_COM2_APPLS = LEGACY_COM2_APPLS_240;
const auto &DEFAULT_LEGACY_COM2_ERR_APPLS = LEGACY_COM2_ERR_APPLS_240;

template <size_t N> void fillList(std::vector<SuppAppl> &list, const LegacyApplRow (&rows)[N]) {
    list.clear();
    for (size_t i = 0; i < N; ++i)
        list.emplace_back(static_cast<int>(i), rows[i].mId, rows[i].mName, rows[i].mPluginName);
}

// Serial numbers of the device variants that 2.5.x could not tell by their
// USB description: those of the older versions.
const auto &DEFAULT_THINNER_PLATE_SER_NOS = LEGACY_THINNER_PLATE_SER_NOS;
const auto &DEFAULT_RADIO_MODULE_SER_NOS = LEGACY_RADIO_MODULE_SER_NOS;
const auto &DEFAULT_Q40_SER_NOS = LEGACY_Q40_SER_NOS;

}  // namespace

// ---------------------------------------------------------------------------
// Application lists
// ---------------------------------------------------------------------------

int Settings::readSectionAppls(Cnfg &cnfg, int errCount, const std::string &section,
                               std::vector<SuppAppl> &list) {
    // Set on the key alone, whatever the value holds; never cleared.
    return errCount +
           readApplsSection(cnfg, "V250::Settings", section, list, [&](const std::string &key) {
               if (section == "SUPP_APPLS" && key == "Inventor")
                   mIsInventorInSuppAppls = true;
           });
}

std::string Settings::containsXtopAppl() const {
    return findXtopApplId(mSuppApplsList);
}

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

int Settings::getSuppApplIdx(const std::string &id, const std::vector<SuppAppl> &list) {
    return ::getSuppApplIdx(id, list);
}

std::string Settings::getApplInfo(const std::string &id, bool &isSuppAppl, bool &isLegacyCom2Appl,
                                  bool &isLegacyCom2ErrAppl, int &suppApplIdx) const {
    // Looked up in this order; every list that holds the id names it, so the
    // last one wins.
    std::string result = id;
    const int errIdx = getSuppApplIdx(id, mLegacyCom2ErrApplsList);
    isLegacyCom2ErrAppl = errIdx >= 0;
    if (isLegacyCom2ErrAppl)
        result = mLegacyCom2ErrApplsList[errIdx].mName;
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
    std::vector<std::string> *const lists[] = {&mThinnerPlateSerNos, &mRadioModuleSerNos,
                                               &mQ40ModuleSerNos};
    const int errors = readSpecialDevicesSection(cnfg, "V250::Settings", lists);
    // Without the section mSpecialSerNos is left as it was.
    if (errors < 0)
        return errCount + 1;
    collectSpecialSerNos();
    return errCount + errors;
}

void Settings::collectSpecialSerNos() {
    mSpecialSerNos.clear();
    for (const std::vector<std::string> *list :
         {&mThinnerPlateSerNos, &mRadioModuleSerNos, &mQ40ModuleSerNos})
        mSpecialSerNos.insert(mSpecialSerNos.end(), list->begin(), list->end());
}

void Settings::writeSectionSpecialDevices(std::ostream &file) const {
    const std::vector<std::string> *const lists[] = {&mThinnerPlateSerNos, &mRadioModuleSerNos,
                                                     &mQ40ModuleSerNos};
    writeSpecialDevicesSection(file, lists);
}

void Settings::setDefaultSpecialDevices() {
    mThinnerPlateSerNos.assign(std::begin(DEFAULT_THINNER_PLATE_SER_NOS),
                               std::end(DEFAULT_THINNER_PLATE_SER_NOS));
    mRadioModuleSerNos.assign(std::begin(DEFAULT_RADIO_MODULE_SER_NOS),
                              std::end(DEFAULT_RADIO_MODULE_SER_NOS));
    mQ40ModuleSerNos.assign(std::begin(DEFAULT_Q40_SER_NOS), std::end(DEFAULT_Q40_SER_NOS));
}

}  // namespace V250
