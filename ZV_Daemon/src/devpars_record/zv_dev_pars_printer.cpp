#include "zv_dev_pars_printer.h"

#include <sstream>

namespace {

// The label right-aligned in width, ": ", the value, a line feed.
void addLine(std::ostringstream &os, const std::string &prefix, const std::string &label,
             size_t width, const std::string &value) {
    os << prefix;
    if (label.size() < width)
        os << std::string(width - label.size(), ' ');
    os << label << ": " << value << "\n";
}

void addField(std::ostringstream &os, const std::string &prefix, const void *record,
              const ZvField &field, size_t width, const std::string &suffix = "") {
    addLine(os, prefix, field.mName + suffix, width, std::to_string(getFieldValue(record, field)));
}

// Layout of the key members in ZV_KEY_FIELDS.
constexpr int KEY_NUM = 17;
constexpr int WHEEL_FIRST = 2 * KEY_NUM;
constexpr int WHEEL_NUM = 10;
constexpr int SLOT_FIRST = WHEEL_FIRST + WHEEL_NUM;
constexpr int ZONE_FIRST = SLOT_FIRST + ZV_WHEEL_SLOT_NUM;

constexpr size_t BASIC_WIDTH = 16;
constexpr size_t ADVANCED_WIDTH = 17;
constexpr size_t KEY_WIDTH = 11;
constexpr size_t DEV_PARS_WIDTH = 20;

}  // namespace

std::string printBasicSettings(const ZvBasicSettings &bs, const std::string &prefix) {
    std::ostringstream os;
    for (const ZvField &field : ZV_BASIC_FIELDS)
        addField(os, prefix, &bs, field, BASIC_WIDTH);
    return os.str();
}

std::string printAdvSens(const ZvAdvSens &sens, const std::string &prefix) {
    std::ostringstream os;
    for (const ZvField &field : ZV_ADV_SENS_FIELDS)
        addField(os, prefix, &sens, field, 0);
    return os.str();
}

std::string printAdvancedSettings(const ZvAdvancedSettings &as, const std::string &prefix) {
    std::ostringstream os;
    // The sensitivities line up with the other values only with this indent.
    os << printAdvSens(as.mSens, std::string(ADVANCED_WIDTH, ' '));
    for (const ZvField &field : ZV_ADVANCED_FIELDS) {
        if (std::string(field.mName) == "mAverageNum")
            continue;  // never part of this text
        addField(os, prefix, &as, field, ADVANCED_WIDTH);
    }
    return os.str();
}

std::string printKeyAssignment(const ZvKeyAssignment &ka, const std::string &prefix) {
    std::ostringstream os;
    // Each key next to its shift-level twin; the blank keeps "m1 " and "m1B"
    // the same width.
    for (int i = 0; i < KEY_NUM; ++i) {
        addField(os, prefix, &ka, ZV_KEY_FIELDS[i], KEY_WIDTH, " ");
        addField(os, prefix, &ka, ZV_KEY_FIELDS[KEY_NUM + i], KEY_WIDTH);
    }
    for (int i = WHEEL_FIRST; i < SLOT_FIRST; ++i)
        addField(os, prefix, &ka, ZV_KEY_FIELDS[i], KEY_WIDTH);
    for (int i = SLOT_FIRST; i < ZONE_FIRST; ++i)
        addField(os, prefix, &ka, ZV_KEY_FIELDS[i], 0);
    for (int i = ZONE_FIRST; i < ZV_KEY_ASSIGNMENT_NUM; ++i)
        addField(os, prefix, &ka, ZV_KEY_FIELDS[i], KEY_WIDTH);
    return os.str();
}

std::string printDevPars(const ZvDevPars &pars, const std::string &prefix) {
    std::ostringstream os;
    addLine(os, prefix, "mName", DEV_PARS_WIDTH, pars.getName());
    addLine(os, prefix, "mFileName", DEV_PARS_WIDTH, pars.getFileName());
    // Fixed indents, so that the values stand in the same column whatever
    // prefix the caller gives.
    os << printBasicSettings(pars.mBs, std::string(12, ' '));
    os << printAdvancedSettings(pars.mAs, std::string(6, ' '));
    os << printKeyAssignment(pars.mKa, std::string(17, ' '));
    addLine(os, prefix, "mSysFuncNum", DEV_PARS_WIDTH, std::to_string(pars.mSysFuncNum));
    addLine(os, prefix, "mApplExecLoadCfgNum", DEV_PARS_WIDTH,
            std::to_string(pars.mApplExecLoadCfgNum));
    for (const ZvFunc &func : pars.mFuncList) {
        // "<" shows where the function text ends.
        os << prefix << "   " << func.getName() << ": " << func.getFunc() << "<\n";
    }
    return os.str();
}

std::ostream &operator<<(std::ostream &os, const ZvDevPars &pars) {
    return os << printDevPars(pars, "");
}
