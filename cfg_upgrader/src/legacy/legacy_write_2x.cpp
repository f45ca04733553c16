// Updating the parameter-set files of versions 2.0.0 to 2.4.x in place: the
// one-value writer each version's settings class carries and the rules with
// which the legacy engine's update writer runs it.
#include <string>

#include "cnfg.h"
#include "legacy_cfg_engine.h"
#include "legacy_read_2x.h"
#include "logging.h"

namespace {

// A key or value that would change the shape of the file: a line break
// starts a line of its own, a "#" cuts the value on the next read, and a key
// must stay one key.
bool isWritable(const std::string &key, const std::string &value) {
    if (value.find_first_of("\r\n#") != std::string::npos)
        return false;
    return !key.empty() && key.find_first_of("\r\n#=\t") == std::string::npos && key[0] != '[' &&
           key[0] != ' ';
}

// The loaded lines of cnfg; the writers load them on their first call, and a
// position that names no line loads them without changing a thing.
bool loadLines(Cnfg &cnfg, const std::string &section) {
    if (!cnfg.mIsLoaded) {
        const int errCode = cnfg.mErrCode;
        cnfg.setParameterAt("", "", section, -1);
        cnfg.mErrCode = errCode;
    }
    return cnfg.mIsLoaded;
}

// The line, counted from the section line's next, of the index-th parameter
// of section as the reader counts them: comment lines are read over, any
// other line that is no key line ends the section. -1 when there is none.
int lineOfParameter(Cnfg &cnfg, const std::string &section, int index) {
    if (index < 0 || !loadLines(cnfg, section))
        return -1;
    size_t line = 0;
    for (; line < cnfg.mLines.size(); ++line) {
        const Cnfg::LineParts parts = cnfg.splitLine(cnfg.mLines[line]);
        if (parts.kind == Cnfg::LineParts::SECTION && parts.section == section)
            break;
    }
    int count = 0;
    for (size_t i = line + 1; i < cnfg.mLines.size(); ++i) {
        const std::string &text = cnfg.mLines[i];
        if (!text.empty() && (text[0] == cnfg.mCommentChar || text[0] == '\r'))
            continue;
        const Cnfg::LineParts parts = cnfg.splitLine(text);
        if (parts.kind != Cnfg::LineParts::KEY || parts.key.empty())
            return -1;
        if (count++ == index)
            return static_cast<int>(i - line - 1);
    }
    return -1;
}

int getAt(Cnfg &cnfg, const std::string &key, std::string &value, const std::string &section,
          int index) {
    if (index < 0)
        return cnfg.getParameter(key, value, section, true);
    std::string lineKey = key;
    return cnfg.getParameterAt(lineKey, value, section, index, true);
}

int setAt(Cnfg &cnfg, const std::string &key, const std::string &value, const std::string &section,
          int index) {
    if (index < 0)
        return cnfg.setParameter(key, value, section);
    const int line = lineOfParameter(cnfg, section, index);
    if (line < 0)
        return Cnfg::PARAMETER_NOT_FOUND;
    return cnfg.setParameterAt(key, value, section, line);
}

}  // namespace

int legacyWriteParameter(const LegacyLookupRules &rules, Cnfg &cnfg, Cnfg *commonCnfgP,
                         const std::string &key, const std::string &value,
                         const std::string &section, int lineInSection) {
    if (!isWritable(key, value)) {
        ZV_LOG(ERR, rules.mLogClass, "writeParameter")
            << "Parameter '" << key << "' with value '" << value << "' would break the file "
            << cnfg.mFilePath << " and is not written!" << LOG_END;
        return -4;
    }
    if (commonCnfgP != nullptr && !legacyIsSameFile(commonCnfgP->mFilePath, cnfg.mFilePath)) {
        std::string current;
        if (getAt(cnfg, key, current, section, lineInSection) != Cnfg::OK) {
            ZV_LOG(ERR, rules.mLogClass, "writeParameter")
                << "Reading parameter '" << key << "' from " << cnfg.mFilePath << " failed!"
                << LOG_END;
            return -1;
        }
        Cnfg &target = current == "-" ? *commonCnfgP : cnfg;
        if (setAt(target, key, value, section, lineInSection) != Cnfg::OK) {
            ZV_LOG(ERR, rules.mLogClass, "writeParameter")
                << "Writing parameter '" << key << "' to " << target.mFilePath << " failed!"
                << LOG_END;
            return &target == &cnfg ? -3 : -2;
        }
        return 0;
    }
    if (setAt(cnfg, key, value, section, lineInSection) != Cnfg::OK) {
        ZV_LOG(ERR, rules.mLogClass, "writeParameter")
            << "Writing parameter '" << key << "' to " << cnfg.mFilePath
            << " failed! lineInSection: " << lineInSection << LOG_END;
        return -4;
    }
    return 0;
}

int legacyUpdateSet(const LegacyVersion &version, LegacyParamWriter writer, const void *record,
                    const std::string &settingsDirPath, const std::string &path) {
    LegacyWriteRules rules;
    rules.mParamWriter = writer;
    rules.mIsSameFileByLocation = true;
    const std::string commonPath =
        legacySetCommonPath(settingsDirPath, path, version.mCommonName());
    return legacyWriteCfgFile(version.mProfile(), record, path, commonPath, rules);
}
