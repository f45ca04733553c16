/*
 * Reads, defaults and writes parameter sets by walking the rows, fields and record layout of a
 * version profile. Reading opens the set file and the common file, stores the keys in the
 * profile's read order and then the function entries by position, and sums the error codes into
 * one result. Writing has two ways: one builds the complete text and replaces the file, the other
 * changes the loaded lines of existing files and writes them back. Rows and fields share one
 * index, so both lists must stay in step, and the untyped record must be the one the profile
 * describes.
 */
#include "legacy_cfg_engine.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "cnfg.h"
#include "dev_pars.h"
#include "file_replace.h"
#include "logging.h"
#include "settings.h"
#include "util.h"

namespace {

const char *const SECTION_PROGRAM = "PROGRAM";
const char *const SECTION_FUNCTIONS = "FUNCTIONS";
// The order in which the key sections are written to a new file. A row whose section is not listed
// here gets no line in it.
const char *const SECTIONS_BY_KEY[] = {"BASIC", "ADVANCED", "KEYS"};
const char *const SYSTEM_FUNCTION_TEXT = "<system function>";
// Its four characters match the length given to compare in readFunctions; change both together.
const char *const LOAD_PREFIX = "Load";
constexpr int FUNC_TYPE_TOKEN_MODE = 1;
constexpr int FUNC_TYPE_DISPLAY_MODE = 2;

const char *logClass(const LegacyCfgProfile &profile) {
    // The pointer belongs to the profile's string, so it holds only as long as the profile lives
    // and the name is not changed.
    return profile.mLogClass.c_str();
}

// The accepted range narrowed to what the member holds, so that a number the
// member cannot hold is refused rather than wrapped.
int64_t minOf(const IniKeyRow &row, const ZvField &field) {
    if (field.mType == ZvFieldType::INT16)
        return std::max<int64_t>(row.mMin, std::numeric_limits<int16_t>::min());
    return row.mMin;
}

int64_t maxOf(const IniKeyRow &row, const ZvField &field) {
    // A row maximum of 65535 becomes 32767 for a 16-bit member, so the text "40000" fails the
    // range check and the default is taken.
    if (field.mType == ZvFieldType::INT16)
        return std::min<int64_t>(row.mMax, std::numeric_limits<int16_t>::max());
    return row.mMax;
}

// Serves the rule DEFAULT, under which a member is set whatever the look-up returned. Only the
// decimal check can change code, so a number that was found but lies out of range still reaches
// the caller's error sum.
int32_t checkedValue(const LegacyCfgProfile &profile, size_t idx, const std::string &text,
                     int &code, int32_t def) {
    const IniKeyRow &row = profile.mRows[idx];
    const ZvField &field = profile.mFields[idx];
    // A word form goes before the row's coding and knows no range: a text that was found goes to
    // read as it is, and def is used only after a failed look-up.
    if (const LegacyWordForm *form = profile.wordForm(idx))
        return code == 0 ? form->read(text) : def;
    switch (row.mCoding) {
        case IniCoding::DECIMAL:
            return legacyCheckIntVal(profile, row.mKey, text, code,
                                     static_cast<int>(minOf(row, field)),
                                     static_cast<int>(maxOf(row, field)), def);
        case IniCoding::ON_OFF: return legacyCheckBoolVal(profile, row.mKey, text, code, def != 0);
        case IniCoding::DIRECTION: return legacyCheckDirVal(profile, row.mKey, text, code, def);
        case IniCoding::ROTATION: return legacyCheckRotVal(profile, row.mKey, text, code, def);
        case IniCoding::TEXT: break;  // a parameter set holds no texts by key
    }
    return def;
}

int keyLookup(const LegacyReadRules &rules, Cnfg &own, Cnfg *common, const IniKeyRow &row,
              std::string &text) {
    if (rules.mKeyLookup != nullptr)
        return rules.mKeyLookup(own, common, row.mKey, text, row.mSection);
    return Settings::readParameter(own, common, row.mKey, text, row.mSection);
}

int lineLookup(const LegacyReadRules &rules, Cnfg &own, Cnfg *common, std::string &name,
               std::string &text, int idx) {
    // The entry is addressed by its position idx, so name is filled in by the look-up just as text
    // is.
    if (rules.mLineLookup != nullptr)
        return rules.mLineLookup(own, common, name, text, SECTION_FUNCTIONS, idx);
    return Settings::readParameter(own, common, name, text, SECTION_FUNCTIONS, idx);
}

// atoi's number, held to what an int holds.
int32_t leadingInt32(const std::string &text) {
    // The clamp comes before the cast, so 3000000000 becomes 2147483647 and does not wrap to a
    // negative number.
    return static_cast<int32_t>(std::clamp<int64_t>(parseLeadingInt(text),
                                                    std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The low 16 bits of a number that a 16-bit member cannot hold, said in a WRN
// entry, so that a wrong function binding is not silent.
int32_t fittedValue(const LegacyCfgProfile &profile, size_t idx, int32_t value) {
    // Members of other types pass through unchanged, as does a number that fits.
    if (profile.mFields[idx].mType != ZvFieldType::INT16 || fieldCanHold(ZvFieldType::INT16, value))
        return value;
    // The cast through uint16_t keeps the bit pattern: 70000 (0x11170) becomes 4464 (0x1170), and
    // 40000 becomes -25536.
    const int32_t low = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
    ZV_LOG(WRN, logClass(profile), "readSettingsFile")
        << "Value '" << value << "' of parameter '" << profile.mRows[idx].mKey
        << "' does not fit 16 bits; '" << low << "' is stored." << LOG_END;
    return low;
}

// The member value of a text by the rules of the older versions; false when
// the member is to keep its value.
bool olderValue(const LegacyCfgProfile &profile, size_t idx, const std::string &text, int &code,
                int32_t def, int32_t &value) {
    const LegacyReadRules &rules = profile.mRead;
    const IniKeyRow &row = profile.mRows[idx];
    const LegacyWordForm *form = profile.wordForm(idx);
    // Only a plain decimal has limits to check. A row with a word form is left out even when its
    // coding is DECIMAL, because its text need not be a number.
    const bool isChecked =
        rules.mIsRangeChecked && form == nullptr && row.mCoding == IniCoding::DECIMAL;
    // Reached for a failed look-up under a rule that is neither LEFT nor DEFAULT. A checked
    // decimal then takes def, while any other member keeps the value it had before the reading.
    if (code != 0 && rules.mMissing != LegacyMissingRule::LEFT) {
        if (!isChecked)
            return false;
        // The limits 0, 0 are never compared: code is not 0 here, so the check logs the failure
        // and returns def at once.
        value = legacyCheckIntVal(profile, row.mKey, text, code, 0, 0, def);
        return true;
    }
    if (form != nullptr) {
        // Under the rule LEFT a failed look-up gets here too, and text is then whatever that
        // look-up left in the buffer.
        value = form->read(text);
        return true;
    }
    switch (row.mCoding) {
        case IniCoding::DECIMAL:
            // A checked decimal takes def after a failed look-up even under LEFT, since the check
            // tests code first. Without the check the leftover text is converted like any other.
            value = isChecked ? legacyCheckIntVal(profile, row.mKey, text, code,
                                                  static_cast<int>(row.mMin),
                                                  static_cast<int>(row.mMax), def)
                              : leadingInt32(text);
            // The limits above are the row's own and are not narrowed to the member as in
            // checkedValue, so a number that passed them may still need more than 16 bits.
            value = fittedValue(profile, idx, value);
            return true;
        case IniCoding::ON_OFF: value = Util::onOffToBool(text) ? 1 : 0; return true;
        case IniCoding::DIRECTION: value = Util::strToDirVal(text); return true;
        case IniCoding::ROTATION: value = Util::strToRotVal(text); return true;
        case IniCoding::TEXT: break;  // a parameter set holds no texts by key
    }
    return false;
}

int readKeys(const LegacyCfgProfile &profile, void *pars, const void *def, Cnfg &own,
             Cnfg *common) {
    const LegacyReadRules &rules = profile.mRead;
    int errSum = 0;
    // One buffer for every key: what a failed look-up leaves in it is what
    // the rule LEFT stores.
    std::string text;
    // The order matters under the rule LEFT: a look-up that fails without touching text hands the
    // member the text of the key read just before. A row whose index is not in the list is not
    // read at all.
    for (size_t idx : profile.mReadOrder) {
        const IniKeyRow &row = profile.mRows[idx];
        const ZvField &field = profile.mFields[idx];
        if (rules.mMissing != LegacyMissingRule::LEFT)
            text.clear();
        int code = keyLookup(rules, own, common, row, text);
        // Without a default record 0 stands in as the default, also in the log entries of the
        // checks.
        const int32_t defValue = def != nullptr ? getFieldValue(def, field) : 0;
        if (rules.mMissing == LegacyMissingRule::DEFAULT) {
            setFieldValue(pars, field, checkedValue(profile, idx, text, code, defValue));
        } else {
            int32_t value = 0;
            if (olderValue(profile, idx, text, code, defValue, value))
                setFieldValue(pars, field, value);
        }
        // Added after the conversion, because the range check may have turned a code of 0 into
        // ZV_ERR_OUT_OF_RANGE.
        errSum += code;
    }
    return errSum;
}

int readFunctions(const LegacyCfgProfile &profile, void *pars, const void *def, Cnfg &own,
                  Cnfg *common) {
    const LegacyRecordLayout &record = *profile.mRecord;
    const LegacyReadRules &rules = profile.mRead;
    // The display name of the first loading type without its last three characters, so that names
    // differing only in that ending match it too. The size test keeps a shorter name whole, as
    // size() - 3 would wrap to a huge length.
    std::string loadStem = profile.mFuncTypeName(profile.mLoadCfgType, FUNC_TYPE_DISPLAY_MODE);
    if (loadStem.size() >= 3)
        loadStem.resize(loadStem.size() - 3);

    int errSum = 0;
    int32_t sysFuncNum = 0;
    int32_t loadCfgNum = 0;
    // Kept from entry to entry: an entry that is not found takes what its
    // look-up left where the default set does not stand in.
    std::string name;
    std::string text;
    for (int i = 0; i < record.mFuncNum; ++i) {
        if (rules.mIsFuncDefaulted) {
            name.clear();
            text.clear();
        }
        const int code = lineLookup(rules, own, common, name, text, i);
        errSum += code;
        // Any failure code brings in the default entry of the same position, so the entries after
        // it do not shift. Without a default record only PARAMETER_NOT_FOUND is handled, and after
        // another failure the strings stay as the look-up left them.
        if (code != 0 && rules.mIsFuncDefaulted && def != nullptr) {
            name = legacyFuncName(record, def, i);
            text = legacyFuncText(record, def, i);
        } else if (code == Cnfg::PARAMETER_NOT_FOUND) {
            // The section was read to its end, which leaves both empty.
            name.clear();
            text.clear();
        }
        // Cut to the 31 and 255 characters the entry holds.
        legacySetFunc(record, pars, i, name, text);
        // The last name that begins with "Load" decides: with such names at positions 30 and 34,
        // sysFuncNum ends as 35. It stays 0 when there is none. A name shorter than four
        // characters, or an empty one, simply does not match.
        if (name.compare(0, 4, LOAD_PREFIX) == 0)
            sysFuncNum = i + 1;
        // The stem may stand anywhere in the name, and user entries are counted as well as system
        // entries.
        if (name.find(loadStem) != std::string::npos)
            ++loadCfgNum;
    }
    legacySetCounts(record, pars, sysFuncNum, loadCfgNum);
    return errSum;
}

std::string sectionLine(const std::string &section, const std::string &comment = "") {
    // The comment follows the bracket with nothing between, so any space before it has to be part
    // of the comment text.
    return "[" + section + "]" + comment + INI_LINE_END;
}

std::string valueText(const LegacyCfgProfile &profile, const void *pars, size_t idx) {
    const IniKeyRow &row = profile.mRows[idx];
    const int32_t value = getFieldValue(pars, profile.mFields[idx]);
    // The same precedence as on reading, a word form before the coding, so that a value is written
    // in the form in which it will be read.
    if (const LegacyWordForm *form = profile.wordForm(idx))
        return form->write(value);
    return getIniCodingOps(row.mCoding).mWrite(value);
}

// The key lines of one section in table order; outside a common file the
// keys under the "-" rule hold "-" and the comment of that line.
void writeSection(std::string &out, const LegacyCfgProfile &profile, std::string_view section,
                  const void *pars, bool isCommonFile) {
    for (size_t i = 0; i < profile.mRows.size(); ++i) {
        const IniKeyRow &row = profile.mRows[i];
        if (section != row.mSection)
            continue;
        // A common file has no other file behind it that could resolve a "-", so there a shared
        // key gets its value.
        if (!isCommonFile && row.isShared())
            iniAppendLine(out, INI_PARSET_LAYOUT, row.mKey, "-", row.mSharedComment);
        else
            iniAppendLine(out, INI_PARSET_LAYOUT, row.mKey, valueText(profile, pars, i),
                          row.mComment);
    }
}

// The entry at idx of a record, or of the profile's default list when the
// record is null.
void funcEntry(const LegacyCfgProfile &profile, const void *record, int idx, std::string &name,
               std::string &text) {
    if (record == nullptr) {
        legacyDefaultFunc(profile, idx, name, text);
        return;
    }
    name = legacyFuncName(*profile.mRecord, record, idx);
    text = legacyFuncText(*profile.mRecord, record, idx);
}

void setFileName(const LegacyCfgProfile &profile, void *pars, const std::string &path) {
    // Only the record's copy is shortened; the caller's path stays whole. The limit in the message
    // is one less than the field size, which leaves room for the terminating zero.
    if (!legacySetFileName(*profile.mRecord, pars, path)) {
        ZV_LOG(WRN, logClass(profile), "setFileName")
            << "Path '" << path << "' is longer than "
            << static_cast<int>(profile.mRecord->mFileNameSize - 1) << " characters and was cut."
            << LOG_END;
    }
}

}  // namespace

// ---- value checks ----

int legacyCheckIntVal(const LegacyCfgProfile &profile, const std::string &key,
                      const std::string &text, int &err, int min, int max, int def) {
    // The code of the failed look-up stays in err, so the caller counts the original error. The
    // text and the limits are not looked at.
    if (err != 0) {
        ZV_LOG(ERR, logClass(profile), "checkAndSetIntVal")
            << "Parameter '" << key << "' could not be read! Setting to default '" << def
            << "' instead." << LOG_END;
        return def;
    }
    // Compared in 64 bits before the cast, so 4294967297 is refused and does not pass as 1.
    const int64_t value = parseLeadingInt(text);
    if (value >= min && value <= max)
        return static_cast<int>(value);
    err = ZV_ERR_OUT_OF_RANGE;
    ZV_LOG(ERR, logClass(profile), "checkAndSetIntVal")
        << "Value '" << static_cast<long long>(value) << "' is out of range [" << min << ", " << max
        << "] for parameter '" << key << "'! Setting to default '" << def << "' instead."
        << LOG_END;
    // Returned as it is, without a test against min and max, so the caller's default need not lie
    // inside the range.
    return def;
}

// Here err comes by value, so the caller's sum gets only the look-up's own code. What a found word
// means is left to Util::onOffToBool.
bool legacyCheckBoolVal(const LegacyCfgProfile &profile, const std::string &key,
                        const std::string &text, int err, bool def) {
    if (err != 0) {
        ZV_LOG(ERR, logClass(profile), "checkAndSetBoolVal")
            << "Parameter '" << key << "' could not be read! Setting to default '"
            << Util::boolToOnOff(def) << "' instead." << LOG_END;
        return def;
    }
    return Util::onOffToBool(text);
}

// Works like the on/off check, and so does the rotation check below: def after a failed look-up,
// otherwise the converted word, with the default logged as a word and not as a number.
int legacyCheckDirVal(const LegacyCfgProfile &profile, const std::string &key,
                      const std::string &text, int err, int def) {
    if (err != 0) {
        ZV_LOG(ERR, logClass(profile), "checkAndSetDirVal")
            << "Parameter '" << key << "' could not be read! Setting to default '"
            << Util::dirValToStr(def) << "' instead." << LOG_END;
        return def;
    }
    return Util::strToDirVal(text);
}

int legacyCheckRotVal(const LegacyCfgProfile &profile, const std::string &key,
                      const std::string &text, int err, int def) {
    if (err != 0) {
        ZV_LOG(ERR, logClass(profile), "checkAndSetRotVal")
            << "Parameter '" << key << "' could not be read! Setting to default '"
            << Util::rotValToStr(def) << "' instead." << LOG_END;
        return def;
    }
    return Util::strToRotVal(text);
}

// ---- built-in defaults ----

void legacySetSectionDefaults(const LegacyCfgProfile &profile, void *record, const char *section) {
    for (size_t i = 0; i < profile.mRows.size(); ++i)
        if (std::string_view(section) == profile.mRows[i].mSection)
            iniSetDefault(profile.mRows[i], record);
}

namespace {

// The system entries that hold the program to start or the set to load that
// the user chose; they start out empty.
bool isChosenEntry(const LegacyCfgProfile &profile, int idx) {
    // In the system part of the list an entry's position is also its function type, so idx can be
    // passed as the type. Callers must therefore keep idx below mSysFuncTypeNum.
    const std::string token = profile.mFuncTypeName(idx, FUNC_TYPE_TOKEN_MODE);
    return token.find("LOAD_CFG") != std::string::npos ||
           token.find("EXEC_APPL") != std::string::npos;
}

}  // namespace

bool legacyDefaultFunc(const LegacyCfgProfile &profile, int idx, std::string &name,
                       std::string &text) {
    // On false, name and text keep what they held before the call.
    if (idx < 0 || idx >= profile.mRecord->mFuncNum)
        return false;
    if (idx < profile.mSysFuncTypeNum) {
        name = profile.mFuncTypeName(idx, FUNC_TYPE_DISPLAY_MODE);
        text = isChosenEntry(profile, idx) ? "" : SYSTEM_FUNCTION_TEXT;
        return true;
    }
    const std::string userName =
        profile.mFuncTypeName(profile.mUserFuncType, FUNC_TYPE_DISPLAY_MODE);
    char buf[LEGACY_FUNC_NAME_SIZE];
    // User entries are numbered from 0 after the system entries: with 50 system types, position 53
    // ends in "_03" and position 150 in "_100". A name too long for the buffer is cut and still
    // terminated.
    std::snprintf(buf, sizeof(buf), "%s_%02i", userName.c_str(), idx - profile.mSysFuncTypeNum);
    name = buf;
    text.clear();
    return true;
}

void legacySetFuncListDefaults(const LegacyCfgProfile &profile, void *record) {
    const LegacyRecordLayout &layout = *profile.mRecord;
    int32_t loadCfgNum = 0;
    std::string name;
    std::string text;
    for (int i = 0; i < layout.mFuncNum; ++i) {
        // The result needs no test, because i stays within mFuncNum, the only thing the call can
        // refuse.
        legacyDefaultFunc(profile, i, name, text);
        legacySetFunc(layout, record, i, name, text);
        // The position test has to come first, as isChosenEntry takes the position for a type and
        // that holds only for system entries.
        if (i < profile.mSysFuncTypeNum && isChosenEntry(profile, i))
            ++loadCfgNum;
    }
    legacySetCounts(layout, record, profile.mSysFuncTypeNum, loadCfgNum);
}

// Members that belong neither to a row of these sections nor to the function list are not set
// here, so the record must have been initialised before.
void legacySetBuiltInDefaults(const LegacyCfgProfile &profile, void *record) {
    legacySetSectionDefaults(profile, record, "BASIC");
    legacySetSectionDefaults(profile, record, "ADVANCED");
    legacySetFuncListDefaults(profile, record);
    legacySetSectionDefaults(profile, record, "KEYS");
}

// ---- reading ----

std::string legacyCommonPath(const std::string &settingsDirPath, const std::string &commonName) {
    if (settingsDirPath.empty())
        return "";
    return Util::joinPath(settingsDirPath, commonName);
}

int legacyReadCfgFile(const LegacyCfgProfile &profile, const LegacyReadRequest &request, void *pars,
                      const void *def, std::string &settingsPath) {
    const LegacyReadRules &rules = profile.mRead;
    const std::string &path = request.mPath;
    ZV_LOG(TRC, logClass(profile), "readSettingsFile") << rules.mStartText << path << LOG_END;

    Cnfg own;
    const int openResult = own.open(path);
    // Without a folder there is no common file: the reader stays unopened, as
    // for a folder without one, and every "-" stays unresolved.
    Cnfg common;
    common.open(request.mCommonPath);

    ZV_LOG(TRC, logClass(profile), "readSettingsFile")
        << rules.mOpenText << path << ", err: " << openResult << " " << own.getErrText() << LOG_END;
    // Leaving before the first key keeps both pars and settingsPath unchanged. When errors are
    // tolerated, the reading goes on with the unopened reader, and the missing rule decides what
    // each failed look-up does to its member.
    if (openResult != Cnfg::OK && request.mIsFailOnErrors)
        return -1;

    int errSum = readKeys(profile, pars, def, own, &common);
    errSum += readFunctions(profile, pars, def, own, &common);

    // This has to come before setFileName, which copies settingsPath into the record. Without
    // mIsPathKept the record names the caller's earlier path, although the values came from
    // request.mPath.
    if (request.mIsPathKept)
        settingsPath = path;
    setFileName(profile, pars, settingsPath);

    if (rules.mIsEndTraced) {
        ZV_LOG(TRC, logClass(profile), "readSettingsFile")
            << "mSettingsPath: " << settingsPath << ", er: " << errSum << LOG_END;
    } else {
        ZV_LOG(INF, logClass(profile), "readSettingsFile")
            << "mSettingsPath: " << settingsPath << LOG_END;
    }
    // By now all values, including the defaults that stood in, are in pars. After -2 the record is
    // therefore filled, and a caller can write the file anew from it.
    if (errSum != 0 && request.mIsFailOnErrors) {
        ZV_LOG(ERR, logClass(profile), "readSettingsFile") << rules.mErrorText << LOG_END;
        return -2;
    }
    return 0;
}

// ---- writing ----

bool legacyIsCommonFile(const std::string &path, const std::string &commonName) {
    // An empty commonName is found in every path, so each file would then count as common.
    return path.find(commonName) != std::string::npos;
}

std::string legacyCfgFileText(const LegacyCfgProfile &profile, const void *pars, const void *def,
                              bool isCommonFile) {
    const LegacyRecordLayout &record = *profile.mRecord;
    // About a hundred characters a line: the text grows in place.
    std::string out;
    // With 60 rows and 100 functions this reserves (60 + 100 + 32) * 100 = 19200 bytes. It is an
    // estimate and no limit, since the string still grows when a file needs more.
    out.reserve((profile.mRows.size() + static_cast<size_t>(record.mFuncNum) + 32) * 100);
    out += profile.mHeader;
    out += INI_LINE_END;
    out += INI_LINE_END;
    out += sectionLine(SECTION_PROGRAM);
    iniAppendLine(out, INI_PARSET_LAYOUT, "name", profile.mProgramName,
                  "# creating program's name");
    iniAppendLine(out, INI_PARSET_LAYOUT, "version", profile.mProgramVersion,
                  "# creating program's version number");
    out += INI_LINE_END;

    // Each section ends with an empty line. The functions follow last and are not part of this
    // loop, because they are written by position and not by key.
    for (const char *section : SECTIONS_BY_KEY) {
        const bool isKeys = std::string_view(section) == "KEYS";
        out += sectionLine(section, isKeys ? profile.mKeysComment : "");
        writeSection(out, profile, section, pars, isCommonFile);
        out += INI_LINE_END;
    }

    out += sectionLine(SECTION_FUNCTIONS, profile.mFunctionsComment);
    std::string name;
    std::string text;
    for (int i = 0; i < record.mFuncNum; ++i) {
        funcEntry(profile, pars, i, name, text);
        if (!isWritableFuncName(name) || !isWritableFuncText(text)) {
            // Every position must hold a line that reads back as one entry.
            ZV_LOG(ERR, logClass(profile), "writeSettingsFileFirstTime")
                << "Function " << i << " '" << name << "' cannot be stored in a file; "
                << "the default entry is written instead." << LOG_END;
            // A null def is allowed, as funcEntry then takes the profile's list. The replacement
            // is not tested again, so the entries of def must be writable themselves.
            funcEntry(profile, def, i, name, text);
        }
        iniAppendLine(out, INI_PARSET_LAYOUT, name, text, "");
    }
    return out;
}

int legacyWriteCfgFileFirstTime(const LegacyCfgProfile &profile, const void *pars, const void *def,
                                const std::string &path, const std::string &commonName) {
    ZV_LOG(CRT, logClass(profile), "writeSettingsFileFirstTime")
        << "Writing file: " << path << LOG_END;
    // The text is complete before the file is touched. The path alone decides whether shared keys
    // are written as values or as "-".
    const std::string text =
        legacyCfgFileText(profile, pars, def, legacyIsCommonFile(path, commonName));
    // Replaced whole, so that a reader never sees half a file; the failed
    // step has been logged by replaceFile.
    if (replaceFile(path, text) != 0) {
        ZV_LOG(ERR, logClass(profile), "writeSettingsFileFirstTime")
            << "Writing file '" << path << "' failed!" << LOG_END;
        return -1;
    }
    return 0;
}

bool legacyIsSameFile(const std::string &path, const std::string &otherPath) {
    // Equal texts are settled without asking the file system, so the answer holds for files that
    // do not exist as well.
    if (path == otherPath)
        return true;
    std::error_code ec;
    // weakly_canonical follows the part of the path that exists and accepts a rest that does not,
    // so "/a/b/../c.cfg" and "/a/c.cfg" compare equal even before the file is written. When either
    // path cannot be resolved, the two count as different files.
    const std::filesystem::path one = std::filesystem::weakly_canonical(path, ec);
    if (ec)
        return false;
    const std::filesystem::path other = std::filesystem::weakly_canonical(otherPath, ec);
    return !ec && one.lexically_normal() == other.lexically_normal();
}

int legacyWriteCfgFile(const LegacyCfgProfile &profile, const void *pars, const std::string &path,
                       const std::string &commonPath) {
    return legacyWriteCfgFile(profile, pars, path, commonPath, LegacyWriteRules());
}

int legacyWriteCfgFile(const LegacyCfgProfile &profile, const void *pars, const std::string &path,
                       const std::string &commonPath, const LegacyWriteRules &rules) {
    // The cast names the signature wanted, which picks the matching function should writeParameter
    // be overloaded.
    const LegacyParamWriter writeParameter =
        rules.mParamWriter != nullptr ? rules.mParamWriter
                                      : static_cast<LegacyParamWriter>(&Settings::writeParameter);
    const LegacyRecordLayout &record = *profile.mRecord;
    Cnfg own;
    const int openResult = own.open(path);
    Cnfg common;
    const int commonResult = common.open(commonPath);

    ZV_LOG(TRC, logClass(profile), "writeSettingsFile") << "Writing file: " << path << LOG_END;
    // Both results are tested before any line is changed, so either failure leaves both files as
    // they were. The common file must open even when no key of the set holds "-".
    if (openResult != Cnfg::OK) {
        ZV_LOG(ERR, logClass(profile), "writeSettingsFile")
            << "Opening file '" << path << "' failed!" << LOG_END;
        return -1;
    }
    if (commonResult != Cnfg::OK) {
        ZV_LOG(ERR, logClass(profile), "writeSettingsFile")
            << "Opening file '" << commonPath << "' failed!" << LOG_END;
        return -2;
    }

    // A key that fails is logged by writeParameter; the others go on.
    for (size_t i = 0; i < profile.mRows.size(); ++i)
        writeParameter(own, &common, profile.mRows[i].mKey, valueText(profile, pars, i),
                       profile.mRows[i].mSection, -1);
    for (int i = 0; i < record.mFuncNum; ++i) {
        // System entries are found by their name, user entries by position.
        const int line = i < profile.mSysFuncTypeNum ? -1 : i;
        writeParameter(own, &common, legacyFuncName(record, pars, i),
                       legacyFuncText(record, pars, i), SECTION_FUNCTIONS, line);
    }

    // A failed write of the set file does not stop the common file from being written. The first
    // error is kept, so when both writes fail the result is -3.
    int result = 0;
    if (own.writeFile() != Cnfg::OK) {
        ZV_LOG(ERR, logClass(profile), "writeSettingsFile")
            << "Writing file '" << path << "' failed!" << LOG_END;
        result = -3;
    }
    // When both paths name one file, own and common are two loaded copies of it. Writing common
    // afterwards would put its copy over the changes just saved from own.
    const bool isSameFile =
        rules.mIsSameFileByLocation ? legacyIsSameFile(path, commonPath) : commonPath == path;
    if (!isSameFile && common.writeFile() != Cnfg::OK) {
        ZV_LOG(ERR, logClass(profile), "writeSettingsFile")
            << "Writing file '" << commonPath << "' failed!" << LOG_END;
        if (result == 0)
            result = -4;
    }
    return result;
}
